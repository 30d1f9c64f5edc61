#!/usr/bin/env bash
# Installs whichever Debian packages are missing (apt-get update first when needed): those of tools/packages.txt,
# which building and running FLIS need, and with --tests those of tools/packages-test.txt too.
#   usage: tools/setup.sh [--tests]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here/packages.txt")
case ${1:-} in
    --tests) lists+=("$here/packages-test.txt") ;;
    "") ;;
    *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
esac

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | sed '/^$/d')
missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
install="apt-get update -qq && apt-get install -y -qq --no-install-recommends ${missing[*]} >/dev/null"
if [ "$(id -u)" -eq 0 ]; then
    bash -c "$install"
elif command -v sudo >/dev/null; then
    sudo DEBIAN_FRONTEND=noninteractive bash -c "$install"
else
    # A machine set up with a root password and no sudo.
    echo "Root's password, to install them:"
    su root -c "DEBIAN_FRONTEND=noninteractive bash -c '$install'"
fi
