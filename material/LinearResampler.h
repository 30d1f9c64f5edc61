// Linear resampling of a stereo stream read a piece at a time: memory stays at one piece however long the input.
// Any thread but the audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fl
{

// The straight line from a to b at `fraction`, in double. The chopper and every reader that resamples on the way in
// interpolate with it, so that their samples agree to the bit.
inline float interpolate (float a, float b, double fraction) noexcept
{
    const auto a0 = static_cast<double> (a);
    return static_cast<float> (a0 + fraction * (static_cast<double> (b) - a0));
}

// The chopper's resampling done as the input streams by: output frame s is the line between the input frames around
// s × ratio, the position in double so that long inputs do not drift, clamped at the last of the n input frames.
class LinearResampler
{
public:
    // Reads input frames first .. first + count - 1 into left and right; count is at most the piece and the frames
    // lie below n. false when the read fails.
    using Read = std::function<bool (int64_t first, int count, float* left, float* right)>;

    // n >= 1 input frames, ratio > 0 input frames per output frame, read pieceFrames >= 1 at a time, in order.
    LinearResampler (int64_t n, double ratio, Read read, int pieceFrames);

    // The next count output frames: as many as asked, past the input's end too (its last frame held there). false
    // once a read has failed; the frames are then undefined, and so are all that follow until a restart.
    bool next (float* left, float* right, int64_t count);

    // Output frame 0 comes next again, read from the input's start.
    void restart() noexcept;

private:
    // Makes input frame i held, reading on as far as it; i is never below the last frame held.
    bool hold (int64_t i);

    const int64_t n;
    const double ratio;
    const Read read;
    const int piece;
    std::vector<float> left, right; // the last frame of the previous piece, then the current piece
    int64_t first = 0;              // the input frame at index 0
    int64_t held = 0;
    int64_t nextRead = 0;
    int64_t position = 0; // the next output frame
    bool failed = false;
};

} // namespace fl
