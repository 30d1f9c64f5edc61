// flis-chop: FLIS's ear outside FLIS. Reads sound files as the library does, chops them and writes every slice as
// a 24-bit 48 kHz WAV into one folder per drawer, named so that they sort by brightness, with an index.json.
#include "material/Bank.h"
#include "material/Chopper.h"
#include "material/SoundFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <iostream>

namespace
{

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

const char* usage()
{
    return "usage: flis-chop FILE|FOLDER... -o DIR [--report FILE.json]\n";
}

bool writeSlice (const fl::Flis& slice, const juce::File& file)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), slice.rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] { slice.left.data(), slice.right.data() };
    return writer->writeFromFloatArrays (channels, 2, slice.length());
}

int run (const std::vector<juce::String>& inputs, const juce::File& out, const juce::File& reportFile)
{
    // Every sound file named, and every one inside a named folder, in name order.
    juce::Array<juce::File> files;
    bool failed = false;
    for (const auto& input : inputs)
    {
        const auto entry = juce::File::getCurrentWorkingDirectory().getChildFile (input);
        if (entry.isDirectory())
        {
            juce::Array<juce::File> found;
            for (const auto& e : juce::RangedDirectoryIterator (entry, true, "*", juce::File::findFiles))
                if (fl::isSoundFile (e.getFile()))
                    found.add (e.getFile());
            found.sort();
            files.addArray (found);
        }
        else if (entry.existsAsFile())
            files.add (entry);
        else
        {
            std::cerr << "flis-chop: cannot read " << entry.getFullPathName() << "\n";
            failed = true;
        }
    }

    if (! out.createDirectory())
    {
        std::cerr << "flis-chop: cannot write " << out.getFullPathName() << "\n";
        return 2;
    }

    juce::Array<juce::var> index;
    double decodeMs = 0.0, chopMs = 0.0;
    int slices = 0;
    for (const auto& file : files)
    {
        const auto decodeStart = Clock::now();
        const auto sound = fl::readSoundFile (file);
        decodeMs += millisecondsSince (decodeStart);
        if (! sound)
        {
            std::cerr << "flis-chop: cannot read " << file.getFullPathName() << "\n";
            failed = true;
            continue;
        }

        const auto chopStart = Clock::now();
        std::vector<int> starts;
        const auto pieces = fl::chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate,
                                      120, fl::pathHash (file.getFullPathName()), -1, &starts);
        chopMs += millisecondsSince (chopStart);

        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& slice = *pieces[i];
            const auto folder = out.getChildFile (juce::CharPointer_UTF8 (gj::boxName (slice.drawer)));
            folder.createDirectory();
            // Brightness first, so that a folder listing runs from dark to bright.
            const auto name = juce::String (juce::roundToInt (slice.brightness * 1000.0f)).paddedLeft ('0', 4) + " "
                              + file.getFileNameWithoutExtension() + " " + juce::String (static_cast<int> (i)).paddedLeft ('0', 3) + ".wav";
            const auto target = folder.getChildFile (name);
            if (! writeSlice (slice, target))
            {
                std::cerr << "flis-chop: cannot write " << target.getFullPathName() << "\n";
                return 2;
            }

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("file", target.getRelativePathFrom (out));
            entry->setProperty ("source", file.getFullPathName());
            entry->setProperty ("position", starts[i] / 48000.0);
            entry->setProperty ("drawer", juce::String (juce::CharPointer_UTF8 (gj::boxName (slice.drawer))));
            entry->setProperty ("note", slice.note);
            entry->setProperty ("brightness", slice.brightness);
            entry->setProperty ("length", slice.length() / 48000.0);
            index.add (juce::var (entry));
            ++slices;
        }
    }

    if (! out.getChildFile ("index.json").replaceWithText (juce::JSON::toString (index)))
    {
        std::cerr << "flis-chop: cannot write index.json\n";
        return 2;
    }

    if (reportFile != juce::File())
    {
        auto* report = new juce::DynamicObject();
        report->setProperty ("files", files.size());
        report->setProperty ("slices", slices);
        report->setProperty ("decodeMs", decodeMs);
        report->setProperty ("chopMs", chopMs);
        if (! reportFile.replaceWithText (juce::JSON::toString (juce::var (report))))
        {
            std::cerr << "flis-chop: cannot write " << reportFile.getFullPathName() << "\n";
            return 2;
        }
    }
    return failed ? 1 : 0;
}

} // namespace

int main (int argc, char* argv[])
{
    std::vector<juce::String> inputs;
    juce::String out, report;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if ((arg == "-o" || arg == "--report") && i + 1 < argc)
            (arg == "-o" ? out : report) = juce::String (juce::CharPointer_UTF8 (argv[++i]));
        else if (arg == "-h" || arg == "--help")
        {
            std::cout << usage();
            return 0;
        }
        else if (arg.startsWith ("-"))
        {
            std::cerr << "flis-chop: unknown option " << arg << "\n";
            return 2;
        }
        else
            inputs.push_back (arg);
    }
    if (inputs.empty() || out.isEmpty())
    {
        std::cerr << usage();
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return run (inputs, cwd.getChildFile (out), report.isEmpty() ? juce::File() : cwd.getChildFile (report));
}
