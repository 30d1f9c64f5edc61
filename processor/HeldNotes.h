// The MIDI notes held down, in order of arrival, without duplicates. Fixed storage: it lives on the audio thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace fl
{

class HeldNotes
{
public:
    void press (int note) noexcept
    {
        if (note < 0 || note > 127 || std::find (notes.begin(), notes.begin() + count, note) != notes.begin() + count)
            return;
        notes[static_cast<size_t> (count++)] = static_cast<int8_t> (note);
    }

    void release (int note) noexcept
    {
        const auto end = notes.begin() + count;
        const auto it = std::find (notes.begin(), end, note);
        if (it == end)
            return;
        std::copy (it + 1, end, it);
        --count;
    }

    void clear() noexcept { count = 0; }

    // The lowest held note, -1 when none.
    int lowest() const noexcept
    {
        return count == 0 ? -1 : *std::min_element (notes.begin(), notes.begin() + count);
    }

    int size() const noexcept { return count; }

private:
    std::array<int8_t, 128> notes {};
    int count = 0;
};

} // namespace fl
