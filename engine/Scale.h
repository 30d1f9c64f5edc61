// Scales and snapping a semitone offset to the nearest scale note.
#pragma once

namespace fl
{

inline constexpr int kScales = 5; // "MOLL", "DORISK", "FRYGISK", "MOLLPENTA", "KVINT"

// The nearest note of the scale (index clamped to 0..4) to a semitone offset from the root. Ties between degrees
// go to the lower one; a tie with the next octave's root goes to the degree.
int snapToScale (int semis, int scale) noexcept;

} // namespace fl
