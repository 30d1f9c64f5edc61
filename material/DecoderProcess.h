// Compressed sound files (FLAC, Ogg Vorbis, MP3) are decoded in a process of their own, flis-decode, which lies
// beside the program or plug-in binary: their decoders parse the whole stream of a file nobody checked, and one that
// crashes or hangs on a damaged file must take down that process, never the host's. The frames come back through a
// pipe, framed so that a cut-short or garbled answer is refused. Any thread but the audio thread.
#pragma once

#include "material/SoundFile.h"

#include <optional>
#include <string>

namespace fl
{

// The decoder beside the binary this code was loaded from (the plug-in's, the standalone app's or a tool's), or
// nothing when it is missing: compressed files are then refused.
std::optional<std::string> findDecoder();

// Runs the decoder on a file and takes its answer: what readSoundFile would give for the file, or nothing when the
// decoder refuses the file, dies, answers out of form, or has not finished within `timeoutSeconds` (it is killed).
std::optional<Decoded> decodeApart (const std::string& decoder, const juce::File& file, double maxSeconds, SoundRate rate,
                                    double timeoutSeconds = 60.0);

// The decoder's side: writes a decoded file to a descriptor in the form decodeApart reads; false when writing failed.
bool writeDecoded (int fd, const Decoded& decoded);

} // namespace fl
