// A control value that moves to a new target in a straight line over a fixed number of samples, and otherwise
// stays exactly where it is: a control at rest leaves the arithmetic it feeds unchanged, bit for bit.
// Audio thread only.
#pragma once

#include <algorithm>
#include <cmath>

namespace fl
{

class Ramp
{
public:
    // The length of a move; a move under way ends at its target. The next aim is taken at once.
    void prepare (float sampleRate, float seconds) noexcept
    {
        length = std::max (1, static_cast<int> (std::lround (seconds * sampleRate)));
        set = false;
        left = 0;
        current = goal;
    }

    // A new target starts a move from wherever the value is; the first target after prepare is taken at once.
    void aim (float wanted) noexcept
    {
        if (! set)
        {
            set = true;
            current = goal = wanted;
            left = 0;
            return;
        }
        if (wanted == goal)
            return;
        goal = wanted;
        step = (wanted - current) / static_cast<float> (length);
        left = length;
    }

    // The value for the next sample.
    float next() noexcept
    {
        if (left > 0)
            current = --left == 0 ? goal : current + step;
        return current;
    }

    // The values for the next n samples, into out.
    void fill (float* out, int n) noexcept
    {
        if (left <= 0)
        {
            std::fill_n (out, n, current);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = next();
    }

    // Moves on by n samples at once.
    void skip (int n) noexcept
    {
        if (left <= 0)
            return;
        if (n >= left)
        {
            left = 0;
            current = goal;
            return;
        }
        left -= n;
        current += step * static_cast<float> (n);
    }

    bool moving() const noexcept { return left > 0; }
    float value() const noexcept { return current; }
    float target() const noexcept { return goal; }

private:
    float current = 0.0f, goal = 0.0f, step = 0.0f;
    int left = 0, length = 960;
    bool set = false;
};

} // namespace fl
