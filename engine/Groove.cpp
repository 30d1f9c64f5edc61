/*
 * Holds the seven built-in groove rows with their display names, and hands a custom row from the
 * message thread to the audio thread. dnaTable and dnaName look a row up by index and fall back to
 * row 0 outside 0..6; dnaName answers 7 with the custom name first. CustomGrooveBuffer keeps two
 * slots of 48 atomics: publish fills the slot that is not current and then switches the index with
 * release order, and read acquires the index and unpacks that slot into timing, velocity and
 * ghost. grooveFor chooses between the custom row and a built-in row.
 */
#include "engine/Groove.h"

namespace gj
{

namespace
{
    // Pairs a display name with its row, so both lookups share one index.
    struct Named
    {
        const char* name;
        GrooveRow row;
    };

    // Seven entries, one per built-in index 0..6; each row gives timing, velocity and ghost for
    // the 16 sixteenths, in the order GrooveRow declares them.
    constexpr std::array<Named, kBuiltInGrooves> table { {
        { "909 RAK",
          { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            { 1, 0.62f, 0.78f, 0.6f, 0.95f, 0.62f, 0.78f, 0.6f, 1, 0.62f, 0.78f, 0.6f, 0.95f, 0.62f, 0.78f, 0.6f },
            { 0, 0.02f, 0.02f, 0.03f, 0, 0.02f, 0.02f, 0.03f, 0, 0.02f, 0.02f, 0.03f, 0, 0.02f, 0.02f, 0.05f } } },
        { "909 SHUFFLE",
          { { 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f },
            { 1, 0.55f, 0.85f, 0.58f, 0.95f, 0.55f, 0.85f, 0.6f, 1, 0.55f, 0.85f, 0.58f, 0.95f, 0.55f, 0.85f, 0.62f },
            { 0, 0.05f, 0.02f, 0.06f, 0, 0.05f, 0.02f, 0.06f, 0, 0.05f, 0.02f, 0.06f, 0, 0.05f, 0.02f, 0.08f } } },
        { "SLAPP SAMPLER",
          { { 0, 0.12f, 0.01f, 0.14f, -0.01f, 0.12f, 0.02f, 0.13f, 0, 0.11f, 0.01f, 0.14f, -0.01f, 0.13f, 0.02f, 0.12f },
            { 1, 0.5f, 0.82f, 0.56f, 0.92f, 0.52f, 0.8f, 0.58f, 0.98f, 0.5f, 0.84f, 0.55f, 0.9f, 0.53f, 0.8f, 0.6f },
            { 0, 0.08f, 0.03f, 0.09f, 0, 0.08f, 0.03f, 0.09f, 0, 0.08f, 0.03f, 0.09f, 0, 0.08f, 0.03f, 0.12f } } },
        { "BERUSAD GUNG",
          { { 0, 0.22f, 0.04f, 0.18f, -0.02f, 0.24f, 0.06f, 0.14f, 0, 0.2f, 0.02f, 0.26f, -0.03f, 0.18f, 0.08f, 0.12f },
            { 1, 0.45f, 0.72f, 0.5f, 0.88f, 0.48f, 0.7f, 0.55f, 0.96f, 0.44f, 0.74f, 0.5f, 0.86f, 0.47f, 0.68f, 0.58f },
            { 0, 0.12f, 0.05f, 0.14f, 0, 0.12f, 0.06f, 0.12f, 0, 0.13f, 0.05f, 0.14f, 0, 0.12f, 0.06f, 0.16f } } },
        { "MIKROHUS",
          { { 0, 0.08f, -0.03f, 0.1f, 0, 0.07f, -0.02f, 0.11f, 0, 0.08f, -0.03f, 0.1f, 0, 0.07f, -0.02f, 0.12f },
            { 1, 0.58f, 0.74f, 0.62f, 0.94f, 0.6f, 0.72f, 0.64f, 1, 0.58f, 0.74f, 0.62f, 0.94f, 0.6f, 0.72f, 0.66f },
            { 0, 0.1f, 0.04f, 0.1f, 0, 0.1f, 0.04f, 0.1f, 0, 0.1f, 0.04f, 0.1f, 0, 0.1f, 0.04f, 0.12f } } },
        { "ROMINIMAL",
          { { 0, 0.06f, -0.05f, 0.1f, 0, 0.05f, -0.06f, 0.12f, 0, 0.06f, -0.04f, 0.09f, 0, 0.05f, -0.06f, 0.13f },
            { 1, 0.52f, 0.66f, 0.58f, 0.9f, 0.54f, 0.64f, 0.6f, 0.97f, 0.52f, 0.66f, 0.58f, 0.9f, 0.54f, 0.64f, 0.62f },
            { 0, 0.09f, 0.06f, 0.08f, 0, 0.09f, 0.06f, 0.08f, 0, 0.09f, 0.06f, 0.08f, 0, 0.09f, 0.06f, 0.1f } } },
        { "DETROIT",
          { { 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f },
            { 0.9f, 0.55f, 0.7f, 0.6f, 1, 0.55f, 0.7f, 0.62f, 0.9f, 0.55f, 0.7f, 0.6f, 1, 0.55f, 0.72f, 0.64f },
            { 0, 0.04f, 0.02f, 0.05f, 0, 0.04f, 0.02f, 0.05f, 0, 0.04f, 0.02f, 0.05f, 0, 0.04f, 0.02f, 0.06f } } },
    } };
} // namespace

const GrooveRow& dnaTable (int row) noexcept
{
    // Anything outside 0..6, kCustomGroove included, falls back to row 0; the custom row is
    // reached only through grooveFor.
    return table[static_cast<size_t> (row >= 0 && row < kBuiltInGrooves ? row : 0)].row;
}

const char* dnaName (int row) noexcept
{
    // 7 is checked before the table lookup because the table has no entry for it.
    if (row == kCustomGroove)
        return "EGEN";
    return table[static_cast<size_t> (row >= 0 && row < kBuiltInGrooves ? row : 0)].name;
}

} // namespace gj

namespace fl
{

void CustomGrooveBuffer::publish (const std::array<float, kValues>& values) noexcept
{
    // Writes into the slot the reader is not pointed at; the release store of the index makes all
    // 48 relaxed stores visible to a reader that acquires the new index.
    const int next = 1 - current.load (std::memory_order_relaxed);
    auto& slot = slots[static_cast<size_t> (next)];
    for (size_t i = 0; i < values.size(); ++i)
        slot[i].store (values[i], std::memory_order_relaxed);
    current.store (next, std::memory_order_release);
}

gj::GrooveRow CustomGrooveBuffer::read() const noexcept
{
    // The acquire load pairs with the release store in publish, so the values read belong to a
    // finished publish.
    const auto& slot = slots[static_cast<size_t> (current.load (std::memory_order_acquire))];
    gj::GrooveRow row;
    // Unpacks the flat 48 values: entries i, 16 + i and 32 + i are the timing, velocity and ghost
    // of step i.
    for (size_t i = 0; i < 16; ++i)
    {
        row.timing[i] = slot[i].load (std::memory_order_relaxed);
        row.velocity[i] = slot[16 + i].load (std::memory_order_relaxed);
        row.ghost[i] = slot[32 + i].load (std::memory_order_relaxed);
    }
    return row;
}

gj::GrooveRow grooveFor (int dna, const CustomGrooveBuffer& custom) noexcept
{
    // Returns a copy in both cases, so a chunk keeps one row even if the custom groove is
    // published again meanwhile.
    return dna == gj::kCustomGroove ? custom.read() : gj::dnaTable (dna);
}

} // namespace fl
