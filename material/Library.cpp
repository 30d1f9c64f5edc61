/*
 * Keeps the library's path list and a set of the paths it holds under one lock, and walks folders
 * either on the caller's thread (add) or on a walker thread started by the first addLater and fed
 * by a queue under a second lock. Each walk carries the generation read when it was asked for; set
 * and clear advance the generation, so insert drops any result of a walk begun before, and a
 * running walk's keepGoing check ends it early. The destructor stops and joins the walker. The
 * window reads the requests and foundSoFar atomics without either lock.
 */
#include "material/Library.h"

#include "material/SoundFile.h"

namespace fl
{

// Advancing the generation makes a walk in progress stop at its next keepGoing check, so the join
// does not wait out a whole folder tree; stopping keeps addLater from queueing or starting a
// thread.
Library::~Library()
{
    {
        const std::lock_guard guard (queueLock);
        stopping = true;
        generation.fetch_add (1);
    }
    wake.notify_all();
    if (walker.joinable())
        walker.join();
}

juce::StringArray Library::soundFiles (const juce::StringArray& paths, const std::function<bool()>& keepGoing)
{
    juce::StringArray found;
    for (const auto& path : paths)
    {
        if (! keepGoing())
            break;
        if (hasControlCharacters (path))
            continue;
        const juce::File entry (path);
        if (isFolder (entry))
        {
            // The count shown is earlier paths' files plus this folder's so far: 3 found before
            // and 10 in the folder read 13.
            for (const auto& file : soundFilesIn (entry, [&] (int inFolder) {
                     foundSoFar.store (found.size() + inFolder);
                     return keepGoing();
                 }))
                found.add (file.getFullPathName());
        }
        else if (entry.existsAsFile() && isSoundFile (entry))
            found.add (entry.getFullPathName());
        foundSoFar.store (found.size());
    }
    return found;
}

// Skips what the list holds already, in constant time a path.
void Library::insert (const juce::StringArray& found, uint64_t from)
{
    const std::lock_guard guard (lock);
    // A set or clear since the walk began has moved the generation on, and the whole result is
    // dropped; checked under the list lock, which set also holds while it advances the generation.
    if (generation.load() != from)
        return;
    for (const auto& path : found)
        if (known.insert (path.toStdString()).second)
            list.add (path);
}

void Library::add (const juce::StringArray& paths)
{
    // Read before the walk, so that a set made during it discards this result.
    const auto from = generation.load();
    insert (soundFiles (paths, [] { return true; }), from);
}

void Library::addLater (const juce::StringArray& paths)
{
    {
        const std::lock_guard guard (queueLock);
        if (stopping)
            return;
        // The stamp taken here, not when the walker reaches the request, so that a set in between
        // makes that walk end at once.
        queue.emplace_back (paths, generation.load());
        requests.fetch_add (1);
        if (! walker.joinable())
            walker = std::thread ([this] { walk(); });
    }
    wake.notify_one();
}

void Library::walk()
{
    std::unique_lock guard (queueLock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            return;
        auto [paths, from] = std::move (queue.front());
        queue.pop_front();
        // Unlocked for the walk so that addLater and the destructor are not held up by it.
        guard.unlock();

        foundSoFar.store (0);
        const auto found = soundFiles (paths, [this, from = from] { return generation.load() == from; });
        insert (found, from);

        guard.lock();
        // Decremented only after insert, so searching stays true until the found files are in the
        // list.
        requests.fetch_sub (1);
    }
}

void Library::set (const juce::StringArray& paths)
{
    const std::lock_guard guard (lock);
    generation.fetch_add (1);
    list = paths;
    known.clear();
    for (const auto& path : paths)
        known.insert (path.toStdString());
}

void Library::clear()
{
    set ({});
}

juce::StringArray Library::paths() const
{
    const std::lock_guard guard (lock);
    return list;
}

int Library::size() const
{
    const std::lock_guard guard (lock);
    return list.size();
}

juce::File Library::pick (juce::Random& random) const
{
    const std::lock_guard guard (lock);
    if (list.isEmpty())
        return {};
    // nextInt (size) gives 0 .. size - 1, always a valid index.
    return juce::File (list[random.nextInt (list.size())]);
}

} // namespace fl
