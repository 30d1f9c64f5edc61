// flis-chop: FLIS's ear outside FLIS. Reads sound files as the library does, chops them and writes every slice as
// a 32-bit float 48 kHz WAV into one folder per drawer, named so that they sort by brightness, with an index.json.
#include "material/Bank.h"
#include "material/Chopper.h"
#include "material/SoundFile.h"
#include "recorder/SafeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <iostream>
#include <set>

namespace
{

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    // Elapsed milliseconds as a double, summed into decodeMs and chopMs for the report.
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

const char* usage()
{
    // Printed to stdout for -h or --help, and to stderr when the inputs or -o are missing.
    return "usage: flis-chop FILE|FOLDER... -o DIR [--report FILE.json]\n";
}

// Writes a slice as a 32-bit float WAV through a temporary file; why it failed, or nothing. Floats keep the slice as
// FLIS holds it: brought to the slices' one loudness, a short click peaks above full scale.
juce::String writeSlice (const fl::Flis& slice, const juce::File& file)
{
    gj::SafeFile safe (file);
    auto stream = safe.stream();
    // No stream: SafeFile's own error is returned and nothing is written.
    if (stream == nullptr)
        return safe.error();
    juce::WavAudioFormat wav;
    // Stereo, 32 bits, at slice.rate; the writer is given the raw stream pointer.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), slice.rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return "no WAV writer";
    // Once created, the writer owns the stream, so the unique_ptr must let go to avoid a second
    // delete; if creation fails, the stream stays owned here and is freed.
    stream.release();
    const float* channels[] { slice.left.data(), slice.right.data() };
    const bool written = writer->writeFromFloatArrays (channels, 2, slice.length());
    writer.reset(); // finishes the header and lets go of the stream
    if (! safe.commit() || ! written)
        return safe.error().isNotEmpty() ? safe.error() : juce::String ("the samples could not be written");
    return {};
}

// Counted in UTF-8 bytes, not characters.
constexpr int kNameBytes = 255; // the most a file name may take

int bytesOf (const juce::String& text)
{
    return static_cast<int> (text.getNumBytesAsUTF8());
}

// "0123 source 004.wav": brightness first, so that a folder listing runs from dark to bright. A source name too long
// for a file name is cut at a character and marked with "…"; a name already taken in this run gets " (2)", " (3)"...
juce::File sliceFile (const juce::File& folder, int brightness, const juce::String& source, int index, std::set<juce::String>& taken)
{
    // Brightness is padded to four digits, e.g. 123 becomes "0123 "; larger values keep all their
    // digits.
    const auto head = juce::String (brightness).paddedLeft ('0', 4) + " ";
    // Loops until a name is not yet taken; each pass rebuilds the tail with the next copy number,
    // so any cut is recomputed for the longer tail.
    for (int copy = 1;; ++copy)
    {
        // E.g. index 4 on copy 2 gives " 004 (2).wav".
        const auto tail = " " + juce::String (index).paddedLeft ('0', 3) + (copy > 1 ? " (" + juce::String (copy) + ")" : juce::String()) + ".wav";
        auto name = source;
        if (bytesOf (head) + bytesOf (name) + bytesOf (tail) > kNameBytes)
        {
            const juce::String mark (juce::CharPointer_UTF8 ("\xe2\x80\xa6")); // …
            // Bytes left for the cut source name once head, tail and mark are counted.
            const int room = kNameBytes - bytesOf (head) - bytesOf (tail) - bytesOf (mark);
            int used = 0, length = 0;
            // Counts whole characters while their bytes fit, so a multi-byte character is never
            // split; with room 10 and a 12-character ASCII name, the 11th character breaks the
            // loop with length 10.
            for (auto p = source.getCharPointer(); ! p.isEmpty(); ++p, ++length)
            {
                used += static_cast<int> (juce::CharPointer_UTF8::getBytesRequiredFor (*p));
                if (used > room)
                    break;
            }
            name = source.substring (0, length) + mark;
        }
        const auto file = folder.getChildFile (head + name + tail);
        // taken holds full paths for the whole run, so two sources with the same name and index in
        // one drawer get distinct files; insert reports false for a path already present.
        if (taken.insert (file.getFullPathName()).second)
            return file;
    }
}

// Returns 0 when all goes well, 1 if some input could not be read, and 2 at the first write
// failure.
int run (const std::vector<juce::String>& inputs, const juce::File& out, const juce::File& reportFile)
{
    // Every sound file named, and every one inside a named folder, in name order.
    juce::Array<juce::File> files;
    bool failed = false;
    for (const auto& input : inputs)
    {
        // Relative inputs are resolved against the working directory; absolute ones stay as given.
        const auto entry = juce::File::getCurrentWorkingDirectory().getChildFile (input);
        if (fl::isFolder (entry))
        {
            for (const auto& file : fl::soundFilesIn (entry))
                files.add (file);
        }
        else if (entry.existsAsFile())
            files.add (entry);
        else
        {
            std::cerr << "flis-chop: cannot read " << entry.getFullPathName() << "\n";
            failed = true;
        }
    }

    // Fails only when the folder can neither be made nor already exists.
    if (! out.createDirectory())
    {
        std::cerr << "flis-chop: cannot write " << out.getFullPathName() << "\n";
        return 2;
    }

    juce::Array<juce::var> index;
    // Shared across all files, so names are unique over the whole run.
    std::set<juce::String> taken;
    double decodeMs = 0.0, chopMs = 0.0;
    int slices = 0;
    for (const auto& file : files)
    {
        const auto decodeStart = Clock::now();
        const auto sound = fl::readSoundFile (file, 240.0, fl::SoundRate::chopper);
        decodeMs += millisecondsSince (decodeStart);
        // An unreadable file is reported and skipped; the run goes on but ends with 1.
        if (! sound)
        {
            std::cerr << "flis-chop: cannot read " << file.getFullPathName() << "\n";
            failed = true;
            continue;
        }

        const auto chopStart = Clock::now();
        std::vector<int> starts;
        // starts receives one entry per piece, read by index below.
        const auto pieces = fl::chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate,
                                      120, fl::pathHash (file.getFullPathName()), -1, &starts);
        chopMs += millisecondsSince (chopStart);

        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& slice = *pieces[i];
            const auto folder = out.getChildFile (juce::CharPointer_UTF8 (gj::boxName (slice.drawer)));
            // One folder per drawer, made on first use; its result is not checked, so a failure
            // surfaces as a write error below.
            folder.createDirectory();
            // E.g. brightness 0.4567 gives 457, so the name starts "0457 ".
            const auto target = sliceFile (folder, juce::roundToInt (slice.brightness * 1000.0f), file.getFileNameWithoutExtension(),
                                           static_cast<int> (i), taken);
            if (const auto problem = writeSlice (slice, target); problem.isNotEmpty())
            {
                std::cerr << "flis-chop: cannot write " << target.getFullPathName() << ": " << problem << "\n";
                // Ends the run at once, so index.json is not written.
                return 2;
            }

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("file", target.getRelativePathFrom (out));
            entry->setProperty ("source", file.getFullPathName());
            // Frames divided by 48000 give seconds.
            entry->setProperty ("position", starts[i] / 48000.0);
            entry->setProperty ("drawer", juce::String (juce::CharPointer_UTF8 (gj::boxName (slice.drawer))));
            entry->setProperty ("note", slice.note);
            entry->setProperty ("brightness", slice.brightness);
            entry->setProperty ("length", slice.length() / 48000.0);
            // The var holds the object by reference count, so the raw new is not leaked.
            index.add (juce::var (entry));
            ++slices;
        }
    }

    juce::String problem;
    // Written once, after every slice, as a single JSON array.
    if (const auto indexFile = out.getChildFile ("index.json"); ! gj::SafeFile::writeText (indexFile, juce::JSON::toString (index), &problem))
    {
        std::cerr << "flis-chop: cannot write " << indexFile.getFullPathName() << ": " << problem << "\n";
        return 2;
    }

    // A default File means no --report was given.
    if (reportFile != juce::File())
    {
        auto* report = new juce::DynamicObject();
        report->setProperty ("files", files.size());
        report->setProperty ("slices", slices);
        report->setProperty ("decodeMs", decodeMs);
        report->setProperty ("chopMs", chopMs);
        if (! gj::SafeFile::writeText (reportFile, juce::JSON::toString (juce::var (report)), &problem))
        {
            std::cerr << "flis-chop: cannot write " << reportFile.getFullPathName() << ": " << problem << "\n";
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
    bool reportGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        // An option given as the last argument has no value, so it falls through to the
        // unknown-option branch.
        if ((arg == "-o" || arg == "--report") && i + 1 < argc)
        {
            (arg == "-o" ? out : report) = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            // Tells "--report" with an empty value apart from no --report at all.
            reportGiven = reportGiven || arg == "--report";
        }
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

    if (reportGiven && report.isEmpty())
    {
        std::cerr << "flis-chop: bad value for --report: an empty path\n";
        return 2;
    }

    // JUCE is set up for the rest of main, before any file or format work.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outFolder = cwd.getChildFile (out), reportFile = report.isEmpty() ? juce::File() : cwd.getChildFile (report);
    // The report would overwrite the index, however the two paths are spelt.
    if (reportFile != juce::File() && gj::SafeFile::sameTarget (reportFile, outFolder.getChildFile ("index.json")))
    {
        std::cerr << "flis-chop: --report and -o name the same file " << reportFile.getFullPathName() << "\n";
        return 2;
    }
    return run (inputs, outFolder, reportFile);
}
