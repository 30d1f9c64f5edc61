/*
 * Checks the shelf that publishes its newest bank through the shared atomic pointer and keeps
 * replaced banks until prune lets them go. Each case watches a replaced bank only through a weak
 * pointer, so expired() shows whether the shelf still holds it. A bank goes only once both the
 * millisecond clock and the audio clock have passed five seconds since it was replaced.
 */
#include "material/BankShelf.h"

#include <gtest/gtest.h>

namespace
{

struct Shelf : ::testing::Test
{
    std::atomic<const fl::Bank*> published { nullptr };
    fl::BankShelf shelf { published };

    // Installs a new bank and returns a weak reference to the one it replaced.
    std::weak_ptr<const fl::Bank> replace (uint32_t nowMs, int64_t audioMicros)
    {
        // Taken before install, so it names the bank about to be retired, and being weak it does
        // not keep that bank alive.
        std::weak_ptr<const fl::Bank> old = shelf.current();
        shelf.install (std::make_shared<fl::Bank>(), nowMs, audioMicros);
        return old;
    }
};

TEST_F (Shelf, InstallPublishesTheBankAndRetiresThePrevious)
{
    shelf.install (std::make_shared<fl::Bank>(), 100, 0);
    EXPECT_EQ (published.load(), shelf.current().get());
    EXPECT_EQ (shelf.retiredCount(), 0u) << "nothing to retire the first time";

    const auto old = replace (200, 0);
    EXPECT_EQ (published.load(), shelf.current().get());
    EXPECT_EQ (shelf.retiredCount(), 1u);
    // The shelf still holds the retired bank, so the weak reference stays live.
    EXPECT_FALSE (old.expired());
}

TEST_F (Shelf, ARetiredBankLivesFiveSecondsOfClockAndOfAudio)
{
    struct Case
    {
        uint32_t laterMs;
        int64_t audioMicros;
        bool released;
    };
    const Case cases[] {
        { 5000, 9'000'000, false }, // not more than 5000 ms yet
        { 5001, 9'000'000, true },
        { 60000, 1'000'000, false }, // the host stopped calling the processor: its voices may still hold slices
        { 60000, 5'000'000, true },
    };
    for (const auto& c : cases)
    {
        shelf.install (std::make_shared<fl::Bank>(), 1000, 0);
        const auto old = replace (2000, 0);
        shelf.prune (2000 + c.laterMs, c.audioMicros);
        EXPECT_EQ (old.expired(), c.released) << c.laterMs << " ms, " << c.audioMicros << " us of audio";
        // Far later on both clocks, so this case's retired bank is gone before the next case
        // installs again.
        shelf.prune (0xFFFF0000u, 1'000'000'000); // clear for the next case
    }
}

TEST_F (Shelf, TheMillisecondCounterMayWrap)
{
    shelf.install (std::make_shared<fl::Bank>(), 0, 0);
    const auto old = replace (0xFFFFF000u, 0);
    // The unsigned difference from 0xFFFFF000 to 0x800 is 0x1000 + 0x800 = 6144 ms, past five
    // seconds despite the wrap.
    shelf.prune (0x00000800u, 10'000'000); // 6144 ms later
    EXPECT_TRUE (old.expired());
}

TEST_F (Shelf, PruningKeepsYoungerBanksInOrder)
{
    shelf.install (std::make_shared<fl::Bank>(), 0, 0);
    const auto first = replace (1000, 0);
    const auto second = replace (4000, 3'000'000);
    // The first bank has aged 6000 ms and 9 s of audio and goes; the second has aged only 3000 ms
    // and 6 s, so it stays.
    shelf.prune (7000, 9'000'000);
    EXPECT_TRUE (first.expired());
    EXPECT_FALSE (second.expired());
    EXPECT_EQ (shelf.retiredCount(), 1u);
}

} // namespace
