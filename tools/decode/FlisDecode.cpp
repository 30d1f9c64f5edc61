// flis-decode: decodes one compressed sound file in a process of its own and writes the frames to its standard
// output, for the sound-file reader of FLIS and its tools (material/DecoderProcess.h), so that a decoder that crashes
// or hangs on a damaged file takes only this process down.
// usage: flis-decode --seconds S --rate file|chopper -- FILE
#include "material/DecoderProcess.h"
#include "material/SoundFile.h"

#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace
{

// No core files from a file that crashes a decoder, and no end to a decoder that spins: a minute of processor time.
// Its memory is bounded too, where the sanitizers' own maps allow it.
void limitMyself()
{
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);
    const rlimit minute { 60, 60 };
    setrlimit (RLIMIT_CPU, &minute);
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const rlimit memory { rlim_t { 4 } << 30, rlim_t { 4 } << 30 };
    setrlimit (RLIMIT_AS, &memory);
#endif
}

} // namespace

int main (int argc, char* argv[])
{
    limitMyself();
    if (argc != 7 || std::string (argv[1]) != "--seconds" || std::string (argv[3]) != "--rate" || std::string (argv[5]) != "--")
        return 2;
    char* end = nullptr;
    const double seconds = std::strtod (argv[2], &end);
    const std::string rate = argv[4];
    if (end == argv[2] || *end != '\0' || ! (seconds > 0.0 && seconds <= 3600.0) || (rate != "file" && rate != "chopper"))
        return 2;

    if (argv[6][0] != '/')
        return 2;
    const juce::File file { juce::String (juce::CharPointer_UTF8 (argv[6])) };
    const auto decoded = fl::decodeHere (file, seconds, rate == "chopper" ? fl::SoundRate::chopper : fl::SoundRate::file);
    if (! decoded)
        return 1;
    return fl::writeDecoded (STDOUT_FILENO, *decoded) ? 0 : 1;
}
