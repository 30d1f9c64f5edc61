// Commands from the message thread to the engine: a 256-slot ring with one reader, the audio thread, which reads
// at the start of every chunk without locking. Writers serialise among themselves with an outside spin lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace fl
{

struct Command
{
    enum Kind : int32_t
    {
        next = 0,      // a new variant of lanes 1..7 from `seed`
        nextLane = 1,  // a new variant of `lane` from `seed`
        back = 2,      // the previous history entry
        mark = 3,      // store the Roll in bookmark `slot`
        recall = 4,    // restore bookmark `slot`
        loadState = 5, // apply the staged state
    };

    int32_t kind = next;
    int32_t lane = 0;
    uint32_t seed = 0;
    int32_t slot = 0;
};

class CommandRing
{
public:
    static constexpr int32_t kSlots = 256;

    // Writer side (callers hold the writers' lock). False when the ring is full: the command is dropped.
    bool push (const Command& command) noexcept
    {
        const int32_t w = writeIndex.load (std::memory_order_relaxed);
        const int32_t r = readIndex.load (std::memory_order_acquire);
        if ((w + 1) % kSlots == r)
            return false;
        slots[static_cast<size_t> (w)] = command;
        writeIndex.store ((w + 1) % kSlots, std::memory_order_release);
        return true;
    }

    // Reader side (the audio thread): applies every ready command in order, then frees their slots.
    template <typename Apply>
    void drain (Apply&& apply) noexcept
    {
        const int32_t w = writeIndex.load (std::memory_order_acquire);
        int32_t r = readIndex.load (std::memory_order_relaxed);
        if (r == w)
            return;
        for (; r != w; r = (r + 1) % kSlots)
            apply (slots[static_cast<size_t> (r)]);
        readIndex.exchange (r, std::memory_order_acq_rel);
    }

private:
    std::array<Command, kSlots> slots {};
    std::atomic<int32_t> readIndex { 0 };
    std::atomic<int32_t> writeIndex { 0 };
};

} // namespace fl
