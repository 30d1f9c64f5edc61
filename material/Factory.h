// The factory material: 232 short sounds synthesised from fixed seeds, five families for drawers 0..4.
#pragma once

#include "material/Bank.h"

#include <memory>
#include <vector>

namespace fl::factory
{

// A finished stereo slice from a synthesised mono buffer: stereo width, level to 0.8, fade to zero at the end.
std::shared_ptr<Flis> make (const std::vector<float>& mono, int drawer, float note, float brightness, float width,
                            uint32_t seed);

// The whole factory bank, the same every time: drawers sorted, fromFactory set for 0..4, generation 0.
std::shared_ptr<Bank> build();

} // namespace fl::factory
