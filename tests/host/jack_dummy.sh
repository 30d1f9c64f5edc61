# Shared by the host checks and benchmarks: a private JACK server on the dummy driver, and a home folder in which
# the standalone app finds JACK chosen as its audio device. Source it, then call begin_session.

# usage: begin_session <server name>: a work folder in $work, the server's name, and a cleanup on exit that stops
# the app's process group ($app_pid, with its virtual display), every pid in `pids`, and removes the folder.
begin_session() {
    work=$(mktemp -d)
    export JACK_DEFAULT_SERVER=$1
    pids=()
    trap end_session EXIT
}

end_session() {
    [ -n "${app_pid:-}" ] && kill -- "-$app_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    exec 3>&- # a host that reads its commands from a pipe on fd 3 may wait for it to close before it quits
    # Whatever has not quit after 5 s is stopped for good, so that a session never outlives its test.
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# usage: start_dummy_jack <work dir>
start_dummy_jack() {
    export JACK_NO_AUDIO_RESERVATION=1
    pkill -f "jackd -r -n $JACK_DEFAULT_SERVER" 2>/dev/null && sleep 0.5 # left over from an interrupted run
    jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$1/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    jack_lsp >/dev/null 2>&1 || { echo "JACK did not start"; cat "$1/jackd.log"; return 1; }
}

# usage: standalone_home <folder>: HOME and XDG_CONFIG_HOME point there, and the standalone app's audio settings
# (kept by the framework in ~/.config/FLIS.settings) name the JACK server's playback ports.
standalone_home() {
    export HOME=$1 XDG_CONFIG_HOME=$1/.config
    mkdir -p "$XDG_CONFIG_HOME"
    cat >"$HOME/.config/FLIS.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="" audioDeviceRate="48000.0"
                 audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
}
