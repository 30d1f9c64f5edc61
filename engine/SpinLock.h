// A spin lock for short critical sections between threads; the audio thread only ever try_locks one.
#pragma once

#include <atomic>
#include <thread>

namespace fl
{

class SpinLock
{
public:
    void lock() noexcept
    {
        while (flag.test_and_set (std::memory_order_acquire))
            std::this_thread::yield();
    }

    bool try_lock() noexcept { return ! flag.test_and_set (std::memory_order_acquire); }

    void unlock() noexcept { flag.clear (std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

} // namespace fl
