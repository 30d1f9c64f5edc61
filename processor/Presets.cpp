/*
 * Builds the factory preset list from eight category records, one per category, each naming eight
 * presets. make(n, i) turns category n's record into preset i and adds a variation drawn from a
 * generator seeded by n and i. The same pair always yields the same values. presets() makes all 64
 * presets once, category by category, so preset i of category n is at index 8n + i. For example,
 * category 2, preset 3 is at 19.
 */
#include "processor/Presets.h"

#include "engine/ParamTable.h"
#include "patterns/Random.h"

#include <algorithm>
#include <array>

namespace fl
{

namespace
{
    // One category's shared settings, in each parameter's own units. niva and tathet hold one
    // value per lane, and presets lists the eight preset names in index order.
    struct Category
    {
        const char* name;
        int dna;
        float svang;
        int tonart, skala, alder;
        float skiva, band, drift, kTon, kLangd, kKlick;
        std::array<float, kLanes> niva;
        std::array<float, kLanes> tathet;
        std::array<const char*, 8> presets;
    };

    // clang-format off
    constexpr std::array<Category, 8> categories { {
        { "SNETT", 3, 0.95f, 9, 0, 1, 0.25f, 0.30f, 0.42f, 49.0f, 0.30f, 0.30f,
          { 0.82f, 0.70f, 0.60f, 0.55f, 0.55f, 0.35f, 0.40f, 0.35f }, { 0.50f, 0.45f, 0.50f, 0.45f, 0.45f, 0.35f, 0.35f, 0.40f },
          { "Fuktig Källare", "Gungande Plåt", "Sju Timmar", "Frankfurtbryggan", "Berusad Hi-hat", "Kvart I Sex", "Mjuk Nit", "Efterfest" } },
        { "LEKSTUGA", 4, 0.75f, 5, 1, 2, 0.15f, 0.25f, 0.35f, 52.0f, 0.28f, 0.40f,
          { 0.82f, 0.70f, 0.55f, 0.55f, 0.45f, 0.45f, 0.35f, 0.30f }, { 0.50f, 0.45f, 0.45f, 0.50f, 0.35f, 0.35f, 0.35f, 0.40f },
          { "Lekstuga", "Glitter I Golvbrunnen", "Spegelkula", "Rak Rygg", "Halv Sju", "Mjukstart", "Vindens Trappa", "Kvällsdopp" } },
        { "PACKAT", 1, 0.70f, 0, 3, 3, 0.10f, 0.35f, 0.30f, 50.0f, 0.35f, 0.30f,
          { 0.82f, 0.70f, 0.50f, 0.50f, 0.30f, 0.55f, 0.40f, 0.20f }, { 0.50f, 0.45f, 0.40f, 0.45f, 0.30f, 0.35f, 0.35f, 0.40f },
          { "Kölnervals", "Popteknik", "Grå Puls", "Sockerbit", "Gummiband", "Trevåning", "Sen Buss", "Fyrkant" } },
        { "LINDANS", 4, 0.85f, 2, 0, 1, 0.10f, 0.20f, 0.50f, 53.0f, 0.25f, 0.45f,
          { 0.82f, 0.70f, 0.55f, 0.50f, 0.70f, 0.30f, 0.25f, 0.35f }, { 0.50f, 0.45f, 0.45f, 0.50f, 0.60f, 0.35f, 0.35f, 0.40f },
          { "Radiosökaren", "Fonem", "Hackad Kanal", "Tusen Stavelser", "Transistor", "Skvaller", "Mitt Sätt", "Stationsbyte" } },
        { "MINSTA", 0, 0.45f, 7, 4, 0, 0.00f, 0.20f, 0.28f, 47.0f, 0.42f, 0.25f,
          { 0.82f, 0.70f, 0.60f, 0.60f, 0.20f, 0.25f, 0.30f, 0.25f }, { 0.50f, 0.45f, 0.35f, 0.40f, 0.25f, 0.35f, 0.35f, 0.40f },
          { "Plastisk", "Minuspol", "Torr Is", "Kall Kontakt", "Tunn Tråd", "Skelett", "Klinisk", "Nolla" } },
        { "ROMINIMAL", 5, 0.80f, 10, 2, 2, 0.30f, 0.35f, 0.48f, 48.0f, 0.36f, 0.30f,
          { 0.82f, 0.70f, 0.50f, 0.50f, 0.45f, 0.40f, 0.45f, 0.40f }, { 0.50f, 0.45f, 0.45f, 0.55f, 0.40f, 0.35f, 0.35f, 0.40f },
          { "Bukarest Sex", "Lång Korridor", "Evighetsloop", "Morgonsol", "Rumänsk Väg", "Djup Golv", "Tredje Timmen", "Svart Vax" } },
        { "DUB", 6, 0.60f, 4, 0, 3, 0.35f, 0.45f, 0.25f, 46.0f, 0.45f, 0.20f,
          { 0.82f, 0.70f, 0.40f, 0.40f, 0.25f, 0.60f, 0.55f, 0.45f }, { 0.50f, 0.45f, 0.30f, 0.35f, 0.25f, 0.35f, 0.35f, 0.40f },
          { "Basen I Väggen", "Ånga", "Kanal Ett", "Rimfrost", "Djupt Vatten", "Ekot Av Ett Ekot", "Kokpunkt", "Grå Dimma" } },
        { "GJUTERIET", 2, 0.85f, 9, 0, 1, 0.20f, 0.40f, 0.45f, 50.0f, 0.32f, 0.35f,
          { 0.82f, 0.70f, 0.60f, 0.55f, 0.50f, 0.45f, 0.40f, 0.40f }, { 0.50f, 0.45f, 0.50f, 0.55f, 0.45f, 0.35f, 0.35f, 0.40f },
          { "Fuktigt Betonggolv", "Kajkvarteren", "Svarvflis", "Kopparrör", "Nattskift", "Bärande Vägg", "Smält Bly", "Varvsporten" } },
    } };
    // clang-format on

    // lo when x < lo, else the smaller of x and hi.
    float clamp (float x, float lo, float hi) noexcept { return x < lo ? lo : std::min (x, hi); }

    Preset make (int n, int i)
    {
        const auto& cat = categories[static_cast<size_t> (n)];
        // The seed depends only on n and i, so every build and every machine draws the same values
        // for a preset. That seed is also stored in the preset and sent with it.
        const uint32_t c = gj::H (gj::key (n) ^ 0x59DF97AFu);
        const uint32_t seed = gj::combine (c, gj::key (i));
        gj::Rng rng (seed);
        // Maps one draw u to (2u − 1) × amount. For example, u = 0.75 with amount 0.1 gives +0.05.
        // Each call uses up one draw, so adding, removing or reordering a jittered value below
        // changes every later value of this preset.
        const auto jitter = [&rng] (float amount) {
            const float u = rng.uniform();
            return ((u + u) - 1.0f) * amount;
        };

        Preset p { cat.name, cat.presets[static_cast<size_t> (i)], seed, {} };
        auto& v = p.values;
        v.emplace_back (pid::dna, static_cast<float> (cat.dna));
        v.emplace_back (pid::svang, clamp (cat.svang + jitter (0.1f), 0.0f, 1.2f));
        // Presets 2 and 5 of a category move the key up by five, wrapping at 12. For example,
        // tonart 9 becomes (9 + 5) % 12 = 2.
        v.emplace_back (pid::tonart, static_cast<float> ((cat.tonart + (i % 3 == 2 ? 5 : 0)) % 12));
        v.emplace_back (pid::skala, static_cast<float> (cat.skala));
        v.emplace_back (pid::alder, static_cast<float> (cat.alder));
        v.emplace_back (pid::skiva, cat.skiva);
        v.emplace_back (pid::band, cat.band);
        v.emplace_back (pid::glid, clamp (0.35f + jitter (0.2f), 0.0f, 1.0f));
        // Only the last two presets of each category (6 and 7) get bage, and only preset 7 uses a
        // bagelangd of 3.
        v.emplace_back (pid::bage, i >= 6 ? 0.7f : 0.0f);
        v.emplace_back (pid::bagelangd, i == 7 ? 3.0f : 1.0f);
        {
            const float u = rng.uniform(); // one draw, used twice: base ± 2 Hz
            // 2(2u − 1) with no clamp. For example, u = 0.75 adds 1.0, which turns a category kTon
            // of 49 into 50.
            v.emplace_back (pid::kTon, cat.kTon + ((u + u) - 1.0f) + ((u + u) - 1.0f));
        }
        v.emplace_back (pid::kLangd, clamp (cat.kLangd + jitter (0.06f), 0.0f, 1.0f));
        v.emplace_back (pid::kKlick, clamp (cat.kKlick + jitter (0.08f), 0.0f, 1.0f));

        for (int k = 0; k < kLanes; ++k)
        {
            const auto lane = static_cast<size_t> (k);
            const auto id = [k] (const char* suffix) {
                // Builds "l" + lane digit + "_" + suffix, for example "l3_" + suffix. One
                // character holds the digit, so this relies on lane indices below 10.
                std::string text { 'l', static_cast<char> ('0' + k), '_' };
                return text.append (suffix);
            };
            // Lanes before kFirstSliceLane keep the category level exactly and take no draw for
            // it. The later lanes take one draw each.
            v.emplace_back (id (pid::lane::niva),
                            k < kFirstSliceLane ? cat.niva[lane] : clamp (cat.niva[lane] + jitter (0.08f), 0.0f, 1.0f));
            v.emplace_back (id (pid::lane::tathet), clamp (cat.tathet[lane] + jitter (0.1f), 0.0f, 1.0f));
            // The kick's drift is fixed at 0 and takes no draw. The bass gets half the category
            // drift plus jitter.
            if (k == kKickLane)
                v.emplace_back (id (pid::lane::drift), 0.0f);
            else if (k == kBasLane)
                v.emplace_back (id (pid::lane::drift), clamp (0.5f * cat.drift + jitter (0.08f), 0.0f, 1.0f));
            else
                v.emplace_back (id (pid::lane::drift), clamp (cat.drift + jitter (0.08f), 0.0f, 1.0f));
            // Colour starts from the lane's own parameter default rather than the category, and is
            // kept within −1..1.
            v.emplace_back (id (pid::lane::farg),
                            clamp (laneParam (pid::lane::farg).defaultValue (k) + jitter (0.25f), -1.0f, 1.0f));
        }
        return p;
    }
} // namespace

const std::vector<Preset>& presets()
{
    // The static local is built on the first call only, and C++ makes that initialisation happen
    // once even if several threads call at the same time.
    static const std::vector<Preset> all = [] {
        std::vector<Preset> list;
        list.reserve (kPresets);
        // Category-major order: the outer loop over categories and the inner loop over presets
        // give the 8n + i index that the host's program numbers use.
        for (int n = 0; n < 8; ++n)
            for (int i = 0; i < 8; ++i)
                list.push_back (make (n, i));
        return list;
    }();
    return all;
}

} // namespace fl
