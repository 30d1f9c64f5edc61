// flis-snapshot: a picture of the window. Makes a processor, plays a few bars so that the window has something
// to show, opens the editor at a size and in a language (with the workshop or the about card open if asked, or as
// the standalone app's window with its transport strip), and writes it as a PNG.
#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/Sprak.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{

// The host's transport for the bars played before the picture.
class PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (124.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
    double ppq = 0.0;
};

const char* const usage = "usage: flis-snapshot -o FILE.png [--width 750..1500] [--lang sv|en] [--bars N] [--workshop 1..8] [--about] [--standalone]";

int fail (const juce::String& message)
{
    std::cerr << "flis-snapshot: " << message << "\n";
    return 2;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::String output, language = "sv";
    int width = 1000;
    double bars = 8.0;
    int workshop = -1;
    bool about = false, standalone = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "-o" && hasValue)
            output = argv[++i];
        else if (arg == "--width" && hasValue)
            width = juce::String (argv[++i]).getIntValue();
        else if (arg == "--lang" && hasValue)
            language = argv[++i];
        else if (arg == "--bars" && hasValue)
            bars = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--workshop" && hasValue)
        {
            // A lane as a person counts them, 1 (KICK) to 8 (SPÖKE), as the renderer's commands do.
            const juce::String lane (argv[++i]);
            if (lane.isEmpty() || ! lane.containsOnly ("0123456789") || lane.length() > 2 || lane.getIntValue() < 1)
                return fail (usage);
            workshop = lane.getIntValue() - 1;
        }
        else if (arg == "--about")
            about = true;
        else if (arg == "--standalone")
            standalone = true;
        else
            return fail (usage);
    }
    if (output.isEmpty() || width < 750 || width > 1500 || (language != "sv" && language != "en") || bars < 0.0
        || workshop >= fl::kLanes)
        return fail (usage);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // As the standalone wrapper makes it: the processor then plays on its own transport and the window has the strip.
    if (standalone)
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    fl::FlisProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.session.sendPendingPresetCommand();

    PlayHead playHead;
    processor.setPlayConfigDetails (0, 2, 48000.0, 512);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (double beat = 0.0; beat < bars * 4.0; beat += 512 * 124.0 / 60.0 / 48000.0)
    {
        playHead.ppq = beat;
        processor.processBlock (buffer, midi);
    }

    auto editor = std::make_unique<FlisEditor> (processor);
    editor->device.isJack = [] { return true; }; // the strip as it shows with JACK as the device
    sprak::laddat() = true;
    sprak::lage() = language == "en";
    editor->byggPanel();
    editor->setSize (width, juce::roundToInt (width * editor->designHeight() / static_cast<double> (FlisEditor::kDesignWidth)));
    if (auto* panel = editor->panel())
    {
        panel->tick(); // what the 33 ms timer would have read
        if (workshop >= 0)
            panel->workshop.open (workshop);
        if (about)
            panel->logo.onClick();
    }
    if (auto* strip = editor->transportStrip())
        strip->tick();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return fail ("cannot write " + file.getFullPathName());

    editor.reset();
    processor.setPlayHead (nullptr);
    return 0;
}
