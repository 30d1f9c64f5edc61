#include "processor/ParamCache.h"

#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace fl
{

namespace
{
    constexpr std::array<const char*, ParamCache::numGlobals> globalIds {
        "tonart", "skala", "dna", "svang", "bage", "bagelangd", "ettan", "alder", "skiva", "band", "glid", "ut",
        "foljmidi", "k_ton", "k_langd", "k_klick", "k_driv",
    };

    constexpr std::array<const char*, ParamCache::numLane> ln {
        "niva", "drift", "tathet", "farg", "frys", "tyst", "steg", "ton", "langd", "bakl", "pan", "alder", "lada",
    };

    float load (const std::atomic<float>* p) noexcept { return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f; }
    int32_t truncated (float v) noexcept { return static_cast<int32_t> (v); }
    bool on (float v) noexcept { return v > 0.5f; }

    template <size_t N>
    int32_t lookUp (const std::array<int32_t, N>& table, float v) noexcept
    {
        return table[static_cast<size_t> (std::clamp (truncated (v), 0, static_cast<int32_t> (N) - 1))];
    }
} // namespace

void ParamCache::init (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < global.size(); ++i)
        global[i] = state.getRawParameterValue (globalIds[i]);

    for (size_t k = 0; k < lane.size(); ++k)
        for (size_t i = 0; i < ln.size(); ++i)
            lane[k][i] = state.getRawParameterValue (lid (static_cast<int> (k), ln[i]));
}

EngineParams ParamCache::read() const noexcept
{
    const auto g = [this] (Global id) { return load (global[id]); };

    EngineParams p;
    p.tonart = truncated (g (tonart));
    p.skala = truncated (g (skala));
    p.dna = truncated (g (dna));
    p.svang = g (svang);
    p.bage = g (bage);
    p.bageMin = lookUp (bageMinutes, g (bagelangd));
    p.ettan = lookUp (ettanBars, g (ettan));
    p.alder = truncated (g (alder));
    p.skiva = g (skiva);
    p.band = g (band);
    p.glid = g (glid);
    p.gain = std::pow (10.0f, g (ut) / 20.0f);
    p.foljMidi = on (g (foljmidi));
    p.kTon = g (kTon);
    p.kLangd = g (kLangd);
    p.kKlick = g (kKlick);
    p.kDriv = g (kDriv);

    for (size_t k = 0; k < lane.size(); ++k)
    {
        const auto v = [this, k] (Lane id) { return load (lane[k][id]); };
        auto& l = p.lane[k];
        l.niva = v (niva);
        l.drift = v (drift);
        l.tathet = v (tathet);
        l.farg = v (farg);
        l.frys = on (v (frys));
        l.tyst = on (v (tyst));
        l.steg = static_cast<int32_t> (std::lround (v (steg)));
        l.ton = v (ton);
        l.langd = v (langd);
        l.bakl = v (bakl);
        l.pan = v (pan);
        l.alder = truncated (v (laneAlder)) - 1;
        l.lada = truncated (v (lada)) - 1;
    }
    return p;
}

} // namespace fl
