// Every host-visible parameter as one constexpr table: id, caption, range, default, text and kind. The host's
// layout, the processor's cache of parameter pointers, the engine's defaults and every lookup by name are built
// from it. The order of the entries is the order hosts see (they address automation by index): add at the end.
#pragma once

#include "patterns/Pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fl
{

// Parameter ids. A lane parameter's id is "l<lane>_<suffix>" (lid() in processor/ParameterLayout.h), e.g. l3_farg
// from pid::lane::farg.
namespace pid
{
    inline constexpr const char* tonart = "tonart";
    inline constexpr const char* skala = "skala";
    inline constexpr const char* dna = "dna";
    inline constexpr const char* svang = "svang";
    inline constexpr const char* bage = "bage";
    inline constexpr const char* bagelangd = "bagelangd";
    inline constexpr const char* ettan = "ettan";
    inline constexpr const char* alder = "alder";
    inline constexpr const char* skiva = "skiva";
    inline constexpr const char* band = "band";
    inline constexpr const char* glid = "glid";
    inline constexpr const char* ut = "ut";
    inline constexpr const char* radio = "radio";
    inline constexpr const char* radiotakt = "radiotakt";
    inline constexpr const char* spokekalla = "spokekalla";
    inline constexpr const char* kretskanal = "kretskanal";
    inline constexpr const char* foljmidi = "foljmidi";
    inline constexpr const char* guldmin = "guldmin";
    inline constexpr const char* kTon = "k_ton";
    inline constexpr const char* kLangd = "k_langd";
    inline constexpr const char* kKlick = "k_klick";
    inline constexpr const char* kDriv = "k_driv";
    inline constexpr const char* midiut = "midiut";

    // Suffixes of the lane parameters.
    namespace lane
    {
        inline constexpr const char* niva = "niva";
        inline constexpr const char* drift = "drift";
        inline constexpr const char* tathet = "tathet";
        inline constexpr const char* farg = "farg";
        inline constexpr const char* frys = "frys";
        inline constexpr const char* tyst = "tyst";
        inline constexpr const char* steg = "steg";
        inline constexpr const char* ton = "ton";
        inline constexpr const char* langd = "langd";
        inline constexpr const char* bakl = "bakl";
        inline constexpr const char* pan = "pan";
        inline constexpr const char* alder = "alder";
        inline constexpr const char* lada = "lada";
    } // namespace lane
} // namespace pid

enum class ParamKind : uint8_t
{
    real,
    toggle,
    choice
};

// How a real parameter's value reads as text (processor/ParameterLayout.cpp); toggles and choices have none.
enum class ParamText : uint8_t
{
    none,
    percent,
    signedPercent,
    integer,
    hertz,
    steps,
    signedInteger,
    decibel
};

using LaneValues = std::array<float, kLanes>;

struct ParamEntry
{
    static constexpr size_t kMaxChoices = 12;

    const char* id;      // the id, or a lane parameter's suffix
    const char* caption; // UTF-8; for a lane parameter the word after the lane's name
    ParamKind kind;
    float start, end, interval; // 0 .. count - 1 in steps of 1 for choices, 0 .. 1 for toggles
    LaneValues value;           // the default, in the parameter's own units (a choice's index, 0 or 1 for a toggle)
    ParamText text = ParamText::none;
    std::array<const char*, kMaxChoices> choices {}; // UTF-8 texts of a choice, the rest null

    // The default of the parameter, or of lane `lane`'s copy of it.
    constexpr float defaultValue (int lane = 0) const noexcept
    {
        return value[static_cast<size_t> (lane < 0 ? 0 : lane > kLanes - 1 ? kLanes - 1
                                                                           : lane)];
    }

    constexpr int choiceCount() const noexcept
    {
        int n = 0;
        while (static_cast<size_t> (n) < choices.size() && choices[static_cast<size_t> (n)] != nullptr)
            ++n;
        return n;
    }
};

namespace param
{
    constexpr LaneValues everyLane (float v) noexcept { return { v, v, v, v, v, v, v, v }; }

    constexpr ParamEntry real (const char* id, const char* caption, float start, float end, float interval,
                               LaneValues value, ParamText text) noexcept
    {
        return { id, caption, ParamKind::real, start, end, interval, value, text, {} };
    }

    constexpr ParamEntry real (const char* id, const char* caption, float start, float end, float interval, float value,
                               ParamText text) noexcept
    {
        return real (id, caption, start, end, interval, everyLane (value), text);
    }

    constexpr ParamEntry toggle (const char* id, const char* caption, bool value) noexcept
    {
        return { id, caption, ParamKind::toggle, 0.0f, 1.0f, 1.0f, everyLane (value ? 1.0f : 0.0f), ParamText::none, {} };
    }

    constexpr ParamEntry choice (const char* id, const char* caption, std::array<const char*, ParamEntry::kMaxChoices> texts,
                                 int value) noexcept
    {
        ParamEntry p { id, caption, ParamKind::choice, 0.0f, 0.0f, 1.0f, everyLane (static_cast<float> (value)),
                       ParamText::none, texts };
        p.end = static_cast<float> (p.choiceCount() - 1);
        return p;
    }

    using enum ParamText;

    // The globals, in host order.
    inline constexpr std::array globals {
        choice (pid::tonart, "Tonart", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9),
        choice (pid::skala, "Skala", { "MOLL", "DORISK", "FRYGISK", "MOLLPENTA", "KVINT" }, 0),
        choice (pid::dna, "Groove-DNA",
                { "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" }, 3),
        real (pid::svang, "Sväng", 0.0f, 1.2f, 0.0f, 0.7f, percent),
        real (pid::bage, "Båge", 0.0f, 1.0f, 0.0f, 0.0f, percent),
        choice (pid::bagelangd, "Bågens längd", { "6 MIN", "10 MIN", "20 MIN", "45 MIN" }, 1),
        choice (pid::ettan, "Ettan", { "4 TAKTER", "8 TAKTER", "16 TAKTER", "AV" }, 1),
        choice (pid::alder, "Ålder", { "NY", "MJUK 12", "GRUS 12", "VARM" }, 1),
        real (pid::skiva, "Skiva", 0.0f, 1.0f, 0.0f, 0.15f, percent),
        real (pid::band, "Band", 0.0f, 1.0f, 0.0f, 0.25f, percent),
        real (pid::glid, "Glid", 0.0f, 1.0f, 0.0f, 0.35f, percent),
        real (pid::ut, "Ut", -24.0f, 6.0f, 0.1f, 0.0f, decibel),
        toggle (pid::radio, "Radio", false),
        choice (pid::radiotakt, "Radio-takt", { "4 TAKTER", "8 TAKTER", "16 TAKTER", "32 TAKTER" }, 2),
        choice (pid::spokekalla, "Spökets källa", { "EGET", "KOLVEN", "BÅDA" }, 0),
        real (pid::kretskanal, "Krets-kanal", 1.0f, 4.0f, 1.0f, 1.0f, integer),
        toggle (pid::foljmidi, "Följ MIDI", true),
        choice (pid::guldmin, "GULD-minuter", { "5 MIN", "10 MIN", "20 MIN" }, 1),
        real (pid::kTon, "Kick ton", 38.0f, 72.0f, 0.1f, 50.0f, hertz),
        real (pid::kLangd, "Kick längd", 0.0f, 1.0f, 0.0f, 0.32f, percent),
        real (pid::kKlick, "Kick klick", 0.0f, 1.0f, 0.0f, 0.35f, percent),
        real (pid::kDriv, "Kick driv", 0.0f, 1.0f, 0.0f, 0.30f, percent),
    };

    // One lane's parameters, in host order; every lane has them all, lane 0's first. A default given per lane
    // lists KICK, BAS, KLICK, TICK, RÖST, TON, LUFT, SPÖKE.
    inline constexpr std::array lanes {
        real (pid::lane::niva, "nivå", 0.0f, 1.0f, 0.0f, { 0.82f, 0.72f, 0.62f, 0.55f, 0.50f, 0.45f, 0.38f, 0.32f }, percent),
        real (pid::lane::drift, "drift", 0.0f, 1.0f, 0.0f, { 0.00f, 0.18f, 0.30f, 0.35f, 0.40f, 0.30f, 0.15f, 0.45f }, percent),
        real (pid::lane::tathet, "täthet", 0.0f, 1.0f, 0.0f, { 0.50f, 0.45f, 0.45f, 0.50f, 0.35f, 0.35f, 0.40f, 0.40f }, percent),
        real (pid::lane::farg, "färg", -1.0f, 1.0f, 0.0f, { 0.0f, -0.2f, 0.0f, 0.2f, 0.0f, -0.1f, 0.0f, -0.2f }, signedPercent),
        toggle (pid::lane::frys, "frys", false),
        toggle (pid::lane::tyst, "tyst", false),
        real (pid::lane::steg, "steg", 0.0f, 32.0f, 1.0f, 0.0f, steps),
        real (pid::lane::ton, "ton", -24.0f, 24.0f, 1.0f, 0.0f, signedInteger),
        real (pid::lane::langd, "längd", 0.0f, 1.0f, 0.0f, { 1.0f, 0.4f, 1.0f, 0.7f, 1.0f, 0.9f, 1.0f, 1.0f }, percent),
        real (pid::lane::bakl, "baklänges", 0.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f }, percent),
        real (pid::lane::pan, "spridning", 0.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 0.3f, 0.5f, 0.6f, 0.5f, 0.8f, 0.7f }, percent),
        choice (pid::lane::alder, "ålder", { "GLOBAL", "NY", "MJUK 12", "GRUS 12", "VARM" }, 0),
        choice (pid::lane::lada, "låda", { "AUTO", "KLICK", "TICK", "RÖST", "TON", "BRUS", "SPÖKE" }, 0),
    };

    // Parameters added after the lanes' (hosts address automation by index, so they come last), in host order.
    inline constexpr std::array appended {
        toggle (pid::midiut, "MIDI ut", false), // the notes the lanes play, sent as MIDI
    };

    // Reached only when a name is not in the table, which then does not compile.
    void notInTheTable (std::string_view id);

    template <size_t N>
    consteval size_t indexIn (const std::array<ParamEntry, N>& table, std::string_view id)
    {
        for (size_t i = 0; i < N; ++i)
            if (id == table[i].id)
                return i;
        notInTheTable (id);
        return N;
    }

    template <size_t N>
    consteval bool unique (const std::array<ParamEntry, N>& table)
    {
        for (size_t i = 0; i < N; ++i)
            for (size_t j = i + 1; j < N; ++j)
                if (std::string_view (table[i].id) == table[j].id)
                    return false;
        return true;
    }
} // namespace param

inline constexpr const auto& globalParams = param::globals;
inline constexpr const auto& laneParams = param::lanes;

inline constexpr int kGlobalParams = static_cast<int> (globalParams.size());
inline constexpr int kLaneParams = static_cast<int> (laneParams.size());
inline constexpr const auto& appendedParams = param::appended;
inline constexpr int kAppendedParams = static_cast<int> (appendedParams.size());
inline constexpr int kNumParams = kGlobalParams + kLanes * kLaneParams + kAppendedParams;

static_assert (param::unique (globalParams) && param::unique (laneParams) && param::unique (appendedParams),
               "every parameter id is its own");

// Index in globalParams / laneParams by id or suffix, e.g. globalIndex (pid::ut).
consteval size_t globalIndex (std::string_view id) { return param::indexIn (globalParams, id); }
consteval size_t laneIndex (std::string_view suffix) { return param::indexIn (laneParams, suffix); }
consteval size_t appendedIndex (std::string_view id) { return param::indexIn (appendedParams, id); }

// The entry of a global parameter, or of a lane parameter by its suffix.
consteval const ParamEntry& globalParam (std::string_view id) { return globalParams[globalIndex (id)]; }
consteval const ParamEntry& laneParam (std::string_view suffix) { return laneParams[laneIndex (suffix)]; }

inline constexpr std::array<const char*, kLanes> laneNames { "KICK", "BAS", "KLICK", "TICK", "RÖST", "TON", "LUFT", "SPÖKE" };

// UTF-8 name of lane 0..7; a lane parameter's caption is this name, a space and the entry's caption.
constexpr const char* laneName (int lane) noexcept
{
    return lane >= 0 && lane < kLanes ? laneNames[static_cast<size_t> (lane)] : "";
}

} // namespace fl
