// Compressed files are decoded in a process of their own: the same frames as decoding here, and nothing worse than
// a refused file from a decoder that dies, hangs or answers out of form; damaged files of every compressed format,
// made and mutated here, never reach this process's decoders.
#include "material/DecoderProcess.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct Folder
{
    juce::File dir = juce::File::createTempFile ("decoder");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }
};

float music (int channel, int frame) { return flis_test::musicalSample (channel, frame, 44100.0); }

// Two seconds of music in a compressed format: FLAC and Ogg Vorbis from the framework's writers, MP3 from the
// encoder the test setup installs.
juce::File makeCompressed (const Folder& folder, const juce::String& extension)
{
    const auto wav = folder / "source.wav";
    EXPECT_TRUE (flis_test::writeWav (wav, 44100.0, 2, 88200, music));
    const auto file = (folder / "music").withFileExtension (extension);
    if (extension == "mp3")
    {
        juce::ChildProcess lame;
        EXPECT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), file.getFullPathName() }));
        EXPECT_TRUE (lame.waitForProcessToFinish (60000));
        EXPECT_EQ (lame.getExitCode(), 0u);
        return file;
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (extension == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), 44100.0, 2, extension == "flac" ? 16 : 0, {}, extension == "ogg" ? 5 : 0));
    EXPECT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer (2, 88200);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 88200; ++i)
            buffer.setSample (c, i, music (c, i));
    writer->writeFromAudioSampleBuffer (buffer, 0, 88200);
    return file;
}

// An Ogg page's checksum over its bytes, that field zeroed (CRC-32, polynomial 0x04C11DB7, not reflected).
uint32_t oggChecksum (const uint8_t* page, size_t bytes)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < bytes; ++i)
    {
        crc ^= static_cast<uint32_t> (page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Writes every whole page's checksum anew, so that damage reaches the decoder rather than being dropped with its
// page by the stream's reader.
void rechecksumOgg (juce::MemoryBlock& bytes)
{
    auto* data = static_cast<uint8_t*> (bytes.getData());
    const size_t size = bytes.getSize();
    for (size_t at = 0; at + 27 <= size;)
    {
        if (std::memcmp (data + at, "OggS", 4) != 0)
        {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        size_t length = 27 + segments;
        if (at + length > size)
            return;
        for (size_t s = 0; s < segments; ++s)
            length += data[at + 27 + s];
        if (at + length > size)
            return;
        std::fill_n (data + at + 22, 4, uint8_t { 0 });
        const uint32_t crc = oggChecksum (data + at, length);
        for (int b = 0; b < 4; ++b)
            data[at + 22 + static_cast<size_t> (b)] = static_cast<uint8_t> (crc >> (8 * b));
        at += length;
    }
}

// A stand-in decoder: a shell script, a new file each time (a file being run cannot be written).
std::string fakeDecoder (const Folder& folder, const juce::String& body)
{
    static int made = 0;
    const auto script = folder / ("fake-decode-" + juce::String (++made));
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    ::chmod (script.getFullPathName().toRawUTF8(), 0755);
    return script.getFullPathName().toStdString();
}

TEST (DecoderProcess, DecodesWhatDecodingHereDecodes)
{
    ASSERT_TRUE (fl::findDecoder().has_value()) << "flis-decode lies beside this test";
    Folder folder;
    for (const char* extension : { "flac", "ogg", "mp3" })
    {
        const auto file = makeCompressed (folder, extension);
        for (const auto rate : { fl::SoundRate::file, fl::SoundRate::chopper })
        {
            const auto apart = fl::readSoundFile (file, 240.0, rate);
            const auto here = fl::decodeHere (file, 240.0, rate);
            ASSERT_TRUE (apart.has_value() && here.has_value()) << extension;
            EXPECT_GT (apart->frames(), 80000) << extension;
            EXPECT_EQ (apart->left, here->left) << extension;
            EXPECT_EQ (apart->right, here->right) << extension;
            EXPECT_EQ (apart->sampleRate, here->sampleRate);
            EXPECT_EQ (apart->sourceFrames, here->sourceFrames);
        }
        EXPECT_EQ (fl::readSoundFile (file, 0.5)->frames(), 22050) << extension << ": the first half second";
    }
}

TEST (DecoderProcess, ADecoderThatDiesHangsOrBabblesGivesNothing)
{
    Folder folder;
    const auto file = makeCompressed (folder, "flac");

    // A stand-in that gives a good answer is heard: the ones below run too.
    fl::Decoded good;
    good.left = { 0.25f, -0.5f };
    good.right = { 0.0f, 1.0f };
    good.sampleRate = 44100.0;
    good.sourceFrames = 2;
    const auto answerPath = (folder / "answer").getFullPathName();
    {
        const int fd = ::open (answerPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_TRUE (fl::writeDecoded (fd, good));
        ::close (fd);
    }
    const auto heard = fl::decodeApart (fakeDecoder (folder, "cat '" + answerPath + "'"), file, 240.0, fl::SoundRate::file, 5.0);
    ASSERT_TRUE (heard.has_value());
    EXPECT_EQ (heard->left, good.left);
    EXPECT_EQ (heard->right, good.right);

    struct Case
    {
        const char* what;
        juce::String body;
        bool late;
    };
    const Case cases[] {
        { "a crash", "kill -SEGV $$", false },
        { "a hang", "sleep 30", true },
        { "an answer cut short", "printf 'FLISDEC1'; exit 0", false },
        { "an answer, then more", "cat '" + answerPath + "' /dev/zero", false },
        { "a good answer, then a failure", "cat '" + answerPath + "'; exit 3", false },
    };
    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE (fl::decodeApart (fakeDecoder (folder, c.body), file, 240.0, fl::SoundRate::file, 0.5).has_value()) << c.what;
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT (took, std::chrono::seconds (5)) << c.what << ": killed when late";
        if (c.late)
        {
            EXPECT_GE (took, std::chrono::milliseconds (400)) << c.what << ": waited for";
        }
    }
    EXPECT_FALSE (fl::decodeApart ((folder / "none").getFullPathName().toStdString(), file, 240.0, fl::SoundRate::file).has_value())
        << "no decoder, no file";
}

// Seeded byte mutations of each format: every damaged file is refused or read, and this process lives on. (Among the
// Ogg files here are some on which the Vorbis decoder divides by zero, which decoded here would end this process.)
TEST (DecoderProcess, DamagedCompressedFilesNeverHurtThisProcess)
{
    Folder folder;
    for (const char* extension : { "flac", "ogg", "mp3" })
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (makeCompressed (folder, extension).loadFileAsData (original));
        juce::Random random (20261214);
        const auto damaged = (folder / "damaged").withFileExtension (extension);
        for (int trial = 0; trial < 60; ++trial)
        {
            juce::MemoryBlock bytes (original);
            auto* data = static_cast<uint8_t*> (bytes.getData());
            // A few bytes anywhere, more near the start where the headers and codebooks are; now and then cut short.
            for (int m = 0, count = 1 + random.nextInt (8); m < count; ++m)
            {
                const int span = random.nextBool() ? std::min<int> (4096, static_cast<int> (bytes.getSize())) : static_cast<int> (bytes.getSize());
                data[random.nextInt (span)] = static_cast<uint8_t> (random.nextInt (256));
            }
            if (trial % 10 == 9)
                bytes.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (bytes.getSize()))));
            if (juce::String (extension) == "ogg")
                rechecksumOgg (bytes);
            ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

            const auto sound = fl::readSoundFile (damaged, 240.0, fl::SoundRate::chopper);
            if (sound)
            {
                EXPECT_LE (sound->frames(), 240 * 48000) << extension << " " << trial;
                for (const float x : sound->left)
                    ASSERT_TRUE (std::isfinite (x)) << extension << " " << trial;
            }
        }
    }
}

} // namespace
