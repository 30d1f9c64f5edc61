-- Run by ardour_export.sh in Ardour's headless Lua session tool, on the dummy audio backend: makes and saves a new
-- session "flis" at 48 kHz and the given tempo, with one MIDI track whose instrument is the plug-in, set by an LV2
-- preset found on LV2_PATH. Prints the plug-in's latency as Ardour sees it, and the track's peak over the 1.5 s
-- after the plug-in was inserted while the transport stood.
-- usage: ardour7-lua ardour_export.lua <session dir> <plugin uri> <preset label> <bpm>
local session_dir, uri, preset_label, bpm = arg[1], arg[2], arg[3], tonumber(arg[4])

local rate = 48000

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = create_session(session_dir, "flis", rate)
assert(session, "the session was not created")
assert(session:nominal_sample_rate() == rate, "the session is not at 48 kHz")

local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)
map = nil

local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
assert(not info:isnil(), "the plug-in was not found on LV2_PATH")
local tracks = session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                      ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "FLIS",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "the MIDI track was not created")
local insert = tracks:front():nth_plugin(0):to_insert()
assert(not insert:isnil(), "the track has no instrument")
local plugin = insert:plugin(0)
assert(plugin:get_info().unique_id == uri, "the track's instrument is not the plug-in")

-- Inserted into a stopped session, the plug-in must stay silent: the DAW runs it before it gives any position.
assert(not session:transport_rolling(), "the new session is rolling")
ARDOUR.LuaAPI.usleep(1500000)
local meter = tracks:front():peak_meter()
local peak = math.max(meter:meter_level(0, ARDOUR.MeterType.MeterMaxPeak),
                      meter:meter_level(1, ARDOUR.MeterType.MeterMaxPeak))
print(string.format("inserted_stopped_peak=%.1f", peak))

-- The settings arrive as the plug-in's state, the way a saved project or a preset brings them.
local preset = plugin:preset_by_label(preset_label)
assert(preset and preset.valid, "no preset '" .. preset_label .. "' on LV2_PATH")
assert(plugin:load_preset(preset), "the preset did not load")
print(string.format("latency=%d", insert:signal_latency()))
-- What the DAW offers of the plug-in's outputs: the mix, the eight lanes' pairs and the MIDI out.
local outputs = insert:natural_output_streams()
print(string.format("outputs=%d audio, %d midi", outputs:n_audio(), outputs:n_midi()))

-- Ardour keeps the plug-in's state in the saved session, as it would a user's project.
assert(session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
tracks, insert, plugin, info, meter = nil, nil, nil, nil, nil
collectgarbage()
close_session()
print("done")
quit()
