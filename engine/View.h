// What the editor shows, published by the engine at the end of every chunk through a sequence counter: the
// writer never waits, a reader retries when it saw the counter odd or changed.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fl
{

struct View
{
    std::array<Pattern, kLanes> patterns {}; // each lane's live pattern
    std::array<float, kLanes> stepPos {};    // play position in the pattern, in steps, at the chunk start
    std::array<float, kLanes> meter {};
    std::array<float, kLanes> laneGain {}; // the Arc's lane gain 0..1
    std::array<float, kLanes> flash {};    // 1 when the lane fired, decaying
    float arc = 1.0f;
    float position = 0.0f; // steps since beat 0 at the chunk start
    int64_t bar = 0;
    int32_t historyCount = 0;
    std::array<int32_t, 6> drawerSize {};
    bool playing = false;
};

static_assert (std::is_trivially_copyable_v<View>);

// The hand-over. Storage is atomic words, so a reader racing the writer reads stale or mixed words, never torn
// values it trusts: the counter tells it to try again.
class ViewPublisher
{
public:
    // Audio thread.
    void publish (const View& view) noexcept
    {
        Words words {};
        std::memcpy (words.data(), &view, sizeof (View));
        const uint32_t s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        // Release stores: a reader that sees any new word also sees the odd counter. (No fences: the thread
        // sanitizer does not model them.)
        for (size_t i = 0; i < words.size(); ++i)
            storage[i].store (words[i], std::memory_order_release);
        sequence.store (s + 2, std::memory_order_release);
    }

    // Any other thread: up to four attempts; false when all of them met a write in progress.
    bool read (View& out) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const uint32_t before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            Words words;
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = storage[i].load (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (static_cast<void*> (&out), words.data(), sizeof (View));
                return true;
            }
        }
        return false;
    }

private:
    using Words = std::array<uint64_t, (sizeof (View) + 7) / 8>;
    std::array<std::atomic<uint64_t>, (sizeof (View) + 7) / 8> storage {};
    std::atomic<uint32_t> sequence { 0 };
};

} // namespace fl
