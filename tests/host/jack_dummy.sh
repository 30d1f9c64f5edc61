# Shared by the host checks and benchmarks: a private JACK server on the dummy driver, and a home folder in which
# the standalone app finds JACK chosen as its audio device. Source it; the caller sets JACK_DEFAULT_SERVER and
# keeps the pids it is given in the array `pids`.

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
