// Reading a file named on the command line: a regular file of bounded size. A FIFO or a device is refused without
// waiting on it or reading from it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace fl::render
{

// The whole file into `bytes`, or the problem: it cannot be opened, is not a regular file, or holds more than
// maxBytes (also when it grows past them while being read).
std::optional<std::string> readBoundedFile (const juce::File& file, int64_t maxBytes, juce::MemoryBlock& bytes);

} // namespace fl::render
