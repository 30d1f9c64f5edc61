#include "material/Library.h"

#include "material/SoundFile.h"

namespace fl
{

void Library::add (const juce::StringArray& paths)
{
    juce::StringArray found;
    for (const auto& path : paths)
    {
        if (hasControlCharacters (path))
            continue;
        const juce::File entry (path);
        if (isFolder (entry))
        {
            for (const auto& file : soundFilesIn (entry))
                found.add (file.getFullPathName());
        }
        else if (entry.existsAsFile() && isSoundFile (entry))
            found.add (entry.getFullPathName());
    }

    const std::lock_guard guard (lock);
    for (const auto& path : found)
        list.addIfNotAlreadyThere (path);
}

void Library::set (const juce::StringArray& paths)
{
    const std::lock_guard guard (lock);
    list = paths;
}

void Library::clear()
{
    const std::lock_guard guard (lock);
    list.clear();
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
    return juce::File (list[random.nextInt (list.size())]);
}

} // namespace fl
