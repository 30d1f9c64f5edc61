#include "patterns/Roll.h"

namespace fl
{

Pattern kickPattern() noexcept
{
    Pattern p;
    for (int i = 0; i < 16; i += 4)
    {
        p.steps[static_cast<size_t> (i)].on = true;
        p.steps[static_cast<size_t> (i)].accent = true;
    }
    return p;
}

RollSnapshot Roll::snapshot() const noexcept
{
    RollSnapshot s;
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        s.patterns[k] = lanes[k].live;
        s.seeds[k] = lanes[k].seed;
    }
    return s;
}

} // namespace fl
