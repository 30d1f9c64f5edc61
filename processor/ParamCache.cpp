/*
 * Looks up each parameter's raw atomic value once and reads them all back as one EngineParams per
 * block. init fills the three pointer arrays in the row order of globalParams, laneParams (under
 * each lane's "l<lane>_" id) and appendedParams, so an index always matches its table row. read
 * and midiOut then only load through those pointers and convert, with no lookup by name on the
 * audio thread.
 */
#include "processor/ParamCache.h"

#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    // A null pointer, which init leaves for an id the state lacks, reads as 0. Relaxed order
    // suffices because each value is read on its own, with no ordering between them.
    float load (const std::atomic<float>* p) noexcept { return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f; }
    // Truncates toward zero, so a choice's raw value, its index held as a float, comes back whole:
    // 2.0 gives 2.
    int32_t truncated (float v) noexcept { return static_cast<int32_t> (v); }
    // Toggles hold 0 or 1, and the midpoint splits them.
    bool on (float v) noexcept { return v > 0.5f; }

    template <size_t N>
    int32_t lookUp (const std::array<int32_t, N>& table, float v) noexcept
    {
        // Clamped so that any value picks a row: with N = 3, 5.0 reads row 2 and -1.0 reads row 0.
        return table[static_cast<size_t> (std::clamp (truncated (v), 0, static_cast<int32_t> (N) - 1))];
    }
} // namespace

void ParamCache::init (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < global.size(); ++i)
        global[i] = state.getRawParameterValue (globalParams[i].id);

    for (size_t k = 0; k < lane.size(); ++k)
        for (size_t i = 0; i < laneParams.size(); ++i)
            lane[k][i] = state.getRawParameterValue (lid (static_cast<int> (k), laneParams[i].id));

    for (size_t i = 0; i < appended.size(); ++i)
        appended[i] = state.getRawParameterValue (appendedParams[i].id);
}

bool ParamCache::midiOut() const noexcept { return on (load (appended[appendedIndex (pid::midiut)])); }

EngineParams ParamCache::read() const noexcept
{
    const auto g = [this] (size_t i) { return load (global[i]); };

    EngineParams p;
    p.tonart = truncated (g (globalIndex (pid::tonart)));
    p.skala = truncated (g (globalIndex (pid::skala)));
    p.dna = truncated (g (globalIndex (pid::dna)));
    p.svang = g (globalIndex (pid::svang));
    p.bage = g (globalIndex (pid::bage));
    p.bageMin = lookUp (bageMinutes, g (globalIndex (pid::bagelangd)));
    p.ettan = lookUp (ettanBars, g (globalIndex (pid::ettan)));
    p.alder = truncated (g (globalIndex (pid::alder)));
    p.skiva = g (globalIndex (pid::skiva));
    p.band = g (globalIndex (pid::band));
    p.glid = g (globalIndex (pid::glid));
    // ut is in decibels and the engine takes linear gain: -6 dB gives about 0.5, and 0 dB gives 1.
    p.gain = std::pow (10.0f, g (globalIndex (pid::ut)) / 20.0f);
    p.foljMidi = on (g (globalIndex (pid::foljmidi)));
    p.kTon = g (globalIndex (pid::kTon));
    p.kLangd = g (globalIndex (pid::kLangd));
    p.kKlick = g (globalIndex (pid::kKlick));
    p.kDriv = g (globalIndex (pid::kDriv));

    for (size_t k = 0; k < lane.size(); ++k)
    {
        const auto v = [this, k] (size_t i) { return load (lane[k][i]); };
        auto& l = p.lane[k];
        l.niva = v (laneIndex (pid::lane::niva));
        l.drift = v (laneIndex (pid::lane::drift));
        l.tathet = v (laneIndex (pid::lane::tathet));
        l.farg = v (laneIndex (pid::lane::farg));
        l.frys = on (v (laneIndex (pid::lane::frys)));
        l.tyst = on (v (laneIndex (pid::lane::tyst)));
        // Rounded rather than truncated, so 2.6 steps become 3.
        l.steg = static_cast<int32_t> (std::lround (v (laneIndex (pid::lane::steg))));
        l.ton = v (laneIndex (pid::lane::ton));
        l.langd = v (laneIndex (pid::lane::langd));
        l.bakl = v (laneIndex (pid::lane::bakl));
        l.pan = v (laneIndex (pid::lane::pan));
        // The choice index shifts down by one, so the first choice reads as -1.
        l.alder = truncated (v (laneIndex (pid::lane::alder))) - 1;
        l.lada = truncated (v (laneIndex (pid::lane::lada))) - 1;
    }
    return p;
}

} // namespace fl
