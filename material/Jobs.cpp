// The processor's timer and its background jobs: retiring banks, the radio seeker, the ghost and the sibling's
// saved sound. Jobs run one at a time on the worker thread and do nothing once the processor is gone.
#include "processor/PluginProcessor.h"

#include "material/Chopper.h"
#include "material/SoundFile.h"
#include "processor/GrooveImport.h"
#include "recorder/GuldExport.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // Own output or ring, in turns, for every instance in the process when the ghost's source is "BÅDA".
    std::atomic<uint32_t> ghostTurns { 0 };

    constexpr int64_t radioBars[] { 4, 8, 16, 32 };
} // namespace

int FlisProcessor::librarySize() const
{
    const std::lock_guard guard (libraryLock);
    return libraryPaths.size();
}

void FlisProcessor::clearLibrary()
{
    const std::lock_guard guard (libraryLock);
    libraryPaths.clear();
}

void FlisProcessor::newChips()
{
    juce::File file;
    {
        const std::lock_guard guard (libraryLock);
        if (! libraryPaths.isEmpty())
            file = juce::File (libraryPaths[random.nextInt (libraryPaths.size())]);
    }
    if (file == juce::File())
        restoreFactory();
    else
        queueLibraryLoad (file);
}

juce::StringArray FlisProcessor::library() const
{
    const std::lock_guard guard (libraryLock);
    return libraryPaths;
}

void FlisProcessor::setLibrary (const juce::StringArray& paths)
{
    const std::lock_guard guard (libraryLock);
    libraryPaths = paths;
}

void FlisProcessor::addToLibrary (const juce::StringArray& paths)
{
    juce::StringArray found;
    for (const auto& path : paths)
    {
        if (hasControlCharacters (path))
            continue; // the saved state would read it back as several paths
        const juce::File entry (path);
        if (isFolder (entry))
        {
            for (const auto& file : soundFilesIn (entry))
                found.add (file.getFullPathName());
        }
        else if (entry.existsAsFile() && isSoundFile (entry))
            found.add (entry.getFullPathName());
    }

    const std::lock_guard guard (libraryLock);
    for (const auto& path : found)
        libraryPaths.addIfNotAlreadyThere (path);
}

void FlisProcessor::importGroove (const juce::File& file)
{
    pool.addJob ([this, token = std::weak_ptr<int> (alive), file] {
        if (token.lock() == nullptr)
            return;
        if (const auto groove = hearGroove (file))
            juce::MessageManager::callAsync ([this, token, values = *groove] {
                if (token.lock() != nullptr)
                    takeGroove (values);
            });
    });
}

std::optional<std::array<float, CustomGrooveBuffer::kValues>> FlisProcessor::hearGroove (const juce::File& file)
{
    const auto sound = readSoundFile (file, 60.0);
    if (! sound)
        return std::nullopt;
    std::vector<float> mono (sound->left.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (sound->left[i] + sound->right[i]);
    return analyseGroove (mono.data(), static_cast<int> (mono.size()), sound->sampleRate);
}

void FlisProcessor::takeGroove (const std::array<float, CustomGrooveBuffer::kValues>& values)
{
    setCustomGroove (values);
    if (auto* dna = parameters.getParameter ("dna"))
        dna->setValueNotifyingHost (dna->convertTo0to1 (static_cast<float> (gj::kCustomGroove)));
}

void FlisProcessor::waitForJobs()
{
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep (1);
}

void FlisProcessor::timerTick()
{
    const uint32_t time = now();
    banks.prune (time, engine.audioMicros.load());

    // While stopped neither the radio nor the ghost runs.
    if (! engine.playingFlag.load())
        return;

    if (parameter ("radio") > 0.5f && ! library().isEmpty() && loads.load() == 0)
    {
        const int64_t current = engine.currentBar.load();
        if (lastRadioBar < 0 || lastRadioBar > current)
            lastRadioBar = current;
        const auto interval = radioBars[std::clamp (static_cast<int> (parameter ("radiotakt")), 0, 3)];
        if (current - lastRadioBar >= interval)
        {
            lastRadioBar = current;
            juce::File file;
            {
                const std::lock_guard guard (libraryLock);
                if (! libraryPaths.isEmpty())
                    file = juce::File (libraryPaths[random.nextInt (libraryPaths.size())]);
            }
            if (file != juce::File())
                queueLibraryLoad (file);
        }
    }

    // Only after new audio: a host that stopped calling the plug-in mid-play leaves the flag set, and a capture
    // every 8 s would pile up banks that are freed only as audio runs.
    const int64_t audio = engine.audioMicros.load();
    if (static_cast<uint32_t> (time - lastGhostTime) > 8000 && audio != lastGhostAudio)
    {
        lastGhostTime = time;
        lastGhostAudio = audio;
        queueGhostCapture();
    }
}

void FlisProcessor::queueLibraryLoad (const juce::File& file)
{
    ++loads;
    pool.addJob ([this, token = std::weak_ptr<int> (alive), file] {
        if (token.lock() == nullptr)
            return;
        loadLibraryFile (file);
        --loads;
    });
}

void FlisProcessor::queueGhostCapture()
{
    pool.addJob ([this, token = std::weak_ptr<int> (alive)] {
        if (token.lock() != nullptr)
            captureGhosts();
    });
}

void FlisProcessor::queueKolvenLoad()
{
    pool.addJob ([this, token = std::weak_ptr<int> (alive)] {
        if (token.lock() != nullptr)
            loadKolven();
    });
}

void FlisProcessor::loadLibraryFile (const juce::File& file)
{
    const auto sound = readSoundFile (file, 240.0, SoundRate::chopper);
    if (! sound || sound->sourceFrames < 256)
        return;

    const uint32_t seed = pathHash (file.getFullPathName());
    const auto slices = chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate,
                              120, seed, -1);
    if (slices.empty())
        return;

    const auto current = banks.current();
    auto bank = current != nullptr ? deriveBank (*current) : std::make_shared<Bank>();
    mergeBatch (*bank, slices, seed ^ now());
    installBank (std::move (bank));
}

void FlisProcessor::captureGhosts()
{
    const int source = static_cast<int> (parameter ("spokekalla"));
    bool fromRing = source == 1;
    if (source == 2)
        fromRing = ghostTurns.fetch_add (1) % 2 == 0;

    std::vector<float> left, right;
    if (fromRing && kretsen != nullptr)
    {
        const int channel = std::clamp (static_cast<int> (std::round (parameter ("kretskanal"))), 1, 4);
        if (kretsen->read (channel, gj::Kretsen::nowMs(), left, right))
        {
            installGhosts (left.data(), right.data(), static_cast<int> (left.size()), 48000.0);
            return;
        }
    }

    // Own output: the recorder's last 30 seconds.
    const auto& guld = engine.guld;
    // Read once: a resize in between empties the ring, so the copy then finds nothing at the old rate.
    const double rate = guld.sampleRate.load();
    const uint64_t w = guld.writePosition.load();
    const auto span = static_cast<uint64_t> (rate * 30.0);
    const auto frames = guld.copyOut (w > span ? w - span : 0, w, left, right);
    installGhosts (left.data(), right.data(), static_cast<int> (frames), rate);
}

void FlisProcessor::loadKolven()
{
    // The sibling's last saved sound: the newest sound file in its export folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Brusverk").getChildFile ("KOLVEN GULD");
    juce::File newest;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isSoundFile (entry.getFile()) && (newest == juce::File() || entry.getModificationTime() > newest.getLastModificationTime()))
            newest = entry.getFile();
    if (newest == juce::File())
        return;

    auto sound = readSoundFile (newest, 240.0, SoundRate::chopper);
    // The ghosts' shortest length counts frames at the file's rate: a file too short at 48 kHz alone is read again
    // at its own, which is little.
    if (sound && sound->frames() < 4096 && sound->sourceFrames >= 4096)
        sound = readSoundFile (newest);
    if (sound)
        installGhosts (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate);
}

void FlisProcessor::installGhosts (const float* left, const float* right, int frames, double sampleRate)
{
    if (frames < 4096)
        return;
    auto slices = chop (left, right, frames, sampleRate, 48, now(), kGhostDrawer);
    if (slices.empty())
        return;

    const auto current = banks.current();
    auto bank = current != nullptr ? deriveBank (*current) : std::make_shared<Bank>();
    replaceGhosts (*bank, Drawer (slices.begin(), slices.end()));
    installBank (std::move (bank));
}

} // namespace fl
