// The user's sound files, as absolute paths: what the radio and the drawers' dice draw from. Any thread but the
// audio thread. Folders the window adds are walked on a thread of the library's own, so that a folder of a hundred
// thousand files never holds up the host's window.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace fl
{

class Library
{
public:
    Library() = default;
    ~Library();
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    // Adds files, and the sound files found in folders (recursively), before returning; paths already there are
    // skipped, and so is a path with a control character, which the saved state would read back as several paths.
    void add (const juce::StringArray& paths);

    // The same, on the library's own thread: returns at once, and the files come in as their folders are walked,
    // each request's after the one before.
    void addLater (const juce::StringArray& paths);

    // Whether requests of addLater are still being walked, and how many sound files their walks have found so far.
    bool searching() const noexcept { return requests.load() > 0; }
    int found() const noexcept { return foundSoFar.load(); }

    // Both forget whatever addLater has not added yet.
    void set (const juce::StringArray& paths);
    void clear();

    juce::StringArray paths() const;
    int size() const;
    bool empty() const { return size() == 0; }

    // One file drawn at random (one draw from `random`), or none from an empty library.
    juce::File pick (juce::Random& random) const;

private:
    // The sound files that paths name, folders walked; `keepGoing` may end the walk early.
    juce::StringArray soundFiles (const juce::StringArray& paths, const std::function<bool()>& keepGoing);
    void insert (const juce::StringArray& found, uint64_t from);
    void walk();

    mutable std::mutex lock; // guards the list and the set of what it holds
    juce::StringArray list;
    std::unordered_set<std::string> known;
    std::atomic<uint64_t> generation { 0 }; // advanced by set and clear: walks begun before add nothing

    std::mutex queueLock; // guards the queue, the flag and the thread
    std::condition_variable wake;
    std::deque<std::pair<juce::StringArray, uint64_t>> queue;
    bool stopping = false;
    std::thread walker;
    std::atomic<int> requests { 0 }, foundSoFar { 0 };
};

} // namespace fl
