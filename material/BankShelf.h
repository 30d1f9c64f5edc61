// Where the current bank lives, and the banks it replaced until nothing can still be playing from them.
// Any thread but the audio thread; the audio thread reads the engine's bank pointer instead.
#pragma once

#include "material/Bank.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace fl
{

class BankShelf
{
public:
    static constexpr uint32_t kGraceMs = 5000;
    static constexpr int64_t kGraceAudioMicros = 5'000'000;

    // `published` is the pointer the audio thread reads; it changes only under the shelf's lock.
    explicit BankShelf (std::atomic<const Bank*>& published) noexcept : engineBank (published) {}

    // Makes the bank current and retires the previous one. nowMs is the millisecond counter; audioMicros is how
    // much audio the engine has rendered in all.
    void install (std::shared_ptr<const Bank> bank, uint32_t nowMs, int64_t audioMicros);

    // Releases retired banks that are more than 5 s old and behind which the engine has rendered at least 5 s
    // of audio: a host that stops calling the processor leaves voices pointing into the old bank until it resumes.
    void prune (uint32_t nowMs, int64_t audioMicros);

    std::shared_ptr<const Bank> current() const;
    size_t retiredCount() const;

private:
    struct Retired
    {
        std::shared_ptr<const Bank> bank;
        uint32_t atMs;
        int64_t atAudioMicros;
    };

    std::atomic<const Bank*>& engineBank;
    mutable std::mutex lock;
    std::shared_ptr<const Bank> bank;
    std::vector<Retired> retired;
};

} // namespace fl
