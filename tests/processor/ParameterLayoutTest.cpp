/*
 * Checks the parameters a FlisProcessor exposes to a host: their ids and host order, names,
 * defaults, displayed text, snapping of stepped ranges, and that each one is built from the
 * global, lane and appended tables. A ParamCache is then initialised from the processor's
 * parameter tree and read, to check the engine-side values it derives and that they match a
 * default-constructed EngineParams. The fixture's helpers look up a parameter by id and set or
 * format it in its own units, going through convertTo0to1 so stepped ranges snap as they would
 * under host automation.
 */
#include "processor/ParamCache.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

// juce::String built from a plain char pointer is not read as UTF-8, so names with Swedish letters
// go through CharPointer_UTF8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Each test gets a freshly constructed processor, so values set in one test never reach another.
struct ParameterLayout : ::testing::Test
{
    fl::FlisProcessor processor;

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        // Throwing names the missing id in the failure instead of dereferencing null.
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    juce::String textOf (const juce::String& id, float value)
    {
        auto& p = param (id);
        // getText takes a normalised value, so the value is converted from parameter units first;
        // 64 is the maximum text length.
        return p.getText (p.convertTo0to1 (value), 64);
    }

    void set (const juce::String& id, float value)
    {
        auto& p = param (id);
        // The host-facing setter takes a normalised value; setting in parameter units through the
        // range lets stepped ranges snap.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};

TEST_F (ParameterLayout, IdsInHostOrder)
{
    // 22 global ids in the order hosts index them; the StringArray below is told this count.
    const char* globals[] { "tonart", "skala", "dna", "svang", "bage", "bagelangd", "ettan", "alder", "skiva", "band", "glid",
                            "ut", "radio", "radiotakt", "spokekalla", "kretskanal", "foljmidi", "guldmin", "k_ton",
                            "k_langd", "k_klick", "k_driv" };
    const char* lane[] { "niva", "drift", "tathet", "farg", "frys", "tyst", "steg", "ton", "langd", "bakl", "pan", "alder", "lada" };

    juce::StringArray expected (globals, 22);
    // 8 lanes × 13 suffixes add 104 lane ids, lane-major, so 22 + 104 + 1 = 127.
    for (int k = 0; k < 8; ++k)
        for (const char* suffix : lane)
            expected.add (fl::lid (k, suffix));
    expected.add ("midiut"); // added later, so after the lanes: the indices above stay as hosts know them

    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 127);
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i]) << "parameter " << i;
        // Every parameter carries version hint 1 and no unit label.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getLabel(), juce::String());
    }
    // A lane id is "l", the lane number, "_" and the suffix.
    EXPECT_EQ (fl::lid (3, "farg"), "l3_farg");
    // The saved state's root tree is typed "FLIS".
    EXPECT_EQ (processor.parameters.state.getType().toString(), "FLIS");
}

TEST_F (ParameterLayout, NamesAreSwedishWithTheLaneName)
{
    EXPECT_EQ (param ("svang").getName (64), utf8 ("Sväng"));
    EXPECT_EQ (param ("spokekalla").getName (64), utf8 ("Spökets källa"));
    EXPECT_EQ (param ("l0_niva").getName (64), utf8 ("KICK nivå"));
    EXPECT_EQ (param ("l7_bakl").getName (64), utf8 ("SPÖKE baklänges"));
    EXPECT_EQ (param ("l5_pan").getName (64), utf8 ("TON spridning"));
    EXPECT_EQ (param ("midiut").getName (64), utf8 ("MIDI ut"));
    EXPECT_EQ (utf8 (fl::laneName (4)), utf8 ("RÖST"));
}

// Each default is checked twice: as a value in parameter units within 1e-6, and as the text a host
// shows for it.
TEST_F (ParameterLayout, Defaults)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // clang-format off
    const Case cases[] {
        { "tonart", 9, "A" },        { "dna", 3, "BERUSAD GUNG" }, { "svang", 0.7f, "70 %" },  { "ut", 0, "0.0 dB" },
        { "k_ton", 50, "50 Hz" },    { "k_driv", 0.3f, "30 %" },   { "l7_bakl", 0.5f, "50 %" }, { "l6_bakl", 0, "0 %" },
        { "l1_farg", -0.2f, "-20" }, { "l3_pan", 0.5f, "50 %" },   { "l1_langd", 0.4f, "40 %" }, { "l2_steg", 0, "AUTO" },
        { "guldmin", 1, "10 MIN" },  { "foljmidi", 1, "On" },      { "midiut", 0, "Off" },      { "l4_lada", 0, "AUTO" },    { "kretskanal", 1, "1" },
        { "l0_niva", 0.82f, "82 %" }, { "l7_niva", 0.32f, "32 %" }, { "l3_drift", 0.35f, "35 %" }, { "l5_tathet", 0.35f, "35 %" },
        { "l6_pan", 0.8f, "80 %" },  { "l3_langd", 0.7f, "70 %" },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), c.value, 1e-6) << c.id;
        // getText takes the normalised default directly, so no conversion is needed here.
        EXPECT_EQ (p.getText (p.getDefaultValue(), 64), c.text) << c.id;
    }
}

// Text formats differ by parameter: "l3_farg" shows -1 as "-100" and 0.2 as "+20", "ut" keeps one
// decimal with " dB", and "k_ton" rounds 61.3 to "61 Hz".
TEST_F (ParameterLayout, ValueToText)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // clang-format off
    const Case cases[] {
        { "l2_steg", 0, "AUTO" },   { "l2_steg", 16, "16" },      { "l5_ton", 12, "+12" }, { "l5_ton", 0, "0" },
        { "l5_ton", -3, "-3" },     { "l3_farg", -1, "-100" },    { "l3_farg", 0.2f, "+20" }, { "l3_farg", 0, "0" },
        { "ut", -24, "-24.0 dB" },  { "ut", -3.5f, "-3.5 dB" },   { "svang", 1.2f, "120 %" }, { "k_ton", 61.3f, "61 Hz" },
        { "kretskanal", 3, "3" },   { "skala", 4, "KVINT" },      { "l7_lada", 6, "SPÖKE" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.id, c.value), utf8 (c.text)) << c.id << " = " << c.value;
}

// The layout and the cache are built from the table: every entry, in table order, with its own default, and
// every parameter's value reaches the cache.
TEST_F (ParameterLayout, BuiltFromTheTable)
{
    const auto& params = processor.getParameters();
    // One parameter per table entry; a table entry without its parameter, or the reverse, changes
    // this count.
    ASSERT_EQ (params.size(), fl::kNumParams);

    std::set<juce::String> ids;
    for (auto* p : params)
        ids.insert (dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID());
    // A set drops duplicates, so an id clash leaves fewer ids than parameters.
    EXPECT_EQ (ids.size(), static_cast<size_t> (fl::kNumParams)) << "a lane id clashes with a global";

    fl::ParamCache cache;
    cache.init (processor.parameters);

    const auto check = [&] (int index, const juce::String& id, const fl::ParamEntry& entry, int lane, std::atomic<float>* cached) {
        auto& p = dynamic_cast<juce::RangedAudioParameter&> (*params[index]);
        EXPECT_EQ (p.getParameterID(), id);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), entry.defaultValue (lane)) << id;
        // The cache must hold the very atomics the parameter tree writes, so every parameter
        // change is seen by the cache without copying.
        EXPECT_EQ (cached, processor.parameters.getRawParameterValue (id)) << id;
        // Choice parameters must have as many choices as their table entry gives.
        if (entry.kind == fl::ParamKind::choice)
        {
            EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (p).choices.size(), entry.choiceCount()) << id;
        }
        // Real parameters must take their range, including the step interval, from the table
        // exactly.
        if (entry.kind == fl::ParamKind::real)
        {
            const auto range = p.getNormalisableRange();
            EXPECT_EQ (range.start, entry.start) << id;
            EXPECT_EQ (range.end, entry.end) << id;
            EXPECT_EQ (range.interval, entry.interval) << id;
        }
    };

    // The index runs on through all three tables in turn, globals, then every lane's entries lane
    // by lane, then the appended ones, which is the host order checked in IdsInHostOrder.
    int index = 0;
    for (size_t i = 0; i < fl::globalParams.size(); ++i, ++index)
        check (index, fl::globalParams[i].id, fl::globalParams[i], 0, cache.global[i]);
    for (int k = 0; k < fl::kLanes; ++k)
        for (size_t i = 0; i < fl::laneParams.size(); ++i, ++index)
            check (index, fl::lid (k, fl::laneParams[i].id), fl::laneParams[i], k, cache.lane[static_cast<size_t> (k)][i]);
    for (size_t i = 0; i < fl::appendedParams.size(); ++i, ++index)
        check (index, fl::appendedParams[i].id, fl::appendedParams[i], 0, cache.appended[i]);
}

TEST_F (ParameterLayout, SteppedRangesSnap)
{
    // "ut" steps by 0.1, so 3.37 snaps to 3.4; "k_ton" snaps 44.44 to 44.4.
    set ("ut", 3.37f);
    EXPECT_NEAR (param ("ut").convertFrom0to1 (param ("ut").getValue()), 3.4f, 1e-5);
    set ("k_ton", 44.44f);
    EXPECT_NEAR (param ("k_ton").convertFrom0to1 (param ("k_ton").getValue()), 44.4f, 1e-4);
    for (const char* id : { "kretskanal", "l0_steg", "l0_ton" })
    {
        // Integer ranges round 2.6 to 3.
        set (id, 2.6f);
        EXPECT_EQ (param (id).convertFrom0to1 (param (id).getValue()), 3.0f) << id;
    }
}

// ParamCache::read turns the tree's raw values into the engine's units and encodings.
TEST_F (ParameterLayout, CacheConvertsToEngineUnits)
{
    set ("ut", -24.0f);
    set ("bagelangd", 3.0f);
    set ("ettan", 3.0f);
    set ("l2_alder", 2.0f);
    set ("l5_lada", 4.0f);
    set ("l6_steg", 12.0f);
    set ("l1_frys", 1.0f);

    fl::ParamCache cache;
    // The cache is initialised after the values are set, and read() takes the current values.
    cache.init (processor.parameters);
    const auto p = cache.read();
    // -24 dB as linear gain: 10^(-24/20) = 0.0631.
    EXPECT_NEAR (p.gain, 0.0631f, 1e-4);
    EXPECT_EQ (p.bageMin, 45);
    EXPECT_EQ (p.ettan, 0);
    // Parameters left alone come through at their defaults: "tonart" 9 and "foljmidi" on.
    EXPECT_EQ (p.tonart, 9);
    EXPECT_TRUE (p.foljMidi);
    EXPECT_EQ (p.lane[2].alder, 1);
    EXPECT_EQ (p.lane[3].alder, -1) << "GLOBAL arrives as -1";
    // Choice index 4 of "lada" arrives as 3 and the default index 0, AUTO, as -1: the engine value
    // sits one below the choice index.
    EXPECT_EQ (p.lane[5].lada, 3);
    EXPECT_EQ (p.lane[4].lada, -1) << "AUTO arrives as -1";
    EXPECT_EQ (p.lane[6].steg, 12);
    EXPECT_TRUE (p.lane[1].frys);
    EXPECT_FALSE (p.lane[2].frys);
    EXPECT_FLOAT_EQ (p.lane[7].bakl, 0.5f);
}

} // namespace

namespace
{

// Every parameter is set to its default explicitly, then the cache's reading is compared field by
// field with a default-constructed EngineParams, so the engine's own defaults must be kept in step
// with the parameter table.
TEST (EngineDefaults, MatchTheParameterDefaults)
{
    fl::FlisProcessor processor;
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());

    fl::ParamCache cache;
    cache.init (processor.parameters);
    const auto read = cache.read();
    // The engine-side defaults, independent of any parameter.
    const fl::EngineParams defaults;

    EXPECT_EQ (read.tonart, defaults.tonart);
    EXPECT_EQ (read.skala, defaults.skala);
    EXPECT_EQ (read.dna, defaults.dna);
    EXPECT_FLOAT_EQ (read.svang, defaults.svang);
    EXPECT_FLOAT_EQ (read.bage, defaults.bage);
    EXPECT_EQ (read.bageMin, defaults.bageMin);
    EXPECT_EQ (read.ettan, defaults.ettan);
    EXPECT_EQ (read.alder, defaults.alder);
    EXPECT_FLOAT_EQ (read.skiva, defaults.skiva);
    EXPECT_FLOAT_EQ (read.band, defaults.band);
    EXPECT_FLOAT_EQ (read.glid, defaults.glid);
    EXPECT_FLOAT_EQ (read.gain, defaults.gain);
    EXPECT_EQ (read.foljMidi, defaults.foljMidi);
    EXPECT_FLOAT_EQ (read.kTon, defaults.kTon);
    EXPECT_FLOAT_EQ (read.kLangd, defaults.kLangd);
    EXPECT_FLOAT_EQ (read.kKlick, defaults.kKlick);
    EXPECT_FLOAT_EQ (read.kDriv, defaults.kDriv);
    // Each lane compared on every lane field, with the lane index in any failure.
    for (size_t k = 0; k < read.lane.size(); ++k)
    {
        const auto& a = read.lane[k];
        const auto& b = defaults.lane[k];
        EXPECT_FLOAT_EQ (a.niva, b.niva) << k;
        EXPECT_FLOAT_EQ (a.drift, b.drift) << k;
        EXPECT_FLOAT_EQ (a.tathet, b.tathet) << k;
        EXPECT_FLOAT_EQ (a.farg, b.farg) << k;
        EXPECT_EQ (a.frys, b.frys) << k;
        EXPECT_EQ (a.tyst, b.tyst) << k;
        EXPECT_EQ (a.steg, b.steg) << k;
        EXPECT_FLOAT_EQ (a.ton, b.ton) << k;
        EXPECT_FLOAT_EQ (a.langd, b.langd) << k;
        EXPECT_FLOAT_EQ (a.bakl, b.bakl) << k;
        EXPECT_FLOAT_EQ (a.pan, b.pan) << k;
        EXPECT_EQ (a.alder, b.alder) << k;
        EXPECT_EQ (a.lada, b.lada) << k;
    }
}

} // namespace
