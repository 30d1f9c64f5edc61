// The background work behind the material: chopping library files into the drawers (the radio, the drawers'
// dice), capturing ghosts from the own recording or the shared ring, taking the sibling's last saved sound, and
// hearing a groove in a drum loop. Jobs run one at a time on one worker thread; each builds a bank from the
// current one and installs it on the shelf. Nothing here touches the engine's own state.
#pragma once

#include "engine/Groove.h"
#include "material/BankShelf.h"
#include "material/Kretsen.h"
#include "material/Library.h"
#include "recorder/GuldRecorder.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace fl
{

class Jobs
{
public:
    using Groove = std::array<float, CustomGrooveBuffer::kValues>;

    // The raw parameter values the jobs read as they run; a null pointer reads as 0.
    struct Settings
    {
        const std::atomic<float>* radio = nullptr;       // on above 0.5
        const std::atomic<float>* radioBars = nullptr;   // 0..3: every 4, 8, 16 or 32 bars
        const std::atomic<float>* ghostSource = nullptr; // 0 the own output, 1 the ring, 2 both in turns
        const std::atomic<float>* ringChannel = nullptr; // the ring's channel 1..4
    };

    // What the jobs work with. Every piece outlives the jobs.
    struct Parts
    {
        BankShelf& banks;
        const std::atomic<int64_t>& audioMicros; // audio rendered in all, which retires replaced banks
        const std::atomic<bool>& playing;        // the host's transport
        const std::atomic<int64_t>& bar;         // the bar playing now
        const gj::GuldRecorder& recorder;
        const gj::Kretsen* ring; // none when the ring file could not be opened
        Library& library;
        juce::Random& random; // the draws for library files share one sequence with the session
        Settings settings;
    };

    explicit Jobs (const Parts& parts);

    // Jobs not yet started are dropped; a running one is waited for, and one that outlasts the wait does nothing
    // more once it looks up.
    ~Jobs();

    // The millisecond clock of the timer and the jobs: the framework's counter, unless an offline renderer
    // substitutes rendered time. Before anything runs.
    void setClock (std::function<uint32_t()> clock) { now = std::move (clock); }

    // Makes a bank current for the engine; the replaced one is kept until nothing can be playing from it. Any
    // thread but the audio thread.
    void install (std::shared_ptr<const Bank> bank);
    int installs() const noexcept { return installCount.load(); }

    // "FABRIK": fresh factory material in drawers 0..4, the ghosts kept; the library is not touched.
    void restoreFactory();

    // The drawers' dice: chop one file drawn from the library, or compute new factory material when it is empty.
    void newChips();

    // The timer's work: retire old banks and, while the host plays, run the radio and the ghost.
    void tick();

    void queueLibraryLoad (const juce::File& file);
    void queueGhostCapture();
    void queueKolvenLoad();
    int loadsInFlight() const noexcept { return loads.load(); }

    // Hears a drum loop's groove on the worker and hands it to `take` on the message thread; a file without a
    // usable loop hands nothing.
    void importGroove (const juce::File& file, std::function<void (const Groove&)> take);

    // The hearing itself, on any thread but the audio thread.
    static std::optional<Groove> hearGroove (const juce::File& file);

    // Blocks until the worker has finished every queued job (tests).
    void waitForJobs();

    // Offline rendering: the bank a job makes is held and lands `kHeldMs` after the job was queued (on the clock),
    // so that it arrives at the same rendered time however fast the worker is. Before any job is queued.
    void holdResults() { holding = true; }
    static constexpr uint32_t kHeldMs = 8000; // a ghost capture's interval

    // Lands, in the order the jobs were queued, what the jobs queued at least `kHeldMs` ago made, waiting for those
    // not done yet. On the thread that queues the jobs, before the timer's work.
    void landDue();

private:
    // What a finished job does to the shelf: on the worker as soon as the job is done, or later by `landDue`. It
    // derives from the bank current when it runs, so that jobs landing in turn build on each other.
    using Landing = std::function<void()>;
    struct Held;

    // Where a ghost capture takes its sound from, fixed when it is queued.
    struct GhostSource
    {
        int ringChannel = 0; // 1..4: the ring first, at `ringMs`; 0: the own output only
        int64_t ringMs = 0;  // the ring's clock when queued
        double rate = 0.0;   // the own output: the recorder's rate and frames [from, to)
        uint64_t from = 0, to = 0;
    };

    void run (std::function<Landing()> work);
    Landing loadLibraryFile (const juce::File& file, uint32_t queuedAt);
    Landing captureGhosts (const GhostSource& source, uint32_t queuedAt);
    Landing loadKolven (uint32_t queuedAt);
    Landing ghostsFrom (const float* left, const float* right, int frames, double sampleRate, uint32_t seed);
    template <typename Change>
    void changeBank (Change&& change);

    Parts parts;
    std::function<uint32_t()> now = [] { return juce::Time::getMillisecondCounter(); };
    std::atomic<int> loads { 0 }; // library loads queued and not landed yet
    std::atomic<int> installCount { 0 };
    int64_t lastRadioBar = -1;
    uint32_t lastGhostTime = 0;
    int64_t lastGhostAudio = -1;                            // rendered audio at the last ghost capture
    std::shared_ptr<int> alive = std::make_shared<int> (0); // jobs and their callbacks hold it weakly
    bool holding = false;
    std::deque<std::shared_ptr<Held>> held; // queued jobs whose results have not landed, oldest first

    // Last, so that it goes first.
    juce::ThreadPool pool { 1 }; // its one thread is named "Pool"
};

} // namespace fl
