// Runs the renderer as a user would and reads back the WAV it wrote.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace flis_test
{

// Runs flis-render with `args` (the tool's path first), expects it to succeed, and returns the file at `out`;
// empty when the tool could not be started.
inline juce::MemoryBlock runRenderTool (const juce::StringArray& args, const juce::File& out)
{
    juce::ChildProcess tool;
    if (! tool.start (args, juce::ChildProcess::wantStdErr))
        return {};
    const auto errors = tool.readAllProcessOutput();
    EXPECT_EQ (tool.getExitCode(), 0u) << errors;
    juce::MemoryBlock wav;
    out.loadFileAsData (wav);
    return wav;
}

} // namespace flis_test
