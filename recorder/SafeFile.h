// Writing a file so that it is either wholly there or not at all: the bytes go to a temporary file in the target's
// folder, which is flushed to the disk, checked and only then renamed over the target. A full disk, a failed write
// or a process that dies part-way leaves the target as it was. Any thread but the audio thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <span>

namespace gj
{

class SafeFile
{
public:
    // Makes the temporary file, with the permissions of the file it is to replace. A target that exists and is not a
    // regular file (a device, a FIFO, a folder) is refused: renaming over it would take a device node's place,
    // writing into it could block or go nowhere. So is a path the folder cannot hold (a name too long) or reach.
    // Temporaries that writers killed part-way left in the folder are cleared away first.
    explicit SafeFile (const juce::File& target);

    // Removes the temporary file unless commit() succeeded.
    ~SafeFile();

    SafeFile (const SafeFile&) = delete;
    SafeFile& operator= (const SafeFile&) = delete;

    // Whether the temporary file is open and every write so far succeeded.
    bool ok() const noexcept;

    // A stream into the temporary file. It may be handed to a writer that insists on owning its stream; it must be
    // destroyed before commit(). nullptr when the file could not be made.
    std::unique_ptr<juce::OutputStream> stream();

    // Flushes and syncs the temporary file, renames it over the target and closes it. false, with the target
    // untouched and no temporary left, when anything failed on the way.
    bool commit();

    // Commits several files as one: all of them or none. Every file is flushed, synced and checked before the first
    // is renamed into place; should a rename fail even so, the files already moved are put back as they were (the
    // file each replaced, or none). false when one failed: its error() says why, and no temporary is left.
    static bool commitAll (std::span<SafeFile* const> files);

    // Why it failed, in a few words ("No space left on device", "not a regular file"); empty while all is well.
    juce::String error() const;

    // The whole text as a file, in one go.
    static bool writeText (const juce::File& target, const juce::String& text, juce::String* error = nullptr);

    // Whether two targets are one file once written: the same name in the same folder, links on the way to the
    // folder followed (a target that is itself a link is replaced, not followed), folders not made yet included.
    static bool sameTarget (const juce::File& a, const juce::File& b);

    struct Sink; // the temporary file and its buffer

private:
    std::unique_ptr<Sink> sink;
};

} // namespace gj
