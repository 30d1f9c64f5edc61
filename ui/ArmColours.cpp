// The lane and drawer colours of the palette.
#include "ui/ArmColours.h"

#include "patterns/Pattern.h"

#include <algorithm>

namespace ArmColours
{

namespace
{
    template <size_t N>
    juce::Colour clamped (const std::array<juce::Colour, N>& table, int index)
    {
        return table[static_cast<size_t> (std::clamp (index, 0, static_cast<int> (N) - 1))];
    }
} // namespace

// Lanes in fl::laneName order: KICK, BAS, KLICK, TICK, RÖST, TON, LUFT, SPÖKE.
juce::Colour lane (int index)
{
    static const std::array<juce::Colour, fl::kLanes> lanes { juce::Colour (0xfff0e6d6), juce::Colour (0xffe07a3c),
                                                              juce::Colour (0xffe8a05a), juce::Colour (0xffe8c25a),
                                                              juce::Colour (0xffd77fa1), juce::Colour (0xff7fa6c4),
                                                              juce::Colour (0xff8fb59a), juce::Colour (0xffb0a4d6) };
    return clamped (lanes, index);
}

// Drawers in gj::boxName order: KLICK, TICK, RÖST, TON, BRUS, SPÖKE.
juce::Colour box (int index)
{
    static const std::array<juce::Colour, 6> boxes { juce::Colour (0xffe07a3c), juce::Colour (0xffe8c25a),
                                                     juce::Colour (0xffd77fa1), juce::Colour (0xff7fa6c4),
                                                     juce::Colour (0xff8fb59a), juce::Colour (0xffb0a4d6) };
    return clamped (boxes, index);
}

} // namespace ArmColours
