/*
 * Decodes WAVE, MPEG audio and Ogg Vorbis images to PCM and checks the sizes, formats, samples and
 * logged errors. The early tests pass images in memory to decode_image or call single helpers;
 * those using the SoundFile fixture write files and go through DecodeSoundFile. A null data
 * pointer asks for the size alone, a pointer to a null block makes the decoder allocate one that
 * the caller frees with LocalFree, and a block already supplied is filled in place. The last tests
 * cover the store of kept decodes, which outlives a test, so they empty it before they start.
 */
#include "device/sound_file.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "engine/pak_format.h"
#include "sound_encode.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

using namespace dunvel::sound_file;
using soundtest::pcm16;
using soundtest::wave;

namespace {

struct decoded {
    DWORD size = 0;
    WAVEFORMATEX format{};
    std::vector<uint8_t> bytes;  // the block, when one was asked for
};

// Decodes an image held in memory into a block of its own.
decoded decode(const std::vector<uint8_t>& image, bool withData, DWORD limit, float gain = 1.0f) {
    decoded d;
    void* block = nullptr;
    // Without withData the decoder receives no place for a block and reports just the size, so
    // bytes stays empty.
    d.size = decode_image(image, "test", &d.format, withData ? &block : nullptr, limit, gain);
    if (block) {
        // The bytes are copied out because the block belongs to the caller and is freed on the
        // next line.
        d.bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + d.size);
        LocalFree(block);
    }
    return d;
}

class SoundFile : public ::testing::Test {
protected:
    std::string path(const std::string& relative) const {
        std::string p;
        // Cuts each UTF-16 unit to one byte, which is right for ASCII paths; other characters in
        // the folder's path would be damaged.
        for (char16_t c : content.folder().wide(relative)) p.push_back(static_cast<char>(c));
        return p;
    }
    testsupport::data_folder content;
};

TEST(SoundFileWave, SizesAndBytesFromTheCanonicalHeader) {
    const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool data;
        DWORD limit;
        DWORD size;
        std::vector<uint8_t> bytes;
    };
    // The last argument of wave, where given, is the data size declared in the header. Without a
    // limit, a data request yields no more than the bytes present (8 of 4000), while a size-only
    // request trusts the header (4000). With a limit and data the result is exactly the limit: cut
    // when the data is longer, filled with zeros when it is shorter. The last image is one byte
    // short of the 44-byte header.
    const Case cases[] = {
        {"whole", wave(2, 22050, 16, pcm), true, 0, 8, pcm},
        {"header only", wave(2, 22050, 16, {}, 4000), false, 0, 4000, {}},
        {"data shorter than declared", wave(2, 22050, 16, pcm, 4000), true, 0, 8, pcm},
        {"limit past the data", wave(2, 22050, 16, pcm), true, 12, 12, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
        {"limit inside the data", wave(2, 22050, 16, pcm), true, 4, 4, {1, 2, 3, 4}},
        {"limit past the bytes present", wave(2, 22050, 16, {1, 2}, 100), true, 6, 6, {1, 2, 0, 0, 0, 0}},
        {"shorter than a header", std::vector<uint8_t>(43, 0), true, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const decoded d = decode(c.image, c.data, c.limit);
        EXPECT_EQ(d.size, c.size) << c.what;
        EXPECT_EQ(d.bytes, c.bytes) << c.what;
        // The image that is too short gives size 0 and no format, so the format is checked just
        // for the others. 22050 frames of 4 bytes make the 88200 bytes per second.
        if (d.size) {
            EXPECT_EQ(d.format.wFormatTag, WAVE_FORMAT_PCM) << c.what;
            EXPECT_EQ(d.format.nChannels, 2) << c.what;
            EXPECT_EQ(d.format.nSamplesPerSec, 22050u) << c.what;
            EXPECT_EQ(d.format.nAvgBytesPerSec, 88200u) << c.what;
            EXPECT_EQ(d.format.nBlockAlign, 4) << c.what;
            EXPECT_EQ(d.format.wBitsPerSample, 16) << c.what;
        }
    }
}

TEST(SoundFileWave, Id3TagsAreSkippedOnlyWhenTheyFit) {
    const std::vector<uint8_t> body = wave(1, 8000, 8, {130, 131});
    // A tag of 4 bytes after its 10-byte header, then the WAVE image.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 4, 9, 9, 9, 9};
    // The decoder has to step over 10 + 4 bytes to find the WAVE header; starting at 0 it would
    // read tag bytes as format fields.
    tagged.insert(tagged.end(), body.begin(), body.end());
    decoded d = decode(tagged, true, 0);
    EXPECT_EQ(d.bytes, (std::vector<uint8_t>{130, 131}));
    // A tag claiming more than the file: the whole image is read as WAVE.
    std::vector<uint8_t> beyond = body;
    // The four size bytes carry 7 bits each, so this tag claims 268435455 bytes in an image of 46.
    const uint8_t id3[10] = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    // Overwrites "RIFF", the RIFF size and the first two letters of "WAVE". The format fields lie
    // further on and stay intact, so the decode succeeds only because those first bytes are not
    // insisted on.
    std::copy(id3, id3 + 10, beyond.begin());
    d = decode(beyond, true, 0);
    EXPECT_EQ(d.bytes, (std::vector<uint8_t>{130, 131}));
    EXPECT_EQ(d.format.nSamplesPerSec, 8000u);
}

TEST(SoundFileGain, SaturatesAroundSilence) {
    decoded d = decode(wave(1, 8000, 16, pcm16({20000, -20000, 100, 0})), true, 0, 2.0f);
    // 20000 x 2 = 40000 does not fit in 16 bits and is held at 32767 instead of wrapping to a
    // negative sample.
    EXPECT_EQ(d.bytes, pcm16({32767, -32768, 200, 0}));
    d = decode(wave(1, 8000, 8, {200, 100, 128, 129}), true, 0, 2.0f);
    // 8-bit samples are unsigned with silence at 128, so the gain acts on the distance from 128:
    // 200 is 72 above, doubled to 144, and 272 is held at 255; 100 is 28 below and becomes 128 -
    // 56 = 72. Scaling the raw byte would shift silence itself.
    EXPECT_EQ(d.bytes, (std::vector<uint8_t>{255, 72, 128, 130}));
    d = decode(wave(1, 8000, 16, pcm16({20000, -7})), true, 0, 1.0f);
    EXPECT_EQ(d.bytes, pcm16({20000, -7}));
    // Without a format output no gain is applied.
    void* block = nullptr;
    const auto image = wave(1, 8000, 16, pcm16({20000}));
    // The returned size is in bytes: one 16-bit sample makes 2.
    ASSERT_EQ(decode_image(image, "x", nullptr, &block, 0, 2.0f), 2u);
    EXPECT_EQ(*static_cast<int16_t*>(block), 20000);
    LocalFree(block);
}

TEST(SoundFileGain, VectorFormsGiveTheScalarResults) {
    // A fixed seed gives the same samples in each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    // The huge gains force saturation both ways and the negative ones flip the sign. For NaN no
    // particular result is demanded, just that both forms agree.
    const float gains[] = {0.0f, 0.37f, 1.5f, 2.0f, -1.25f, 1e9f, -1e9f, std::nanf("")};
    for (const float gain : gains) {
        // The counts cover an empty buffer, one shorter than eight samples, a whole multiple of
        // eight and sixteen, and 1031, which leaves 7 over after blocks of 8, 16 or 32, so the
        // tail handling is reached as well.
        for (const size_t count : {size_t{0}, size_t{5}, size_t{16}, size_t{1031}}) {
            std::vector<int16_t> a(count);
            for (auto& s : a) s = static_cast<int16_t>(random());
            // Both forms work in place, so each needs its own copy of the same input.
            std::vector<int16_t> b = a;
            apply_gain16(a.data(), a.size(), gain);
            apply_gain16_scalar(b.data(), b.size(), gain);
            EXPECT_EQ(a, b) << "16-bit gain " << gain << " count " << count;
            std::vector<uint8_t> c(count);
            for (auto& s : c) s = static_cast<uint8_t>(random());
            std::vector<uint8_t> e = c;
            apply_gain8(c.data(), c.size(), gain);
            apply_gain8_scalar(e.data(), e.size(), gain);
            EXPECT_EQ(c, e) << "8-bit gain " << gain << " count " << count;
        }
    }
}

TEST(SoundFileMpeg, FrameHeaderGivesTheSourceFormat) {
    struct Case {
        uint8_t header[4];
        WORD channels;
        DWORD rate, average;
        WORD block;
    };
    // In each row the average is the bit rate / 8 and the block is 144 x bit rate / sample rate,
    // rounded down, whatever the layer or version: 144 x 192000 / 44100 = 626.9 gives 626, and 144
    // x 448000 / 32000 gives 2016. A bit rate of 0 makes both 0.
    const Case cases[] = {
        {{0xFF, 0xFB, 0xB0, 0x00}, 2, 44100, 24000, 626},  // MPEG-1 layer III, 192 kbit/s
        {{0xFF, 0xFB, 0x90, 0xC0}, 1, 44100, 16000, 417},  // 128 kbit/s, mono
        {{0xFF, 0xFD, 0x14, 0x00}, 2, 48000, 4000, 96},    // MPEG-1 layer II, 32 kbit/s
        {{0xFF, 0xFF, 0xE8, 0x00}, 2, 32000, 56000, 2016}, // MPEG-1 layer I, 448 kbit/s
        {{0xFF, 0xF3, 0x84, 0x40}, 2, 24000, 8000, 384},   // MPEG-2 layer III, 64 kbit/s
        {{0xFF, 0xF7, 0x84, 0x00}, 2, 24000, 16000, 768},  // MPEG-2 layer I, 128 kbit/s
        {{0xFF, 0xE3, 0x18, 0xC0}, 1, 8000, 1000, 144},    // MPEG-2.5, 8 kbit/s
        {{0xFF, 0xFB, 0x0C, 0x00}, 2, 44100, 0, 0},        // free format; sample-rate index 3 is taken as 0
    };
    for (const auto& c : cases) {
        const MPEGLAYER3WAVEFORMAT f = mpeg_source_format(c.header);
        EXPECT_EQ(f.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
        // The top two bits of the fourth byte choose the channels: 3 (0xC0) is mono, while 0 and 1
        // (0x00, 0x40) give two channels.
        EXPECT_EQ(f.wfx.nChannels, c.channels) << int(c.header[2]);
        EXPECT_EQ(f.wfx.nSamplesPerSec, c.rate) << int(c.header[2]);
        EXPECT_EQ(f.wfx.nAvgBytesPerSec, c.average) << int(c.header[2]);
        EXPECT_EQ(f.nBlockSize, c.block) << int(c.header[2]);
        // The 12 bytes are the fields that MPEGLAYER3WAVEFORMAT adds after WAVEFORMATEX: 2 + 4 + 2
        // + 2 + 2.
        EXPECT_EQ(f.wfx.cbSize, 12);
        EXPECT_EQ(f.wID, 1);
        EXPECT_EQ(f.fdwFlags, 2u);
        EXPECT_EQ(f.nFramesPerBlock, 1);
        EXPECT_EQ(f.nCodecDelay, 1393);
    }
}

TEST_F(SoundFile, Mp3DecodesWithinOneFrameAndHonoursTags) {
    // A leading tag with 2 bytes of content, 12 in all, so the first frame header is not at the
    // start of the file.
    std::vector<uint8_t> image = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0};
    const std::vector<uint8_t> frames = soundtest::mp3_silence(20);
    image.insert(image.end(), frames.begin(), frames.end());
    // Together with the 125 bytes below this forms a trailing tag of 128 bytes, which must not be
    // decoded as sound.
    image.insert(image.end(), {'T', 'A', 'G'});
    image.insert(image.end(), 125, 'x');
    content.folder().write("sound/tone.mp3", image);
    WAVEFORMATEX format{};
    void* block = nullptr;
    const DWORD size = DecodeSoundFile(path("sound/tone.mp3").c_str(), &format, &block, 0, 1.0f);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 4);
    // The first frame's header is not passed on: 19 frames of 1152 samples, within one frame.
    const DWORD frame = 1152 * 4;
    // The codec may hold back or add a frame, so the size is checked as a range of one frame of
    // 4608 bytes on either side of 19.
    EXPECT_GE(size, 18 * frame);
    EXPECT_LE(size, 20 * frame);
    const auto* pcm = static_cast<const int16_t*>(block);
    // ASSERT stops at the first sample that is not zero; EXPECT could report tens of thousands of
    // them.
    for (DWORD i = 0; i < size / 2; ++i) ASSERT_EQ(pcm[i], 0) << i;
    LocalFree(block);
    // The limit caps the size; no data output gives the size alone.
    EXPECT_EQ(DecodeSoundFile(path("sound/tone.mp3").c_str(), &format, nullptr, 8000, 1.0f), 8000u);
}

TEST(SoundFileMpegShort, ShorterThanAFrameHeaderYieldsNothing) {
    // Both images begin like a frame but end before its fourth header byte, so the header must not
    // be read. The second one takes the size-only path.
    EXPECT_EQ(decode({0xFF, 0xFB}, true, 0).size, 0u);
    EXPECT_EQ(decode({0xFF, 0xFB, 0xB0}, false, 0).size, 0u);
}

TEST_F(SoundFile, AcmFailuresAreLoggedWithTheirText) {
    // A free-format frame has no block size: the conversion cannot be made.
    content.folder().write("sound/free.mp3", std::vector<uint8_t>{0xFF, 0xFB, 0x00, 0x00, 1, 2, 3, 4});
    // Format and data outputs may both be null; the conversion is still attempted and its failure
    // logged.
    EXPECT_EQ(DecodeSoundFile(path("sound/free.mp3").c_str(), nullptr, nullptr, 0, 1.0f), 0u);
    // The entry names the file and ends with the text that acm_error_text gives for code 512.
    EXPECT_NE(content.take_log().find("dslib:ACM Error(" + path("sound/free.mp3") +
                                      "): The requested operation cannot be performed."),
              std::string::npos);
}

TEST(SoundFileTexts, ErrorTexts) {
    // The last two rows have no text of their own. Code 0 means success in the multimedia API, yet
    // it gets the same fallback as an unlisted code.
    const std::pair<MMRESULT, const char*> acm[] = {
        {1, "unspecified error."},
        {7, "memory allocation error."},
        {11, "invalid parameter passed."},
        {21, "more data to be returned."},
        {512, "The requested operation cannot be performed."},
        {513, "busy."},
        {514, "The stream header specified in pash is currently not prepared."},
        {515, "The user chose the Cancel button or the Close command on the System menu to close the dialog box."},
        {0, "unknown error."},
        {22, "unknown error."},
    };
    for (const auto& [code, text] : acm) EXPECT_STREQ(acm_error_text(code), text) << code;
    // -130 and -131 lie between codes that have a text, so they show that the lookup goes by
    // single code and not by range.
    const std::pair<int, const char*> ogg[] = {
        {-134, "Vorbis version mismatch."},
        {-133, "Invalid Vorbis bitstream header."},
        {-132, "Bitstream does not contain any Vorbis data."},
        {-129, "Internal logic fault; indicates a bug or heap/stack corruption."},
        {-128, "A read from media returned an error."},
        {-130, "unknown error."},
        {-131, "unknown error."},
    };
    for (const auto& [code, text] : ogg) EXPECT_STREQ(ogg_error_text(code), text) << code;
}

TEST(SoundFileOgg, MemoryCallbacks) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ten bytes, read from position 0. The calls below share this source, and each one depends on
    // where the call before left the position.
    OggMemorySource s{bytes, 10, 0};
    uint8_t out[10] = {};
    // The result counts elements, as fread does: two elements of 3 bytes, which moves the position
    // to 6.
    EXPECT_EQ(OggMemoryRead(out, 3, 2, &s), 2u);
    EXPECT_EQ(out[5], 5);
    // Four bytes remain, enough for one element of 3. The position goes to 9 and the last byte
    // stays for the next read.
    EXPECT_EQ(OggMemoryRead(out, 3, 5, &s), 1u);  // only whole elements before the end
    EXPECT_EQ(OggMemoryTell(&s), 9);
    EXPECT_EQ(OggMemoryRead(out, 1, 5, &s), 1u);
    EXPECT_EQ(OggMemoryRead(out, 1, 5, &s), 0u);
    struct Seek {
        int64_t offset;
        int origin;
        int result;
    };
    // The result is the new position, not 0 as with fseek. In order: 4 from the start; 4 + 3 = 7;
    // 10 - 2 = 8; 20 is held to the end at 10; 10 - 11 lies before the start and gives -1; the
    // unknown origin 7 gives 0; the last offset keeps its low 32 bits, 3. The second row relies on
    // the first, so the order matters.
    const Seek seeks[] = {{4, 0, 4}, {3, 1, 7}, {-2, 2, 8}, {20, 0, 10}, {-11, 2, -1},
                          {5, 7, 0}, {0x100000003ll, 0, 3}};
    for (const auto& k : seeks) EXPECT_EQ(OggMemorySeek(&s, k.offset, k.origin), k.result) << k.offset << "/" << k.origin;
    // A null source gives -1 from all four callbacks; for the read, which returns size_t, that is
    // the largest value.
    EXPECT_EQ(OggMemoryRead(out, 1, 1, nullptr), static_cast<size_t>(-1));
    EXPECT_EQ(OggMemorySeek(nullptr, 0, 0), -1);
    EXPECT_EQ(OggMemoryClose(nullptr), -1);
    EXPECT_EQ(OggMemoryClose(&s), 0);
    EXPECT_EQ(OggMemoryTell(nullptr), -1);
}

TEST_F(SoundFile, OggDecodesWholeOrUpToTheLimit) {
    const long frames = 22050;
    const auto tone = soundtest::ogg_vorbis(1, 22050, frames, 0.3f, [](long i, int) {
        return 0.5f * static_cast<float>(std::sin(i * 0.05));
    });
    ASSERT_FALSE(tone.empty());
    content.folder().write("sound/tone.ogg", tone);
    WAVEFORMATEX format{};
    void* block = nullptr;
    DWORD size = DecodeSoundFile(path("sound/tone.ogg").c_str(), &format, &block, 0, 1.0f);
    // Vorbis changes the samples but keeps their number, so the size is exact: 22050 frames x 2
    // bytes = 44100.
    EXPECT_EQ(size, static_cast<DWORD>(frames * 2));
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
    ASSERT_NE(block, nullptr);
    int16_t peak = 0;
    for (DWORD i = 0; i < size / 2; ++i) peak = std::max<int16_t>(peak, static_cast<const int16_t*>(block)[i]);
    // The tone peaks at half scale, about 16383. The lower bound of 12000 leaves room for the loss
    // of the encoding and still rules out silence or a wrong scale.
    EXPECT_GT(peak, 12000);
    LocalFree(block);
    // Without data the size alone.
    EXPECT_EQ(DecodeSoundFile(path("sound/tone.ogg").c_str(), &format, nullptr, 0, 1.0f), 0u)
        << "only limit + 44 bytes are read without data";

    // Noise compresses badly: limit + 44 bytes decode to more than the limit.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    const auto loud = soundtest::ogg_vorbis(2, 44100, 44100 * 3, 1.0f, [&](long, int) { return noise(random); });
    // Makes sure that the file is longer than the part read under the limit, so that the decoder
    // works on a stream cut off in the middle.
    ASSERT_GT(loud.size(), 65536u + 44u);
    content.folder().write("sound/noise.ogg", loud);
    block = nullptr;
    size = DecodeSoundFile(path("sound/noise.ogg").c_str(), &format, &block, 65536, 1.0f);
    // The compressed bytes read would expand to more than the limit, so the output has to stop at
    // exactly 65536.
    EXPECT_EQ(size, 65536u);
    LocalFree(block);
}

TEST_F(SoundFile, BrokenOggIsLoggedAndFails) {
    // The four letters are enough for the image to be taken as Ogg, while the zeros behind them
    // form no valid page, so the failure comes from opening the stream.
    std::vector<uint8_t> image = {'O', 'g', 'g', 'S'};
    image.insert(image.end(), 60, 0);
    content.folder().write("sound/bad.ogg", image);
    void* block = nullptr;
    WAVEFORMATEX format{};
    EXPECT_EQ(DecodeSoundFile(path("sound/bad.ogg").c_str(), &format, &block, 0, 1.0f), 0u);
    // On failure the caller's pointer stays null, so there is nothing to free.
    EXPECT_EQ(block, nullptr);
    const std::string log = content.take_log();
    // Stops after the file name because the exact reason is not part of what this test fixes.
    EXPECT_NE(log.find("dslib:Ogg/Vorbis Error(" + path("sound/bad.ogg") + "): "), std::string::npos) << log;
    // A missing file is reported by the reader.
    EXPECT_EQ(DecodeSoundFile(path("sound/none.wav").c_str(), &format, &block, 0, 1.0f), 0u);
    EXPECT_NE(content.take_log().find("File not found."), std::string::npos);
}

// A whole decode is kept for the next decode of the same file; what the
// caller gets is always what a fresh decode of the file as it is now gives.
TEST_F(SoundFile, KeptDecodesGiveWhatAFreshDecodeOfTheFileGives) {
    // Decodes kept by an earlier test would otherwise still be in the store.
    forget_kept_sounds();
    const std::vector<int16_t> first = {100, -200, 300, -400}, second = {7, 8, 9, 10};
    std::vector<int16_t> doubled;
    for (int16_t v : first) doubled.push_back(static_cast<int16_t>(v * 2));
    const std::string file = path("sound/hit.wav");
    const auto where = content.folder().path() / "sound/hit.wav";
    // Sets the access and modification times to a chosen moment in the past, so a case decides the
    // time stamp itself instead of inheriting the moment of writing.
    auto age = [&](int64_t seconds_ago) {
        const timespec t{::time(nullptr) - seconds_ago, 0};
        timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, where.c_str(), times, 0), 0);
    };
    // With no block given the decoder allocates one, which is freed here; a block passed in stays
    // with the caller, who must make it large enough for the whole decode.
    auto samples = [&](float gain, void* into = nullptr) {
        WAVEFORMATEX format{};
        void* block = into;
        const DWORD size = DecodeSoundFile(file.c_str(), &format, &block, 0, gain);
        std::vector<int16_t> out(size / 2);
        if (block) std::memcpy(out.data(), block, out.size() * 2);
        EXPECT_EQ(format.nSamplesPerSec, 22050u);
        EXPECT_EQ(format.wBitsPerSample, 16);
        if (block && !into) LocalFree(block);
        return out;
    };

    // The gain scales the caller's copy, never the samples kept.
    content.folder().write("sound/hit.wav", wave(1, 22050, 16, pcm16(first)));
    age(3600);
    // The order of gains 2, 1, 2 matters: had the first call scaled the kept samples, the second
    // would return 200 instead of 100, and the third would double once more.
    EXPECT_EQ(samples(2.0f), doubled);
    EXPECT_EQ(samples(1.0f), first);
    EXPECT_EQ(samples(2.0f), doubled);
    // Four samples, exactly the size of the decode. Both the returned copy and the block itself
    // are compared, which shows that the data was written in place.
    std::vector<int16_t> block(4, 0);
    EXPECT_EQ(samples(1.0f, block.data()), first);
    EXPECT_EQ(block, first);

    // Rewritten, of the same size, at another time: decoded anew.
    content.folder().write("sound/hit.wav", wave(1, 22050, 16, pcm16(second)));
    // Both versions hold four samples, so the file size cannot tell them apart; the changed time
    // has to.
    age(1800);
    EXPECT_EQ(samples(1.0f), second);

    // Rewritten just now, twice within one time stamp: the second is seen.
    content.folder().write("sound/hit.wav", wave(1, 22050, 16, pcm16(first)));
    // Takes the time stamp of the first version, which is put back on the second one below.
    struct stat st {};
    ASSERT_EQ(::stat(where.c_str(), &st), 0);
    EXPECT_EQ(samples(1.0f), first);
    content.folder().write("sound/hit.wav", wave(1, 22050, 16, pcm16(second)));
    // Size and modification time now equal those of the first version. A lookup that trusted these
    // two alone would return the old samples.
    timespec same[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, where.c_str(), same, 0), 0);
    EXPECT_EQ(samples(1.0f), second);

    // Removed: nothing plays, and the reader says so.
    std::filesystem::remove(where);
    // Clears what was logged so far, so that the message found below must come from this decode.
    content.take_log();
    WAVEFORMATEX format{};
    void* none = nullptr;
    EXPECT_EQ(DecodeSoundFile(file.c_str(), &format, &none, 0, 1.0f), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(content.take_log().find("File not found."), std::string::npos);
}

// A file played again is read and decoded once; a changed file is decoded
// anew. Kept decodes stay within 32 MiB, one decode within 8 MiB, and the
// decode used longest ago goes first.
TEST_F(SoundFile, KeptDecodesAreDecodedOnceAndBounded) {
    forget_kept_sounds();
    const auto folder = content.folder().path();
    // Writes a mono 16-bit WAVE file and dates it back, so that a rewrite can be given a different
    // time at will.
    auto put = [&](const std::string& name, const std::vector<uint8_t>& pcm, int64_t seconds_ago) {
        content.folder().write(name, wave(1, 22050, 16, pcm));
        const timespec t{::time(nullptr) - seconds_ago, 0};
        timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
    };
    auto play = [&](const std::string& name) {
        WAVEFORMATEX format{};
        void* block = nullptr;
        const DWORD size = DecodeSoundFile(path(name).c_str(), &format, &block, 0, 1.0f);
        std::vector<uint8_t> out;
        if (block) out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        if (block) LocalFree(block);
        return out;
    };
    // The counter starts again at 0 when the store is emptied, so the numbers below count from the
    // last forget_kept_sounds.
    auto decodes = [] { return kept_sound_count().decodes; };

    const std::vector<uint8_t> hit = pcm16({100, -200, 300}), other = pcm16({5, 6, 7});
    put("sound/hit.wav", hit, 3600);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(play("sound/hit.wav"), hit);
    // Three plays and one decode: the second and third were served from the store.
    EXPECT_EQ(decodes(), 1u);
    put("sound/hit.wav", other, 1800);
    EXPECT_EQ(play("sound/hit.wav"), other);
    EXPECT_EQ(play("sound/hit.wav"), other);
    // Replacing the file costs one decode more, not one for each of its two plays.
    EXPECT_EQ(decodes(), 2u);

    // Four decodes of 8 MiB fill the bound; a fifth puts out the one used longest ago.
    forget_kept_sounds();
    const size_t mib8 = size_t{8} << 20;
    for (int i = 0; i < 6; ++i) {
        // Files 0 to 4 are exactly 8 MiB, the largest size still kept; file 5 is one 16-bit sample
        // over. Each is filled with its index + 1, so one byte tells which file was played.
        std::vector<uint8_t> pcm(i == 5 ? mib8 + 2 : mib8, static_cast<uint8_t>(i + 1));
        put("sound/big" + std::to_string(i) + ".wav", pcm, 3600);
    }
    auto big = [](int i) { return "sound/big" + std::to_string(i) + ".wav"; };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(play(big(i)).size(), mib8);
    EXPECT_EQ(kept_sound_count().entries, 4u);
    // The bounds are inclusive: 4 x 8 MiB is exactly 32 MiB, and nothing has been put out yet.
    EXPECT_EQ(kept_sound_count().bytes, 4 * mib8);
    // Served from the store, so the count of decodes stays at 4. This play moves big0 behind the
    // others and leaves big1 as the one used longest ago.
    EXPECT_EQ(play(big(0))[0], 1);  // big0 is now the latest used
    EXPECT_EQ(decodes(), 4u);
    // Checks the last byte, so a decode cut short would show. Making room for big4 puts out big1
    // and not big0, as the two plays after this confirm.
    EXPECT_EQ(play(big(4))[mib8 - 1], 5);
    EXPECT_EQ(kept_sound_count().entries, 4u);
    EXPECT_EQ(kept_sound_count().bytes, 4 * mib8);
    EXPECT_EQ(decodes(), 5u);
    EXPECT_EQ(play(big(0))[0], 1);  // still kept
    EXPECT_EQ(decodes(), 5u);
    // Decoding big1 again puts out another entry, so the store stays at four.
    EXPECT_EQ(play(big(1))[0], 2);  // put out, decoded again
    EXPECT_EQ(decodes(), 6u);
    // Over 8 MiB on its own: played, never kept.
    EXPECT_EQ(play(big(5)).size(), mib8 + 2);
    EXPECT_EQ(play(big(5)).size(), mib8 + 2);
    // Each play of the oversized file cost a decode: 6 + 2 = 8.
    EXPECT_EQ(decodes(), 8u);
    // The oversized file did not push out the kept entries either.
    EXPECT_EQ(kept_sound_count().bytes, 4 * mib8);
    // Gives back the 32 MiB and leaves the store empty for the tests that follow.
    forget_kept_sounds();
}

// An archive entry kept from one set of archives is not taken for the entry
// of the same name, size and time in another.
TEST_F(SoundFile, KeptDecodesOfArchiveEntriesFollowTheMountedArchives) {
    forget_kept_sounds();
    auto mount = [&](const std::vector<int16_t>& samples) {
        // The earlier archive is unmounted before data.pak is written again, and just the new one
        // is mounted afterwards.
        ResetArchives();
        dunvel::pak::source_file f;
        f.path = u"sound/boom.wav";
        f.data = wave(1, 22050, 16, pcm16(samples));
        // The times are the same in both archives, as are the name and the length of three
        // samples, so nothing in the entry itself shows that its content changed.
        f.created = f.accessed = f.written = FILETIME{1000, 0};
        std::vector<uint8_t> image;
        std::string reason;
        ASSERT_TRUE(dunvel::pak::build_archive({f}, 0, 6, image, reason)) << reason;
        content.folder().write("data.pak", image);
        ASSERT_TRUE(MountArchive(content.folder().wide("data.pak").c_str(), nullptr));
    };
    auto samples = [&] {
        WAVEFORMATEX format{};
        void* block = nullptr;
        // The sound exists only inside the archive; no loose file of that name is written, so the
        // samples can come from nowhere else but the archive or the store.
        const DWORD size = DecodeSoundFile(path("sound/boom.wav").c_str(), &format, &block, 0, 1.0f);
        std::vector<int16_t> out(size / 2);
        if (block) std::memcpy(out.data(), block, out.size() * 2);
        if (block) LocalFree(block);
        return out;
    };
    const std::vector<int16_t> first = {1, 2, 3}, second = {4, 5, 6};
    mount(first);
    EXPECT_EQ(samples(), first);
    // The second play with the same archive mounted must match as well, now that a decode may have
    // been kept.
    EXPECT_EQ(samples(), first);
    mount(second);
    // Returning 1, 2, 3 here would mean that a decode from the earlier archive was taken for this
    // entry.
    EXPECT_EQ(samples(), second);
    // Mounted archives outlive the test, so they are dropped before the next one looks up its
    // files.
    ResetArchives();
}

}  // namespace
