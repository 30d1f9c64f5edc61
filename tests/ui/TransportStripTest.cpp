// The standalone app's transport strip: only in the app's window, driving the app's transport, in both languages.
#include "support/EditorHarness.h"

#include "ui/ArmLnF.h"

#include <gtest/gtest.h>

namespace
{

// Builds the expected caption strings from UTF-8, because some of them hold non-ASCII characters
// such as "…" and "Ä".
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// One standalone processor is made per test, and each open() makes a fresh editor over it, so the
// transport's state carries from one open() to the next within a test.
struct Strip : ::testing::Test
{
    std::unique_ptr<fl::FlisProcessor> processor;
    std::unique_ptr<FlisEditor> editor;
    // The editor's device hooks read these at every call, so a test changes one and then calls
    // tick() for the strip to see it.
    bool outputOpen = true, jack = false;
    int settingsOpened = 0;

    Strip()
    {
        // The wrapper type is taken by the next processor built, so it is reset at once; without
        // that, the plain processor in the first test would also be standalone.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<fl::FlisProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    void open (bool english)
    {
        editor = std::make_unique<FlisEditor> (*processor);
        // The hooks capture this fixture, so the editor must go before it does; TearDown resets
        // the editor first for that reason.
        editor->device = { [this] { return outputOpen; }, [this] { ++settingsOpened; }, [this] { return jack; } };
        sprak::laddat() = true;
        sprak::lage() = english;
        // Both language flags are set before this call, so the panel is built under the chosen
        // setting.
        editor->byggPanel();
    }

    void TearDown() override
    {
        editor.reset();
        // Put back to the same value open(false) uses, so the next test does not start in English.
        sprak::lage() = false;
    }

    // Only valid after open(); there is no null check.
    TransportStrip& strip() { return *editor->transportStrip(); }
    fl::StandaloneTransport& transport() { return *processor->standaloneTransport(); }
};

TEST_F (Strip, OnlyTheStandaloneWindowHasItUnderThePanel)
{
    {
        // Built without the standalone flag, so there is no strip and the window keeps the design
        // height.
        fl::FlisProcessor plugin;
        FlisEditor window (plugin);
        EXPECT_EQ (window.transportStrip(), nullptr);
        EXPECT_EQ (window.getHeight(), FlisEditor::kDesignHeight);
    }

    open (false);
    ASSERT_NE (editor->transportStrip(), nullptr);
    EXPECT_EQ (editor->getHeight(), FlisEditor::kDesignHeight + TransportStrip::kHeight);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 1000.0 / 676.0);
    // 1500 by 1014 is the 1000 by 676 ratio scaled by 1.5, so a strip top at 960 lies 640 units
    // down before scaling.
    editor->setSize (1500, 1014);
    // Maps the strip's own bounds into the editor's coordinates, so the check sees the scaled
    // position.
    const auto area = editor->getLocalArea (&strip(), strip().getLocalBounds().toFloat());
    EXPECT_FLOAT_EQ (area.getY(), 960.0f);
    EXPECT_FLOAT_EQ (area.getWidth(), 1500.0f);
}

TEST_F (Strip, PlayAndStopByButtonAndSpaceInBothLanguages)
{
    for (const bool english : { false, true })
    {
        // Set before open() so the button starts with its stop caption; every round sets it again.
        transport().setPlaying (true);
        open (english);
        EXPECT_EQ (strip().spela.getButtonText(), english ? "STOP" : "STOPP");
        EXPECT_EQ (strip().positionText(), english ? "BAR 1.1" : "TAKT 1.1");

        // onClick is called directly, so this checks the handler and not the mouse path.
        strip().spela.onClick();
        EXPECT_FALSE (transport().playing());
        EXPECT_EQ (strip().spela.getButtonText(), english ? "PLAY" : "SPELA");

        // Space, which the strip hears from the window it is in.
        EXPECT_TRUE (strip().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_TRUE (transport().playing());
        // Other keys return false, so they are passed on rather than swallowed.
        EXPECT_FALSE (strip().keyPressed (juce::KeyPress ('a')));

        EXPECT_EQ (strip().tapp.getButtonText(), english ? "TAP" : "TAPP");
        EXPECT_EQ (strip().installningar.getButtonText(), utf8 (english ? "AUDIO SETTINGS…" : "LJUDINSTÄLLNINGAR…"));
    }
}

TEST_F (Strip, TypedTempoIsClampedAndTheStripFollowsTheTransport)
{
    open (false);
    // The transport ends at 300 for "500" and at 40 for "12".
    for (const auto& [typed, bpm] : { std::pair { "90", 90.0 }, std::pair { "500", 300.0 }, std::pair { "12", 40.0 } })
    {
        // A synchronous notification, so the change reaches the transport before the check.
        strip().tempo.setValue (strip().tempo.getValueFromText (typed), juce::sendNotificationSync);
        EXPECT_EQ (transport().bpm(), bpm) << typed;
    }
    EXPECT_EQ (strip().tempo.getTextFromValue (strip().tempo.getValue()), "40.0 BPM");

    transport().setBpm (133.0); // as a restored setting or a tap would
    // tick() pulls the transport's tempo into the slider.
    strip().tick();
    EXPECT_EQ (strip().tempo.getValue(), 133.0);
}

TEST_F (Strip, NoOutputIsToldAndTheSettingsAreOffered)
{
    open (false);
    strip().tick();
    EXPECT_FALSE (strip().showsNoOutput());

    outputOpen = false;
    strip().tick();
    EXPECT_TRUE (strip().showsNoOutput());
    // Clicking the settings button calls the settings hook exactly once.
    strip().installningar.onClick();
    EXPECT_EQ (settingsOpened, 1);

    outputOpen = true;
    strip().tick();
    EXPECT_FALSE (strip().showsNoOutput());
}

TEST_F (Strip, FollowingJackIsOfferedWithJackAndSaysWhenThereIsNone)
{
    // A server name that does not exist, so the attempt to reach JACK finds nothing and
    // jackReached() stays false.
    setenv ("JACK_DEFAULT_SERVER", "flis-test-no-such-server", 1);
    open (true);
    strip().tick();
    EXPECT_FALSE (strip().foljJack.isVisible()) << "not without JACK";
    jack = true;
    strip().tick();
    EXPECT_TRUE (strip().foljJack.isVisible());
    EXPECT_EQ (strip().foljJack.getButtonText(), "FOLLOW JACK");

    strip().foljJack.setToggleState (true, juce::dontSendNotification); // as a click leaves it
    strip().foljJack.onClick();
    EXPECT_TRUE (processor->followsJack());
    EXPECT_FALSE (processor->jackReached());
    EXPECT_EQ (strip().notice(), "JACK does not answer: no transport to follow.");
    EXPECT_FALSE (strip().spela.isEnabled()) << "JACK's transport starts and stops";
    EXPECT_FALSE (strip().tempo.isEnabled()) << "and tells the tempo";
    // Space is still consumed while following, but it leaves playing as it was.
    const bool playing = transport().playing();
    EXPECT_TRUE (strip().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (transport().playing(), playing);

    // Still shown while followed, whatever the device now is; and off again.
    jack = false;
    strip().tick();
    EXPECT_TRUE (strip().foljJack.isVisible());
    strip().foljJack.setToggleState (false, juce::dontSendNotification);
    strip().foljJack.onClick();
    EXPECT_FALSE (processor->followsJack());
    EXPECT_EQ (strip().notice(), "");
    EXPECT_TRUE (strip().spela.isEnabled());
    EXPECT_TRUE (strip().tempo.isEnabled());
    // Cleared so that later tests do not inherit the setting.
    unsetenv ("JACK_DEFAULT_SERVER");
}

TEST_F (Strip, CaptionsFitInBothLanguages)
{
    for (const bool english : { false, true })
    {
        // Stopped, so spela shows its play caption, and the stop caption is checked through
        // sprak::tr instead.
        transport().setPlaying (false);
        open (english);
        for (auto* button : { &strip().spela, &strip().tapp, &strip().foljJack, &strip().installningar })
        {
            for (const auto& caption : { button->getButtonText(), sprak::tr ("STOPP") })
            {
                // The font the look-and-feel would draw at this button's height; the caption must
                // fit inside ArmLnF::captionArea.
                const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                EXPECT_LE (font.getStringWidthFloat (caption), static_cast<float> (ArmLnF::captionArea (*button).getWidth()))
                    << caption;
            }
        }
    }
}

} // namespace
