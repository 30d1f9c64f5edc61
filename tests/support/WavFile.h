// Writes small test sound files.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace flis_test
{

// A WAV of `frames` frames; `sample (channel, frame)` gives each value.
inline bool writeWav (const juce::File& file, double sampleRate, int channels, int frames,
                      const std::function<float (int channel, int frame)>& sample, int bits = 16)
{
    // The old file is removed first, because FileOutputStream opens an existing file positioned at
    // its end.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // On success the writer owns the stream and deletes it. Releasing the unique_ptr here avoids a
    // double delete. If createWriterFor fails, the unique_ptr still owns the stream and frees it.
    stream.release();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, sample (c, i));
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Something to chop: clicks, noise bursts and a few tones, `seconds` long.
inline float musicalSample (int channel, int frame, double sampleRate)
{
    const double t = frame / sampleRate;
    const double beat = std::fmod (t, 0.5);
    // A deterministic per-frame, per-channel value. The multiply wraps as unsigned, then 16 bits
    // are mapped to [-1, 1).
    const auto noise = static_cast<float> (((frame * 1103515245u + 12345u + static_cast<unsigned> (channel) * 7u) >> 8 & 0xFFFF) / 32768.0 - 1.0);
    float x = 0.0f;
    // A click in the first 50 ms of every half second, decaying as exp(-80 t): at 50 ms it is down
    // to e^-4, about 0.018.
    if (beat < 0.05)
        x += static_cast<float> (std::exp (-beat * 80.0)) * noise;
    // A tone during the second half of each 2 s, rising with the second: at t = 1.5 it is 220 +
    // 110 * 1 = 330 Hz, and at t = 3.5 it is 440 Hz.
    if (std::fmod (t, 2.0) > 1.0)
        x += 0.3f * static_cast<float> (std::sin (2.0 * 3.14159265 * (220.0 + 110.0 * std::floor (t)) * t));
    // A click and a tone can overlap, for example at t = 1.0. The peak is then at most (1 + 0.3) *
    // 0.7 = 0.91, below full scale.
    return 0.7f * x;
}

} // namespace flis_test
