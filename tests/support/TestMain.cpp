// Test entry point: points HOME and the XDG folders at a fresh temporary directory before anything runs,
// so that no test can touch the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if FLIS_TEST_WITH_JUCE
    #include <juce_events/juce_events.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// libjack keeps a little of every attempt to reach a server that is not there: its leaks, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libjack.so\n";
}
#endif

int main (int argc, char** argv)
{
    std::string home = "/tmp/flis-test-XXXXXX";
    if (mkdtemp (home.data()) == nullptr)
        return 1;
    setenv ("HOME", home.c_str(), 1);
    for (const char* var : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        setenv (var, (home + "/" + var).c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);

#if FLIS_TEST_WITH_JUCE
    const juce::ScopedJuceInitialiser_GUI juce;
#endif
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
