// The processor as the standalone app creates it: its own transport in place of a host's play head.
#include "support/AllocationCounter.h"
#include "support/EngineProbe.h"
#include "support/ProcessorHarness.h"
#include "ui/Sprak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Builds a processor as the standalone wrapper would, with stereo output prepared at 48 kHz in
// 512-sample blocks.
struct App
{
    std::unique_ptr<fl::FlisProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;

    App()
    {
        // The wrapper type is set only for this one construction and then reset, so processors
        // created later are plug-ins again.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<fl::FlisProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayConfigDetails (0, 2, kRate, kBlock);
        processor->prepareToPlay (kRate, kBlock);
    }

    // Only valid for a processor created as standalone, because plug-ins return a null transport.
    fl::StandaloneTransport& transport() { return *processor->standaloneTransport(); }

    // Plays for the given seconds; the loudest sample of the last block.
    float run (double seconds)
    {
        float peak = 0.0f;
        // Whole blocks are processed until at least the requested time has passed. For example,
        // 0.01 s is 480 samples, which rounds up to one 512-sample block.
        for (int done = 0; done < seconds * kRate; done += kBlock)
        {
            processor->processBlock (buffer, midi);
            peak = buffer.getMagnitude (0, kBlock);
        }
        return peak;
    }
};

// Empties the shared settings file, so a stored tempo or play state from an earlier test cannot
// change this one.
void clearSettings()
{
    juce::PropertiesFile settings (sprak::installningar());
    settings.clear();
    settings.saveIfNeeded();
}

TEST (StandaloneApp, OnlyTheStandaloneAppHasATransportOfItsOwn)
{
    fl::FlisProcessor plugin;
    EXPECT_EQ (plugin.standaloneTransport(), nullptr);
    clearSettings();
    App app;
    ASSERT_NE (app.processor->standaloneTransport(), nullptr);
    EXPECT_TRUE (app.transport().playing()) << "a first start plays";
    // 124 bpm is the tempo when no setting is stored.
    EXPECT_EQ (app.transport().bpm(), 124.0);
}

TEST (StandaloneApp, StopFallsSilentAndPlayResumesOnTheNextDownbeat)
{
    clearSettings();
    App app;
    auto& engine = app.processor->engine;
    // 2.9 s is 272 blocks, about 5.996 beats at 124 bpm, which is inside bar 1 when bars count
    // from 0.
    EXPECT_GT (app.run (2.9), 0.0f); // into the second bar at 124 bpm
    EXPECT_EQ (engine.currentBar.load(), 1);

    app.transport().setPlaying (false);
    app.run (0.1);
    EXPECT_FALSE (engine.playingFlag.load());
    const auto kicks = engine.notesFired (0);
    // Once stopped, the position must stay put while blocks keep running.
    const double stoppedAt = app.transport().position();
    EXPECT_EQ (app.run (4.0), 0.0f) << "the tails die away and nothing new plays";
    EXPECT_EQ (engine.notesFired (0), kicks);
    EXPECT_EQ (app.transport().position(), stoppedAt);

    app.transport().setPlaying (true);
    app.run (0.01);
    EXPECT_TRUE (engine.playingFlag.load());
    EXPECT_EQ (engine.currentBar.load(), 2);
    EXPECT_EQ (engine.notesFired (0), kicks + 1) << "the downbeat's kick";
    // Playback resumes at beat 8, the downbeat of bar 2, and one block then advances it by 124 *
    // 512 / 60 / 48000 beats.
    EXPECT_DOUBLE_EQ (app.transport().position(), 8.0 + 124.0 * kBlock / 60.0 / kRate);
}

TEST (StandaloneApp, TheEngineFollowsTheTempo)
{
    clearSettings();
    App app;
    app.transport().setBpm (90.0);
    app.run (0.01);
    EXPECT_EQ (app.processor->engine.guld.tempo.load(), 90.0);

    // Four beats at 90 bpm are one bar.
    app.run (4 * 60.0 / 90.0);
    // The earlier 0.01 s block plus four beats at 90 bpm end inside bar 1.
    EXPECT_EQ (app.processor->engine.currentBar.load(), 1);
}

TEST (StandaloneApp, TheAudioThreadAllocatesNothingThroughStopsStartsTempoAndFollowingJack)
{
    clearSettings();
    App app;
    app.run (0.1); // the first blocks after prepareToPlay
    // Points the JACK client at a server that does not exist, so following JACK finds nothing and
    // the transport keeps its own clock.
    setenv ("JACK_DEFAULT_SERVER", "flis-test-no-such-server", 1);
    long counted = 0;
    for (int i = 0; i < 12; ++i)
    {
        // Every third pass is stopped and the tempo rises by 20 bpm on each pass, so the loop
        // covers starts, stops and tempo changes.
        app.transport().setPlaying (i % 3 != 2);
        app.transport().setBpm (60.0 + 20.0 * i);
        if (i == 8)
            app.processor->setFollowJack (true); // no server: on its own clock as before
        // The counter covers only the audio processing of each pass; the transport calls made
        // before it are not counted.
        const flis_test::AllocationCounter counter;
        app.run (0.05);
        counted += counter.count();
    }
    app.processor->setFollowJack (false);
    unsetenv ("JACK_DEFAULT_SERVER");
    EXPECT_EQ (counted, 0);
}

TEST (StandaloneApp, TempoAndPlayStateSurviveARestartBesideTheLanguage)
{
    clearSettings();
    {
        juce::PropertiesFile settings (sprak::installningar());
        // A language value stored beside the transport keys must survive the app's own saves.
        settings.setValue ("sprak", "en");
    }
    {
        App app;
        app.transport().setBpm (97.5);
        app.transport().setPlaying (false);
    } // kept as the app closes
    {
        App app;
        EXPECT_EQ (app.transport().bpm(), 97.5);
        EXPECT_FALSE (app.transport().playing());
        EXPECT_EQ (app.run (0.5), 0.0f) << "a stopped app starts silent";
        app.transport().setPlaying (true);
        // The play state is written here, when the transport is kept, and not as soon as
        // setPlaying is called.
        app.processor->keepStandaloneTransport(); // as the timer does while the app runs
        EXPECT_TRUE (juce::PropertiesFile (sprak::installningar()).getBoolValue ("flisSpelar", false));
    }
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("sprak"), "en");

    // A plug-in leaves the file alone.
    clearSettings();
    {
        fl::FlisProcessor plugin;
    }
    // A plug-in instance must not write the tempo key, whether or not the file exists.
    EXPECT_FALSE (sprak::installningar().getDefaultFile().existsAsFile()
                  && juce::PropertiesFile (sprak::installningar()).containsKey ("flisTempo"));
}

} // namespace
