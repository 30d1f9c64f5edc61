# The plug-in (VST3, LV2, Standalone) on Debian's JUCE, and the JUCE side of the code base.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLIS_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib)

# Hosts store these in their projects: they never change.
set(FLIS_LV2_URI "http://brusverk.se/plugins/flis")

juce_add_plugin(FLIS
    PRODUCT_NAME "FLIS"
    COMPANY_NAME "Brusverk"
    COMPANY_WEBSITE "http://brusverk.se"
    # A URI as the LV2 description writes it between angle brackets: a bare address would resolve as a file's path.
    COMPANY_EMAIL "mailto:flis@brusverk.se"
    VERSION 1.1.0
    PLUGIN_MANUFACTURER_CODE Brsv
    PLUGIN_CODE Flis
    FORMATS VST3 LV2 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Drum
    LV2URI "${FLIS_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

set(FLIS_JUCE_SOURCES
    material/DecoderProcess.cpp
    material/Jobs.cpp
    material/Library.cpp
    material/SoundFile.cpp
    processor/Actions.cpp
    processor/MidiControl.cpp
    processor/ParamCache.cpp
    processor/ParameterLayout.cpp
    processor/PluginProcessor.cpp
    processor/Session.cpp
    processor/State.cpp
    recorder/GuldExport.cpp
    recorder/GuldTimeline.cpp
    recorder/SafeFile.cpp
    ui/AboutOverlay.cpp
    ui/ArmColours.cpp
    ui/ArmLnF.cpp
    ui/BoxesPanel.cpp
    ui/Controls.cpp
    ui/FastDraw.cpp
    ui/FlisContent.cpp
    ui/LaneStrip.cpp
    ui/MidiLearn.cpp
    ui/Logo.cpp
    ui/PluginEditor.cpp
    ui/Sprak.cpp
    ui/StandaloneDevice.cpp
    ui/TransportStrip.cpp
    ui/WordList.cpp
    ui/Workshop.cpp)
target_sources(FLIS PRIVATE ${FLIS_JUCE_SOURCES})
flis_own_sources(${FLIS_JUCE_SOURCES})

# The framework numbers the scale points of choice parameters 0..1 whatever their range: give them the values
# hosts send and automate, so that generic controls name the right choice.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET FLIS_LV2 POST_BUILD
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/lv2_scale_points.py" "$<TARGET_FILE_DIR:FLIS_LV2>/dsp.ttl"
    VERBATIM)
# The factory presets, one per program: listed in the programs' order and grouped in banks by their categories.
add_custom_command(TARGET FLIS_LV2 POST_BUILD
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/lv2_presets.py" "$<TARGET_FILE_DIR:FLIS_LV2>/manifest.ttl"
    VERBATIM)

# Debian's JUCE ignores the LV2URI argument, so the wrapper would publish a relative URI that no host loads.
target_compile_definitions(FLIS PUBLIC "JucePlugin_LV2URI=\"${FLIS_LV2_URI}\"")

target_compile_definitions(FLIS PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

# JUCE's headers are third-party code: keep their warnings out of ours.
target_include_directories(FLIS SYSTEM PUBLIC "${JUCE_MODULES_DIR}")

target_link_libraries(FLIS
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_gui_extra
    PUBLIC
        flis_core
        PkgConfig::FLIS_CODECS
        juce::juce_recommended_config_flags)

# Targets that use the processor link the shared code and see JUCE's headers and settings, without compiling the
# modules a second time.
function(flis_use_juce target)
    target_link_libraries(${target} PRIVATE FLIS)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_include_directories(${target} SYSTEM PRIVATE
        $<FILTER:$<TARGET_PROPERTY:FLIS,INCLUDE_DIRECTORIES>,EXCLUDE,^${PROJECT_SOURCE_DIR}$>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:FLIS,COMPILE_DEFINITIONS>)
endfunction()

# The decoder of compressed sound files, in a process of its own beside every binary that reads them: the tools in
# the build folder, and the plug-ins and the standalone app inside their bundles, beside their own binaries.
add_executable(flis-decode tools/decode/FlisDecode.cpp)
flis_own_code(flis-decode)
flis_use_juce(flis-decode)
set_target_properties(flis-decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
foreach(format VST3 LV2 Standalone)
    add_dependencies(FLIS_${format} flis-decode)
    add_custom_command(TARGET FLIS_${format} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:flis-decode>" "$<TARGET_FILE_DIR:FLIS_${format}>/flis-decode"
        VERBATIM)
endforeach()

# The renderer drives the real processor the way a host does.
add_executable(flis-render tools/render/FlisRender.cpp tools/render/RenderOptions.cpp tools/render/Report.cpp tools/render/Script.cpp tools/render/Json.cpp tools/render/MidiIn.cpp tools/render/BoundedFile.cpp)
flis_own_code(flis-render)
flis_use_juce(flis-render)
set_target_properties(flis-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(flis-render flis-decode)


# The chopper as a tool of its own.
add_executable(flis-chop tools/chop/FlisChop.cpp)
flis_own_code(flis-chop)
flis_use_juce(flis-chop)
set_target_properties(flis-chop PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_dependencies(flis-chop flis-decode)

# A picture of the window, for the README and for looking at changes.
add_executable(flis-snapshot tools/snapshot/FlisSnapshot.cpp)
flis_own_code(flis-snapshot)
flis_use_juce(flis-snapshot)
set_target_properties(flis-snapshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
