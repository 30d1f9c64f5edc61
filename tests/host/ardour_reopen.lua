-- Run by ardour_export.sh in Ardour's headless Lua session tool, on the dummy audio backend: opens the session that
-- ardour_export.lua saved, whose track holds the plug-in, and prints the track's peak over 1.5 s with the transport
-- stopped (the DAW restores the plug-in's state and runs it before it gives any position), then over 1.5 s rolling.
-- usage: ardour7-lua ardour_reopen.lua <session dir>
local session_dir = arg[1]

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = load_session(session_dir, "flis")
assert(session, "the session was not loaded")
local route = session:route_by_name("FLIS")
assert(not route:isnil(), "the session has no track FLIS")
assert(not session:transport_rolling(), "the session opened rolling")

local meter = route:peak_meter()
local function peak()
    return math.max(meter:meter_level(0, ARDOUR.MeterType.MeterMaxPeak),
                    meter:meter_level(1, ARDOUR.MeterType.MeterMaxPeak))
end

ARDOUR.LuaAPI.usleep(1500000)
print(string.format("opened_stopped_peak=%.1f", peak()))

-- Rolling, the same meter hears the kick: the silence above is the plug-in's, not a track that is not running.
session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
print(string.format("rolling_peak=%.1f", peak()))

route, meter = nil, nil
collectgarbage()
close_session()
print("done")
quit()
