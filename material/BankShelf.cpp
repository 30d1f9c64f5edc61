/*
 * Keeps the current bank and the banks it replaced, each stamped with wall-clock and audio time,
 * all under one mutex; install retires the old bank, and prune releases it later.
 */
#include "material/BankShelf.h"

#include <algorithm>

namespace fl
{

void BankShelf::install (std::shared_ptr<const Bank> newBank, uint32_t nowMs, int64_t audioMicros)
{
    const std::lock_guard guard (lock);
    if (bank != nullptr)
        retired.push_back ({ bank, nowMs, audioMicros });
    bank = std::move (newBank);
    // Published after bank holds the new bank, so the shelf keeps alive the raw pointer the audio
    // thread reads.
    engineBank.store (bank.get(), std::memory_order_release);
}

void BankShelf::prune (uint32_t nowMs, int64_t audioMicros)
{
    std::vector<std::shared_ptr<const Bank>> released; // freed after the lock is let go
    const std::lock_guard guard (lock);
    std::erase_if (retired, [&] (Retired& r) {
        // Unsigned subtraction keeps the age right when the millisecond counter wraps around; both
        // limits must be passed.
        const bool old = static_cast<uint32_t> (nowMs - r.atMs) > kGraceMs && audioMicros - r.atAudioMicros >= kGraceAudioMicros;
        if (old)
            released.push_back (std::move (r.bank));
        return old;
    });
}

std::shared_ptr<const Bank> BankShelf::current() const
{
    const std::lock_guard guard (lock);
    return bank;
}

size_t BankShelf::retiredCount() const
{
    const std::lock_guard guard (lock);
    return retired.size();
}

} // namespace fl
