/*
 * Checks the factory presets returned by fl::presets(): how many there are, that the table is
 * built once, exact seeds and values for the first and last presets, and rules that hold by
 * position within each group of eight. A preset's values are an ordered list of id and value
 * pairs; the helper copies them into a map to look values up by id.
 */
#include "processor/Presets.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// Copied into a map for lookup by id; should an id appear twice, the map keeps its first value.
std::map<std::string, float> valuesOf (const fl::Preset& p) { return { p.values.begin(), p.values.end() }; }

TEST (Presets, CheckValues)
{
    const auto& all = fl::presets();
    ASSERT_EQ (all.size(), 64u);
    // The same address on a second call shows one table, built once and returned by reference.
    EXPECT_EQ (&all, &fl::presets()) << "built once";

    const uint32_t seeds[] { 0x3DDD5A07u, 0xBA109B04u, 0x024CAFD4u, 0xE3D34DE1u, 0xB5811602u, 0xB28A0CA4u, 0x6FE571D5u, 0x43D27907u };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (all[i].seed, seeds[i]) << i;

    const auto& first = all[0];
    EXPECT_EQ (first.category, "SNETT");
    EXPECT_EQ (first.name, "Fuktig Källare");
    // The first preset sets 45 parameters, not all of them.
    EXPECT_EQ (first.values.size(), 45u);
    auto v = valuesOf (first);
    EXPECT_NEAR (v["svang"], 0.93756f, 1e-5f);
    EXPECT_NEAR (v["glid"], 0.53474f, 1e-5f);
    EXPECT_NEAR (v["k_ton"], 49.682f, 1e-3f);
    EXPECT_NEAR (v["k_langd"], 0.30814f, 1e-5f);
    EXPECT_NEAR (v["k_klick"], 0.32250f, 1e-5f);
    EXPECT_NEAR (v["l0_tathet"], 0.48263f, 1e-5f);
    EXPECT_NEAR (v["l1_drift"], 0.17754f, 1e-5f);
    EXPECT_NEAR (v["l2_niva"], 0.52842f, 1e-5f);
    EXPECT_NEAR (v["l7_farg"], 0.046547f, 1e-6f);
    EXPECT_EQ (v["l0_niva"], 0.82f);
    EXPECT_EQ (v["l0_drift"], 0.0f);
    // The list keeps its own order, starting at "dna" and ending at "l7_farg", not sorted by id.
    EXPECT_EQ (first.values.front().first, "dna");
    EXPECT_EQ (first.values.back().first, "l7_farg");

    const auto& last = all[63];
    EXPECT_EQ (last.name, "Varvsporten");
    EXPECT_EQ (last.seed, 0x7C5C94A9u);
    v = valuesOf (last);
    EXPECT_EQ (v["tonart"], 9.0f);
    EXPECT_EQ (v["bage"], 0.7f);
    EXPECT_EQ (v["bagelangd"], 3.0f);
    EXPECT_NEAR (v["k_ton"], 49.742f, 1e-3f);
}

// 64 presets in 8 groups of 8: within a group, every preset shares the first one's category,
// position 6 and 7 set "bage" to 0.7 and others to 0, and only position 7 sets "bagelangd" to 3.
TEST (Presets, PositionsShareTheirCategory)
{
    const auto& all = fl::presets();
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 8; ++i)
        {
            const auto& p = all[static_cast<size_t> (n * 8 + i)];
            auto v = valuesOf (p);
            EXPECT_EQ (p.category, all[static_cast<size_t> (n * 8)].category);
            EXPECT_EQ (v["bage"], i >= 6 ? 0.7f : 0.0f);
            EXPECT_EQ (v["bagelangd"], i == 7 ? 3.0f : 1.0f);
            for (const auto& [id, value] : p.values)
            {
                // Lower bounds: 38 for "k_ton", -1 for the "farg" ids, 0 otherwise; upper bounds:
                // 72, 1.2 for "svang", 11 for "tonart", 7 for the rest.
                EXPECT_GE (value, id == "k_ton" ? 38.0f : id.ends_with ("farg") ? -1.0f
                                                                                : 0.0f)
                    << id;
                EXPECT_LE (value, id == "k_ton" ? 72.0f : id == "svang" ? 1.2f
                                                      : id == "tonart"  ? 11.0f
                                                                        : 7.0f)
                    << id;
            }
        }
    // A fourth above "A" on positions 2 and 5 of SNETT.
    EXPECT_EQ (valuesOf (all[2])["tonart"], 2.0f);
    // Positions 2 and 5 of the first group have "tonart" 2; position 4 stays at 9.
    EXPECT_EQ (valuesOf (all[5])["tonart"], 2.0f);
    EXPECT_EQ (valuesOf (all[4])["tonart"], 9.0f);
}

} // namespace
