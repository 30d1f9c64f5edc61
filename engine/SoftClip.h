// The soft clipper shared by the kick, the bass, the age colours and the tape stage.
#pragma once

#include <algorithm>

namespace fl
{

inline float softClip (float x) noexcept
{
    x = std::clamp (x, -4.5f, 4.5f);
    return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f);
}

} // namespace fl
