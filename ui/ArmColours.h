// The palette of the interface.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ArmColours
{

inline const juce::Colour ground { 0xff111214 };
inline const juce::Colour panel { 0xff191b1e };
inline const juce::Colour raised { 0xff22252a };
inline const juce::Colour line { 0xff2b2f35 };
inline const juce::Colour line2 { 0xff363b42 };
inline const juce::Colour text { 0xffdcd8d0 };
inline const juce::Colour muted { 0xff8d9097 };
inline const juce::Colour sodium { 0xffe07a3c };
inline const juce::Colour cold { 0xffe8c25a };
inline const juce::Colour concrete { 0xff7fa6c4 };

// The colour of lane 0..7 and of drawer 0..5; indices outside take the nearest end.
juce::Colour lane (int index);
juce::Colour box (int index);

} // namespace ArmColours
