#include "material/Jobs.h"

#include "material/Chopper.h"
#include "material/Factory.h"
#include "material/SoundFile.h"
#include "processor/GrooveImport.h"
#include "recorder/GuldExport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // Own output or ring, in turns, for every instance in the process when the ghost's source is "BÅDA".
    std::atomic<uint32_t> ghostTurns { 0 };

    constexpr int64_t radioBars[] { 4, 8, 16, 32 };

    float read (const std::atomic<float>* value) { return value != nullptr ? value->load() : 0.0f; }
} // namespace

Jobs::Jobs (const Parts& p) : parts (p) {}

Jobs::~Jobs()
{
    alive.reset();                   // jobs that start from now on return at once
    pool.removeAllJobs (true, 4000); // a running one is asked to stop and waited for
}

void Jobs::install (std::shared_ptr<const Bank> bank)
{
    parts.banks.install (std::move (bank), now(), parts.audioMicros.load());
    ++installCount;
}

template <typename Change>
void Jobs::changeBank (Change&& change)
{
    const auto current = parts.banks.current();
    auto bank = current != nullptr ? deriveBank (*current) : std::make_shared<Bank>();
    change (*bank);
    install (std::move (bank));
}

void Jobs::restoreFactory()
{
    auto fresh = factory::build();
    const auto current = parts.banks.current();
    keepGhosts (*fresh, current.get());
    install (std::move (fresh));
}

void Jobs::newChips()
{
    if (const auto file = parts.library.pick (parts.random); file != juce::File())
        queueLibraryLoad (file);
    else
        restoreFactory();
}

void Jobs::tick()
{
    const uint32_t time = now();
    parts.banks.prune (time, parts.audioMicros.load());

    // While stopped neither the radio nor the ghost runs.
    if (! parts.playing.load())
        return;

    const auto& settings = parts.settings;
    if (read (settings.radio) > 0.5f && ! parts.library.empty() && loads.load() == 0)
    {
        const int64_t current = parts.bar.load();
        if (lastRadioBar < 0 || lastRadioBar > current)
            lastRadioBar = current;
        const auto interval = radioBars[std::clamp (static_cast<int> (read (settings.radioBars)), 0, 3)];
        if (current - lastRadioBar >= interval)
        {
            lastRadioBar = current;
            if (const auto file = parts.library.pick (parts.random); file != juce::File())
                queueLibraryLoad (file);
        }
    }

    // Only after new audio: a host that stopped calling the plug-in mid-play leaves the flag set, and a capture
    // every 8 s would pile up banks that are freed only as audio runs.
    const int64_t audio = parts.audioMicros.load();
    if (static_cast<uint32_t> (time - lastGhostTime) > 8000 && audio != lastGhostAudio)
    {
        lastGhostTime = time;
        lastGhostAudio = audio;
        queueGhostCapture();
    }
}

struct Jobs::Held
{
    explicit Held (uint32_t at) : queuedAt (at) {}

    const uint32_t queuedAt;
    Landing landing; // set by the worker before `done`
    juce::WaitableEvent done;
};

void Jobs::run (std::function<Landing()> work)
{
    if (! holding)
    {
        pool.addJob ([token = std::weak_ptr<int> (alive), work = std::move (work)] {
            if (token.lock() == nullptr)
                return;
            if (const auto landing = work())
                landing();
        });
        return;
    }

    auto slot = std::make_shared<Held> (now());
    held.push_back (slot);
    pool.addJob ([token = std::weak_ptr<int> (alive), slot, work = std::move (work)] {
        if (token.lock() != nullptr)
            slot->landing = work();
        slot->done.signal();
    });
}

void Jobs::landDue()
{
    const uint32_t time = now();
    while (! held.empty() && static_cast<uint32_t> (time - held.front()->queuedAt) >= kHeldMs)
    {
        const auto slot = std::move (held.front());
        held.pop_front();
        slot->done.wait();
        if (slot->landing)
            slot->landing();
    }
}

void Jobs::queueLibraryLoad (const juce::File& file)
{
    ++loads; // until the bank lands: the radio waits for it
    run ([this, file, queuedAt = now()] {
        return Landing ([this, landing = loadLibraryFile (file, queuedAt)] {
            if (landing)
                landing();
            --loads;
        });
    });
}

void Jobs::queueGhostCapture()
{
    // The source and the stretch of sound are fixed now, so that a capture takes the same sound however long it
    // waits for the worker.
    GhostSource source;
    const int choice = static_cast<int> (read (parts.settings.ghostSource));
    bool fromRing = choice == 1;
    if (choice == 2)
        fromRing = ghostTurns.fetch_add (1) % 2 == 0;
    if (fromRing && parts.ring != nullptr)
    {
        source.ringChannel = std::clamp (static_cast<int> (std::round (read (parts.settings.ringChannel))), 1, 4);
        source.ringMs = gj::Kretsen::nowMs();
    }

    // The own output's last 30 seconds, also where the ring has nothing. The rate is read once: a resize in
    // between empties the recorder, so the copy then finds nothing at the old rate.
    const auto& guld = parts.recorder;
    source.rate = guld.sampleRate.load();
    source.to = guld.writePosition.load();
    const auto span = static_cast<uint64_t> (source.rate * 30.0);
    source.from = source.to > span ? source.to - span : 0;

    run ([this, source, queuedAt = now()] { return captureGhosts (source, queuedAt); });
}

void Jobs::queueKolvenLoad()
{
    run ([this, queuedAt = now()] { return loadKolven (queuedAt); });
}

void Jobs::importGroove (const juce::File& file, std::function<void (const Groove&)> take)
{
    pool.addJob ([token = std::weak_ptr<int> (alive), file, take = std::move (take)] {
        if (token.lock() == nullptr)
            return;
        if (const auto groove = hearGroove (file))
            juce::MessageManager::callAsync ([token, take, values = *groove] {
                if (token.lock() != nullptr)
                    take (values);
            });
    });
}

std::optional<Jobs::Groove> Jobs::hearGroove (const juce::File& file)
{
    const auto sound = readSoundFile (file, 60.0);
    if (! sound)
        return std::nullopt;
    std::vector<float> mono (sound->left.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (sound->left[i] + sound->right[i]);
    return analyseGroove (mono.data(), static_cast<int> (mono.size()), sound->sampleRate);
}

void Jobs::waitForJobs()
{
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep (1);
}

Jobs::Landing Jobs::loadLibraryFile (const juce::File& file, uint32_t queuedAt)
{
    const auto sound = readSoundFile (file, 240.0, SoundRate::chopper);
    if (! sound || sound->sourceFrames < 256)
        return {};

    const uint32_t seed = pathHash (file.getFullPathName());
    auto slices = chop (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate, 120,
                        seed, -1);
    if (slices.empty())
        return {};

    return [this, slices = std::move (slices), seed = seed ^ queuedAt] {
        changeBank ([&] (Bank& bank) { mergeBatch (bank, slices, seed); });
    };
}

Jobs::Landing Jobs::captureGhosts (const GhostSource& source, uint32_t queuedAt)
{
    std::vector<float> left, right;
    if (source.ringChannel > 0 && parts.ring->read (source.ringChannel, source.ringMs, left, right))
        return ghostsFrom (left.data(), right.data(), static_cast<int> (left.size()), gj::Kretsen::kSampleRate, queuedAt);

    const auto frames = parts.recorder.copyOut (source.from, source.to, left, right);
    return ghostsFrom (left.data(), right.data(), static_cast<int> (frames), source.rate, queuedAt);
}

Jobs::Landing Jobs::loadKolven (uint32_t queuedAt)
{
    // The sibling's last saved sound: the newest sound file in its export folder.
    juce::File newest;
    for (const auto& entry : juce::RangedDirectoryIterator (gj::guldFolderOf ("KOLVEN"), false, "*", juce::File::findFiles))
        if (isSoundFile (entry.getFile()) && (newest == juce::File() || entry.getModificationTime() > newest.getLastModificationTime()))
            newest = entry.getFile();
    if (newest == juce::File())
        return {};

    auto sound = readSoundFile (newest, 240.0, SoundRate::chopper);
    // The ghosts' shortest length counts frames at the file's rate: a file too short at 48 kHz alone is read again
    // at its own, which is little.
    if (sound && sound->frames() < 4096 && sound->sourceFrames >= 4096)
        sound = readSoundFile (newest);
    if (! sound)
        return {};
    return ghostsFrom (sound->left.data(), sound->right.data(), static_cast<int> (sound->frames()), sound->sampleRate, queuedAt);
}

Jobs::Landing Jobs::ghostsFrom (const float* left, const float* right, int frames, double sampleRate, uint32_t seed)
{
    if (frames < 4096)
        return {};
    auto slices = chop (left, right, frames, sampleRate, 48, seed, kGhostDrawer);
    if (slices.empty())
        return {};
    return [this, ghosts = std::move (slices)]() mutable {
        changeBank ([&] (Bank& bank) { replaceGhosts (bank, std::move (ghosts)); });
    };
}

} // namespace fl
