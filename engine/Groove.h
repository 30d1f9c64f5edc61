// Groove DNA: per sixteenth of the bar, how late a note falls, how loud it is and how likely a ghost note is.
#pragma once

#include <array>
#include <atomic>

namespace gj
{

struct GrooveRow
{
    std::array<float, 16> timing {};   // offset in steps, positive = late
    std::array<float, 16> velocity {}; // relative weight 0..1
    std::array<float, 16> ghost {};    // chance of a ghost note on an empty step, before scaling
};

inline constexpr int kBuiltInGrooves = 7;
inline constexpr int kCustomGroove = 7; // "EGEN"

// Built-in row 0..6 (others give row 0).
const GrooveRow& dnaTable (int row) noexcept;

// "909 RAK" ... "DETROIT" for rows 0..6, "EGEN" for 7.
const char* dnaName (int row) noexcept;

} // namespace gj

namespace fl
{

// The custom groove's hand-over: the message thread fills the slot that is not current and swaps the index;
// the audio thread copies the current slot at the start of a chunk. Never published: all zeros.
class CustomGrooveBuffer
{
public:
    static constexpr int kValues = 48; // timing, velocity, ghost

    // Message thread.
    void publish (const std::array<float, kValues>& values) noexcept;

    // Audio thread.
    gj::GrooveRow read() const noexcept;

private:
    std::array<std::array<std::atomic<float>, kValues>, 2> slots {};
    std::atomic<int> current { 0 };
};

// The groove row a chunk plays with: the custom one for "dna" 7, else the built-in row (row 0 when out of range).
gj::GrooveRow grooveFor (int dna, const CustomGrooveBuffer& custom) noexcept;

} // namespace fl
