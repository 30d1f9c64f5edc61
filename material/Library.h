// The user's sound files, as absolute paths: what the radio and the drawers' dice draw from. Any thread but the
// audio thread.
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace fl
{

class Library
{
public:
    // Adds files, and the sound files found in folders (recursively); paths already there are skipped, and so is
    // a path with a control character, which the saved state would read back as several paths.
    void add (const juce::StringArray& paths);

    void set (const juce::StringArray& paths);
    void clear();

    juce::StringArray paths() const;
    int size() const;
    bool empty() const { return size() == 0; }

    // One file drawn at random (one draw from `random`), or none from an empty library.
    juce::File pick (juce::Random& random) const;

private:
    mutable std::mutex lock;
    juce::StringArray list;
};

} // namespace fl
