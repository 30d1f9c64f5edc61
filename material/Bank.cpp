// Drawer names and the operations that make a new bank from the current one: derive, merge, ghosts.
#include "material/Bank.h"

#include "patterns/Random.h"

#include <algorithm>
#include <array>
#include <utility>

namespace gj
{

const char* boxName (int index) noexcept
{
    constexpr std::array<const char*, 5> names { "KLICK", "TICK", "RÖST", "TON", "BRUS" };
    if (index >= 0 && index < 5)
        return names[static_cast<size_t> (index)];
    return index == 5 ? "SPÖKE" : "";
}

} // namespace gj

namespace fl
{

namespace
{
    // A factory drawer gives way only to a batch that can fill it on its own.
    constexpr size_t kFactoryYield = 6;
} // namespace

void sortBox (Drawer& drawer)
{
    std::stable_sort (drawer.begin(), drawer.end(),
                      [] (const FlisPtr& a, const FlisPtr& b) { return a->brightness < b->brightness; });
}

std::shared_ptr<Bank> deriveBank (const Bank& current)
{
    auto bank = std::make_shared<Bank>();
    bank->drawers = current.drawers;
    bank->fromFactory = current.fromFactory;
    bank->generation = current.generation + 1;
    return bank;
}

void mergeBatch (Bank& bank, const std::vector<FlisPtr>& batch, uint32_t seed)
{
    gj::Rng rng (seed);

    for (int d = 0; d < kGhostDrawer; ++d)
    {
        auto& drawer = bank.drawers[static_cast<size_t> (d)];
        auto& factory = bank.fromFactory[static_cast<size_t> (d)];

        const auto arriving = static_cast<size_t> (
            std::count_if (batch.begin(), batch.end(), [d] (const FlisPtr& s) { return s->drawer == d; }));
        if (factory && arriving >= kFactoryYield)
        {
            drawer.clear();
            factory = false;
        }

        // A quarter of what the drawer held is refreshed first, so a full drawer still changes.
        auto budget = drawer.size() / 4;

        for (const auto& slice : batch)
        {
            if (slice->drawer != d)
                continue;

            const auto n = static_cast<uint32_t> (drawer.size());
            if (budget > 0 && n > 0)
            {
                const uint32_t i = n >= 2 ? rng.below (n) : 0u;
                drawer[i] = slice;
                --budget;
            }
            else if (n < static_cast<uint32_t> (kMaxDrawerSize))
            {
                drawer.push_back (slice);
            }
            else
            {
                drawer[rng.below (n)] = slice;
            }
        }

        sortBox (drawer);
    }
}

void replaceGhosts (Bank& bank, Drawer ghosts)
{
    auto& drawer = bank.drawers[static_cast<size_t> (kGhostDrawer)];
    drawer = std::move (ghosts);
    sortBox (drawer);
}

void keepGhosts (Bank& fresh, const Bank* current)
{
    if (current != nullptr && current != &fresh)
        fresh.drawers[static_cast<size_t> (kGhostDrawer)] = current->drawers[static_cast<size_t> (kGhostDrawer)];
}

} // namespace fl
