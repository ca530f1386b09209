/*
 * Decodes MPEG audio, Ogg Vorbis and WAVE files to PCM in LocalAlloc blocks, applies a gain, and
 * keeps recent whole decodes for reuse. DecodeSoundFile sends a whole-file request through
 * decode_kept, which looks the file up again and copies the kept samples if it is still the same
 * file; a request with a limit, or for the size alone, goes straight to decode_image. That
 * function picks the decoder from the first bytes after any leading tag. Samples are kept before
 * gain, so each caller's gain touches only its own copy. One lock guards the kept sounds and is
 * not held while a file is read or decoded.
 */
#include "device/sound_file.h"

#include "engine/archive.h"
#include "engine/archive_set.h"
#include "engine/byte_io.h"
#include "engine/log.h"
#include "engine/string.h"

#include "platform/win32.h"

#include <vorbis/vorbisfile.h>

#include <emmintrin.h>
#include <smmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dunvel::sound_file {
namespace {

// The plain RIFF layout: 12 bytes up to the WAVE mark, 24 for the format chunk and 8 for the data
// chunk's id and length. decode_wave reads its fields at fixed offsets within it.
constexpr size_t kWaveHeader = 44;

// Built byte by byte, so the pointer needs no alignment and the result does not depend on the
// machine's byte order.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Bitrates in kbit/s by index 1..14 (index 0 and 15 give 0).
constexpr uint16_t kRateMpeg1Layer1[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr uint16_t kRateMpeg1Layer2[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint16_t kRateMpeg1Layer3[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint16_t kRateMpeg2Layer1[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
// Serves layers II and III of MPEG-2 and every layer of MPEG-2.5.
constexpr uint16_t kRateMpeg2Other[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Rows are MPEG-1, MPEG-2 and MPEG-2.5, each at half the rates of the row above; columns follow
// the header's sample rate index.
constexpr uint32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// A block the decoder allocated; handed to the caller or freed.
struct local_block {
    void* p = nullptr;
    ~local_block() {
        if (p) LocalFree(p);
    }
    void* release() { return std::exchange(p, nullptr); }
};

void write_format(WAVEFORMATEX* out, const WAVEFORMATEX& f) {
    // Callers may pass null when they do not want the format. cbSize is not written, so the
    // caller's structure keeps its own value there.
    if (!out) return;
    out->wFormatTag = f.wFormatTag;
    out->nChannels = f.nChannels;
    out->nSamplesPerSec = f.nSamplesPerSec;
    out->nAvgBytesPerSec = f.nAvgBytesPerSec;
    out->nBlockAlign = f.nBlockAlign;
    out->wBitsPerSample = f.wBitsPerSample;
}

// The caller's block, or a fresh zeroed one of `bytes` stored in *data.
uint8_t* output_block(void** data, DWORD bytes) {
    // A block passed in must already hold `bytes`; its size is not known here. On failure *data
    // stays null, so the caller has nothing to free.
    if (*data) return static_cast<uint8_t*>(*data);
    void* block = LocalAlloc(LPTR, bytes);
    if (!block) return nullptr;
    *data = block;
    return static_cast<uint8_t*>(block);
}

DWORD decode_mpeg(std::span<const uint8_t> image, size_t frame, const char* name, WAVEFORMATEX* format, void** data,
                  DWORD limit) {
    size_t end = image.size();
    // An ID3v1 tag fills the last 128 bytes of a file and is no audio, so it is cut off before the
    // converter sees it.
    if (image.size() >= 128 && std::memcmp(image.data() + image.size() - 128, "TAG", 3) == 0) end -= 128;
    if (end < frame + 4) return 0;
    MPEGLAYER3WAVEFORMAT source = mpeg_source_format(image.data() + frame);
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    // The first frame's four header bytes describe the format and are left out of the input: with
    // the frame at 0 and the end at 10004, 10000 bytes are converted.
    const DWORD sourceBytes = static_cast<DWORD>(end - frame - 4);
    HACMSTREAM stream = nullptr;
    local_block converted;
    // Shared way out for converter errors: it closes the stream if one is open, logs the text and
    // gives size 0. The converted block frees itself when the function returns.
    auto fail = [&](MMRESULT code) -> DWORD {
        if (stream) acmStreamClose(stream, 0);
        DebugPrintA("%s:ACM Error(%s): %s", "dslib", name, acm_error_text(code));
        return 0;
    };
    // Only the format tag of `pcm` is set and only it is binding, so the converter fills in the
    // rate, channels and sample width that the later steps use.
    MMRESULT r = acmFormatSuggest(nullptr, &source.wfx, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG);
    if (r) return fail(r);
    r = acmStreamOpen(&stream, nullptr, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (r) return fail(r);
    DWORD destinationBytes = 0;
    r = acmStreamSize(stream, sourceBytes, &destinationBytes, ACM_STREAMSIZEF_SOURCE);
    if (r) return fail(r);
    converted.p = LocalAlloc(LPTR, destinationBytes);
    if (!converted.p) {
        acmStreamClose(stream, 0);
        return 0;
    }
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof(header);
    header.pbSrc = const_cast<uint8_t*>(image.data() + frame + 4);
    header.cbSrcLength = sourceBytes;
    header.pbDst = static_cast<uint8_t*>(converted.p);
    header.cbDstLength = destinationBytes;
    r = acmStreamPrepareHeader(stream, &header, 0);
    if (r) return fail(r);
    r = acmStreamConvert(stream, &header, 0);
    if (r) {
        // A prepared header has to be unprepared while its stream is still open, and fail closes
        // the stream.
        acmStreamUnprepareHeader(stream, &header, 0);
        return fail(r);
    }
    r = acmStreamUnprepareHeader(stream, &header, 0);
    if (r) return fail(r);
    r = acmStreamClose(stream, 0);
    // Cleared before the result is tested, or fail would close the same stream a second time.
    stream = nullptr;
    if (r) return fail(r);

    // The whole source has been converted by now; a limit merely shortens what is reported and
    // copied. The size is what the converter wrote, not the estimate used for the allocation.
    DWORD size = header.cbDstLengthUsed;
    if (limit && limit < size) size = limit;
    write_format(format, pcm);
    if (data) {
        // A caller's own block gets a copy. Otherwise the converted block itself is handed over,
        // which may be larger than the size returned.
        if (*data) {
            std::memcpy(*data, converted.p, size);
        } else {
            *data = converted.release();
        }
    }
    return size;
}

DWORD decode_ogg(std::span<const uint8_t> image, size_t start, const char* name, WAVEFORMATEX* format, void** data,
                 DWORD limit) {
    // The callbacks read through this structure on the stack, so it has to outlive `file`. It
    // starts at the first Ogg page, making positions relative to that rather than to the image.
    OggMemorySource source{image.data() + start, static_cast<uint32_t>(image.size() - start), 0};
    const ov_callbacks callbacks{OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&source, &file, nullptr, 0, callbacks);
    if (opened < 0) {
        DebugPrintA("%s:Ogg/Vorbis Error(%s): %s", "dslib", name, ogg_error_text(opened));
        return 0;
    }
    // Declared only after a successful open, so each later return clears the file, while a failed
    // open, which leaves nothing to clear, does not.
    struct closer {
        OggVorbis_File* f;
        ~closer() { ov_clear(f); }
    } close{&file};
    const vorbis_info* info = ov_info(&file, -1);
    // The channel count must fit the 16-bit field of WAVEFORMATEX, and a rate of 0 would give a
    // format without a byte rate.
    if (!info || info->channels <= 0 || info->channels > 0xFFFF || info->rate <= 0) {
        DebugPrintA("%s:Ogg/Vorbis Error(%s): %s", "dslib", name, ogg_error_text(OV_EBADHEADER));
        return 0;
    }
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = static_cast<WORD>(info->channels);
    pcm.nSamplesPerSec = static_cast<DWORD>(info->rate);
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * pcm.nSamplesPerSec;
    // With a limit the stream's length is not asked for and the limit itself is the size sought.
    DWORD size = limit;
    if (!size) {
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        if (total < 0) {
            DebugPrintA("%s:Ogg/Vorbis Error(%s): %s", "dslib", name, ogg_error_text(static_cast<int>(total)));
            return 0;
        }
        // The total counts sample frames: 44100 stereo frames make 44100 * 2 * 2 = 176400 bytes.
        // The product is formed in 64 bits before it is narrowed.
        size = static_cast<DWORD>(static_cast<uint64_t>(total) * pcm.nChannels * 2);
    }
    write_format(format, pcm);
    if (!data) return size;
    uint8_t* out = output_block(data, size);
    if (!out) return 0;
    DWORD got = 0;
    int section = 0;
    // ov_read hands out a small piece per call, so it is repeated until the size is reached. The
    // end of the stream or an error stops the loop, and the bytes gathered so far are returned
    // even if fewer than expected.
    while (got < size) {
        const DWORD want = std::min<DWORD>(size - got, 0x7FFFFFFF);
        // The three numbers ask for little-endian, 16-bit, signed samples, matching the PCM format
        // written above.
        const long n = ov_read(&file, reinterpret_cast<char*>(out + got), static_cast<int>(want), 0, 2, 1, &section);
        if (n <= 0) break;
        got += static_cast<DWORD>(n);
    }
    return got;
}

DWORD decode_wave(std::span<const uint8_t> image, WAVEFORMATEX* format, void** data, DWORD limit) {
    if (image.size() < kWaveHeader) return 0;
    const uint8_t* h = image.data();
    const DWORD declared = u32(h + 40);
    const DWORD present = static_cast<DWORD>(std::min<size_t>(image.size() - kWaveHeader, 0xFFFFFFFFu));
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = u16(h + 22);
    pcm.nSamplesPerSec = u32(h + 24);
    pcm.nBlockAlign = u16(h + 32);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    pcm.wBitsPerSample = u16(h + 34);
    // With 1000 bytes declared and 600 present, a size query answers 1000, a full decode gives
    // 600, and a limit of 800 gives 800, of which 600 are copied and 200 are silence.
    DWORD size = limit ? limit : declared;
    if (data && !limit) size = std::min(declared, present);
    write_format(format, pcm);
    if (!data || size == 0) return size;
    uint8_t* out = output_block(data, size);
    if (!out) return 0;
    const DWORD copy = std::min({declared, size, present});
    std::memcpy(out, h + kWaveHeader, copy);
    // A block supplied by the caller may hold old data, so the part past the file's samples is
    // cleared explicitly.
    if (size > copy) std::memset(out + copy, 0, size - copy);
    return size;
}

}  // namespace

MPEGLAYER3WAVEFORMAT mpeg_source_format(const uint8_t header[4]) {
    const unsigned versionBits = (header[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 and 1 MPEG-2.5
    const unsigned layerBits = (header[1] >> 1) & 3;    // 3 layer I, 2 layer II, 1 layer III
    const unsigned rateIndex = header[2] >> 4;
    // Index 3 is reserved in the header; the remainder maps it to 0 so that the table lookup stays
    // in range.
    const unsigned sampleIndex = ((header[2] >> 2) & 3) % 3;
    const WORD channels = (header[3] >> 6) == 3 ? 1 : 2;
    const uint16_t* row = kRateMpeg2Other;
    unsigned version = 2;
    if (versionBits == 3) {
        version = 0;
        row = layerBits == 3 ? kRateMpeg1Layer1 : layerBits == 2 ? kRateMpeg1Layer2 : kRateMpeg1Layer3;
    } else if (versionBits == 2) {
        version = 1;
        row = layerBits == 3 ? kRateMpeg2Layer1 : kRateMpeg2Other;
    }
    // For the bytes FF FB 90 00 the version is MPEG-1, the layer III and the rate index 9, giving
    // 128 kbit/s at 44100 Hz in stereo. That yields 16000 bytes per second and a block of 128 *
    // 144000 / 44100, cut to 417. An index of 0 or 15 gives a rate of 0 and stays outside the row.
    const uint32_t kbits = rateIndex >= 1 && rateIndex <= 14 ? row[rateIndex - 1] : 0;
    const uint32_t rate = kSampleRates[version][sampleIndex];
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = channels;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = kbits * 125;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    f.wID = MPEGLAYER3_ID_MPEG;
    f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    f.nBlockSize = static_cast<WORD>(kbits * 144000 / rate);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    return f;
}

const char* acm_error_text(MMRESULT code) {
    static const char* const kTexts[] = {"unspecified error.",
                                         "device ID out of range.",
                                         "driver failed enable.",
                                         "device already allocated.",
                                         "device handle is invalid.",
                                         "no device driver present.",
                                         "memory allocation error.",
                                         "function isn't supported.",
                                         "error value out of range.",
                                         "invalid flag passed.",
                                         "invalid parameter passed.",
                                         "handle being used.",
                                         "specified alias not found.",
                                         "bad registry database.",
                                         "registry key not found.",
                                         "registry read error.",
                                         "registry write error.",
                                         "registry delete error.",
                                         "registry value not found.",
                                         "driver does not call DriverCallback.",
                                         "more data to be returned."};
    // The multimedia codes start at 1, so 7 picks the seventh text, the one on memory allocation.
    // The bound of 21 has to follow the number of texts.
    if (code >= 1 && code <= 21) return kTexts[code - 1];
    switch (code) {
    case 512: return "The requested operation cannot be performed.";
    case 513: return "busy.";
    case 514: return "The stream header specified in pash is currently not prepared.";
    case 515:
        return "The user chose the Cancel button or the Close command on the System menu to close the dialog box.";
    default: return "unknown error.";
    }
}

const char* ogg_error_text(int code) {
    // These are the OV_ codes of vorbisfile written as numbers; one without a case here, such as
    // -131, gets the default text.
    switch (code) {
    case -134: return "Vorbis version mismatch.";
    case -133: return "Invalid Vorbis bitstream header.";
    case -132: return "Bitstream does not contain any Vorbis data.";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case -128: return "A read from media returned an error.";
    default: return "unknown error.";
    }
}

namespace {

inline int16_t gain16(int16_t s, float gain) {
    float v = static_cast<float>(s) * gain;
    // The test is negated because comparisons with NaN are false: a NaN product becomes the lower
    // bound instead of reaching the integer cast, where it would be undefined. Loud samples
    // saturate rather than wrap: 20000 at gain 2 gives 32767.
    if (!(v >= -32768.0f)) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

inline uint8_t gain8(uint8_t s, float gain) {
    // 8-bit samples are unsigned with silence at 128, so the gain has to act on the distance from
    // 128. A sample of 200 at gain 2 becomes 72 * 2 = 144, is held at 127 and is stored as 255.
    float v = static_cast<float>(static_cast<int32_t>(s) - 128) * gain;
    if (!(v >= -128.0f)) v = -128.0f;
    if (v > 127.0f) v = 127.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(v) + 128);
}

// Handles whole groups of 16 and returns how many samples it did, leaving the rest to the caller:
// of 40 samples it does 32. It is built for SSE4.2 on its own, so the caller must check the
// processor first.
__attribute__((target("sse4.2"))) size_t gain8_sse42(uint8_t* p, size_t count, float gain) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128 lo = _mm_set1_ps(-128.0f), hi = _mm_set1_ps(127.0f);
    const __m128i bias = _mm_set1_epi32(128);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The widening step below takes the lowest four bytes of a register, so each shift brings
        // the next four samples down there.
        const __m128i quarters[4] = {bytes, _mm_srli_si128(bytes, 4), _mm_srli_si128(bytes, 8),
                                     _mm_srli_si128(bytes, 12)};
        __m128i parts[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i w = _mm_sub_epi32(_mm_cvtepu8_epi32(quarters[k]), bias);
            // max(v, lo) answers lo for a NaN product, as the scalar rule does.
            const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(w), g), lo), hi);
            parts[k] = _mm_add_epi32(_mm_cvttps_epi32(v), bias);
        }
        // After the bias each value lies within 0..255, so the saturating packs only narrow it and
        // keep the sample order.
        const __m128i words = _mm_packus_epi32(parts[0], parts[1]);
        const __m128i words2 = _mm_packus_epi32(parts[2], parts[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(words, words2));
    }
    return i;
}

}  // namespace

// The scalar forms finish what the vector loops leave over. Both must round and clamp alike,
// because one block of samples may pass through the two.
void apply_gain16_scalar(int16_t* samples, size_t count, float gain) {
    for (size_t i = 0; i < count; ++i) samples[i] = gain16(samples[i], gain);
}

void apply_gain8_scalar(uint8_t* samples, size_t count, float gain) {
    for (size_t i = 0; i < count; ++i) samples[i] = gain8(samples[i], gain);
}

void apply_gain16(int16_t* samples, size_t count, float gain) {
    const __m128 g = _mm_set1_ps(gain);
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
        // arithmetic shift brings it down with its sign: 0xFFFE becomes -2.
        const __m128i a = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i b = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        // max(v, lo) answers lo for a NaN product, as the scalar rule does.
        __m128 va = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(a), g), lo), hi);
        __m128 vb = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(b), g), lo), hi);
        const __m128i r = _mm_packs_epi32(_mm_cvttps_epi32(va), _mm_cvttps_epi32(vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), r);
    }
    // Up to 7 samples remain here; a count of 20 leaves 4 after two vector rounds.
    apply_gain16_scalar(samples + i, count - i, gain);
}

void apply_gain8(uint8_t* samples, size_t count, float gain) {
    size_t i = 0;
    // The check is made at run time, so a processor without SSE4.2 simply has all samples done by
    // the scalar form, with i still 0.
    if (__builtin_cpu_supports("sse4.2")) i = gain8_sse42(samples, count, gain);
    apply_gain8_scalar(samples + i, count - i, gain);
}

DWORD decode_image(std::span<const uint8_t> image, const char* name, WAVEFORMATEX* format, void** data, DWORD limit,
                   float gain) {
    // The name serves the decoders' log messages only, and they print it as text.
    if (!name) name = "(NULL)";
    size_t at = 0;
    if (image.size() >= 3 && std::memcmp(image.data(), "ID3", 3) == 0 && image.size() >= 10) {
        const uint8_t* h = image.data();
        // The ID3v2 size holds 7 bits per byte and leaves out the 10-byte tag header: the bytes 00
        // 00 02 01 mean 2 * 128 + 1 = 257, so the audio starts at 267.
        const size_t tag = ((static_cast<size_t>(h[6] & 0x7F) << 21) | (static_cast<size_t>(h[7] & 0x7F) << 14) |
                            (static_cast<size_t>(h[8] & 0x7F) << 7) | static_cast<size_t>(h[9] & 0x7F)) +
                           10;
        if (image.size() >= tag) at = tag;
    }
    WAVEFORMATEX pcm{};
    DWORD size = 0;
    const uint8_t* p = image.data() + at;
    const size_t left = image.size() - at;
    // A tag that does not fit in the image makes the whole image WAVE.
    const bool unskippedTag = at == 0 && image.size() >= 3 && std::memcmp(image.data(), "ID3", 3) == 0;
    // An MPEG frame begins with 11 set bits, hence the whole first byte and the top three bits of
    // the second.
    if (!unskippedTag && left >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) {
        size = decode_mpeg(image, at, name, &pcm, data, limit);
    } else if (!unskippedTag && left >= 3 && std::memcmp(p, "Ogg", 3) == 0) {
        size = decode_ogg(image, at, name, &pcm, data, limit);
    } else {
        size = decode_wave(image.subspan(at), &pcm, data, limit);
    }
    if (size == 0) return 0;
    write_format(format, pcm);
    // Gain is applied only when the caller also takes the format; a size query has no samples to
    // change.
    if (format && data && *data) apply_gain(pcm, *data, size, gain);
    return size;
}

void apply_gain(const WAVEFORMATEX& format, void* samples, DWORD bytes, float gain) {
    // Unity gain returns before touching the samples. Sample widths other than 8 and 16 bits are
    // left as decoded.
    if (gain == 1.0f) return;
    if (format.wBitsPerSample == 16)
        apply_gain16(static_cast<int16_t*>(samples), bytes / 2, gain);
    else if (format.wBitsPerSample == 8)
        apply_gain8(static_cast<uint8_t*>(samples), bytes, gain);
}

namespace {

// The samples of one whole sound file as decoded, before any gain, with what
// told its file apart when it was read. The samples never change once kept.
struct kept_sound : kept_samples {
    // 0 means a loose file and other values an archive; same_file and decode_kept treat the two
    // differently.
    int where = 0;
    std::u16string name;
    uint64_t size = 0;
    FILETIME written{};
    const void* position = nullptr;
    uint64_t archives = 0;  // the archive set's version, for an archive entry
    uint64_t last_use = 0;
};

// `bytes` must equal the sum of the entries' sample sizes, so each change to `entries` adjusts it
// under the same lock. `clock` goes up by one per use, which gives every use its own rank for
// eviction.
struct kept_sounds {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<kept_sound>> entries;
    size_t bytes = 0;
    uint64_t clock = 0;
    uint64_t decodes = 0;  // whole files decoded through the kept path
};

kept_sounds& kept() {
    static auto* k = new kept_sounds;  // sounds may be played while the process ends
    return *k;
}

// Sound effects are small (tens of kilobytes); a voice line or a long sound
// may be a few megabytes. Past the total the longest unused go first.
constexpr size_t kKeptBytes = size_t{32} << 20;
// A quarter of the total, so one long sound cannot push out all the others.
constexpr size_t kKeptOne = size_t{8} << 20;

// A loose file is kept only once its time lies this far in the past: a file
// rewritten within the grain of its time stamp, with the same size, would
// otherwise pass for the one kept. Content is never that fresh.
constexpr uint64_t kSettled = 3ull * 10000000ull;  // in 100-ns units

bool settled(const FILETIME& written) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t n = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    const uint64_t w = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
    // Adding to the file's time instead of subtracting from the present also makes a time stamp in
    // the future count as unsettled.
    return w + kSettled < n;
}

bool same_file(const kept_sound& k, int where, const ArchiveFindData& found) {
    // Any difference means a fresh decode. An archive entry must also come from the same version
    // of the archive set, which does not matter for a loose file.
    return k.where == where && k.name == found.name && k.size == found.size &&
           k.written.dwLowDateTime == found.lastWrite.dwLowDateTime &&
           k.written.dwHighDateTime == found.lastWrite.dwHighDateTime && k.position == found.position &&
           (where == 0 || k.archives == GetArchiveSetVersion());
}

void keep(const std::string& file, std::shared_ptr<kept_sound> sound) {
    kept_sounds& k = kept();
    std::lock_guard guard(k.lock);
    sound->last_use = ++k.clock;
    auto [it, inserted] = k.entries.try_emplace(file);
    // When the name is already kept, its old sample size leaves the total before the new one is
    // added. A new entry still holds a null pointer at this point and must not be read.
    if (!inserted) k.bytes -= it->second->pcm.size();
    k.bytes += sound->pcm.size();
    it->second = std::move(sound);
    // The sound just added is skipped in the search, and the loop stops when it is alone, so a
    // candidate is always found. With 30 MiB kept, adding 6 makes 36, and the longest unused go
    // until 32 or less remain.
    while (k.bytes > kKeptBytes && k.entries.size() > 1) {
        auto oldest = k.entries.end();
        for (auto e = k.entries.begin(); e != k.entries.end(); ++e)
            if (e != it && (oldest == k.entries.end() || e->second->last_use < oldest->second->last_use)) oldest = e;
        k.bytes -= oldest->second->pcm.size();
        k.entries.erase(oldest);
    }
}

}  // namespace

namespace {

// The kept decode of `file` when the lookup finds the file it was read from;
// a use counts as the entry's latest.
std::shared_ptr<const kept_sound> kept_for(const char* file, bool located, int where,
                                                       const ArchiveFindData& found) {
    if (!located) return nullptr;
    kept_sounds& k = kept();
    std::lock_guard guard(k.lock);
    auto it = k.entries.find(file);
    // A stale entry is left where it is; keep replaces it if the new decode qualifies.
    if (it == k.entries.end() || !same_file(*it->second, where, found)) return nullptr;
    it->second->last_use = ++k.clock;
    // The shared pointer lets the caller copy the samples after the lock is gone, even if the
    // entry is evicted meanwhile.
    return it->second;
}

}  // namespace

std::shared_ptr<const kept_samples> find_kept(const char* file) {
    if (!file) return nullptr;
    // Only looks: nothing is read or decoded when the file is not kept. The samples returned are
    // those before gain and are shared, not copied.
    const std::u16string path = dunvel::string_cast_t<char16_t, char>::work(file, std::strlen(file));
    ArchiveFindData found;
    int where = 0;
    const bool located = FindFile(path.c_str(), &where, &found);
    return kept_for(file, located, where, found);
}

DWORD decode_kept(const char* file, const std::u16string& path, WAVEFORMATEX* format, void** data, float gain) {
    ArchiveFindData found;
    int where = 0;
    const bool located = FindFile(path.c_str(), &where, &found);
    if (std::shared_ptr<const kept_sound> sound = kept_for(file, located, where, found)) {
        const auto size = static_cast<DWORD>(sound->pcm.size());
        // The copy fills the whole block, so a fresh one need not be zeroed first.
        if (!*data) *data = LocalAlloc(LMEM_FIXED, size);
        auto* out = static_cast<uint8_t*>(*data);
        if (!out) return 0;
        std::memcpy(out, sound->pcm.data(), size);
        write_format(format, sound->format);
        // The gain works on the copy just made; the kept samples stay untouched for the next
        // caller.
        if (format) apply_gain(sound->format, out, size, gain);
        return size;
    }
    // Read before the file is loaded: if the archive set changes during the load, the kept sound
    // carries the older version and will not match at its next lookup.
    const uint64_t archives = GetArchiveSetVersion();
    DWORD bytes = 0;
    void* image = LoadFile(path.c_str(), &bytes, 0);
    if (!image) return 0;
    WAVEFORMATEX pcm{};
    // No limit and a gain of 1, so that what may be kept below is the whole sound as decoded.
    const DWORD size = decode_image({static_cast<const uint8_t*>(image), bytes}, file, &pcm, data, 0, 1.0f);
    LocalFree(image);
    {
        kept_sounds& k = kept();
        std::lock_guard guard(k.lock);
        // Counted even if the decode yields nothing; a file that could not be loaded is not
        // counted.
        ++k.decodes;
    }
    if (size == 0) return 0;
    // An archive entry needs no settling time, since same_file checks the archive set's version
    // for it.
    const bool keepable = located && (where != 0 || settled(found.lastWrite));
    if (keepable && size <= kKeptOne) {
        auto sound = std::make_shared<kept_sound>();
        sound->where = where;
        sound->name = found.name;
        sound->size = found.size;
        sound->written = found.lastWrite;
        sound->position = found.position;
        sound->archives = archives;
        sound->format = pcm;
        // This copy has to be taken before apply_gain below, or the gain would be applied again on
        // each reuse.
        sound->pcm.assign(static_cast<const uint8_t*>(*data), static_cast<const uint8_t*>(*data) + size);
        keep(file, std::move(sound));
    }
    write_format(format, pcm);
    if (format) apply_gain(pcm, *data, size, gain);
    return size;
}

kept_sound_totals kept_sound_count() {
    kept_sounds& k = kept();
    std::lock_guard guard(k.lock);
    return {k.entries.size(), k.bytes, k.decodes};
}

void forget_kept_sounds() {
    kept_sounds& k = kept();
    std::lock_guard guard(k.lock);
    // Entries and byte total are cleared together to stay in step; the clock runs on. Sounds still
    // held by callers survive.
    k.entries.clear();
    k.bytes = 0;
    k.decodes = 0;
}

}  // namespace dunvel::sound_file

DWORD DecodeSoundFile(const char* file, WAVEFORMATEX* format, void** data, DWORD limit, float gain) {
    if (!file) return 0;
    const std::u16string path = dunvel::string_cast_t<char16_t, char>::work(file, std::strlen(file));
    // Only a request for the whole sound with a place to put it may use the kept samples; a
    // limited decode never enters them.
    if (limit == 0 && data) return dunvel::sound_file::decode_kept(file, path, format, data, gain);
    // The 44 bytes are the WAVE header: a limit of 1000 reads 1044 bytes, and a size query without
    // a limit reads just the header, where the declared length stands.
    const DWORD readLimit = (limit || !data) ? limit + 44 : 0;
    DWORD bytes = 0;
    void* image = LoadFile(path.c_str(), &bytes, readLimit);
    if (!image) return 0;
    const DWORD size = dunvel::sound_file::decode_image({static_cast<const uint8_t*>(image), bytes}, file, format,
                                                        data, limit, gain);
    LocalFree(image);
    return size;
}

DWORD DecodeMusicFile(const char* file, void** data, DWORD limit, DWORD, float gain) {
    // Passes no format and ignores its unnamed fourth argument.
    return DecodeSoundFile(file, nullptr, data, limit, gain);
}

size_t OggMemoryRead(void* buffer, size_t elementSize, size_t count, void* source) {
    auto* s = static_cast<OggMemorySource*>(source);
    if (!s) return static_cast<size_t>(-1);
    // The zero test must come before the division below, and a position at the end reads as end of
    // data.
    if (elementSize == 0 || s->position >= s->size) return 0;
    // As with fread, only whole elements are given: with 6 bytes left and elements of 4, one is
    // copied and the position moves by 4.
    const size_t whole = (s->size - s->position) / elementSize;
    const size_t n = std::min(count, whole);
    std::memcpy(buffer, s->start + s->position, n * elementSize);
    s->position += static_cast<uint32_t>(n * elementSize);
    return n;
}

int OggMemorySeek(void* source, int64_t offset, int origin) {
    auto* s = static_cast<OggMemorySource*>(source);
    if (!s) return -1;
    // Only the low 32 bits of the offset count, read as signed, so 0xFFFFFFFF moves back by one.
    const int64_t move = static_cast<int32_t>(static_cast<uint32_t>(offset));
    int64_t at;
    // The origins are those of fseek: start, current position and end. An unknown origin moves
    // nothing.
    switch (origin) {
    case 0: at = move; break;
    case 1: at = static_cast<int64_t>(s->position) + move; break;
    case 2: at = static_cast<int64_t>(s->size) + move; break;
    default: return 0;
    }
    // A target before the start is refused with the position unchanged, while one past the end
    // stops at the end. Unlike fseek, success returns the new position.
    if (at < 0) return -1;
    s->position = static_cast<uint32_t>(std::min<int64_t>(at, s->size));
    return static_cast<int>(s->position);
}

// Nothing is freed, as the image belongs to the caller of decode_ogg.
int OggMemoryClose(void* source) { return source ? 0 : -1; }

long OggMemoryTell(void* source) {
    // The position is relative to the start of the Ogg data, so after a seek to the end it gives
    // the stream's length in bytes.
    auto* s = static_cast<const OggMemorySource*>(source);
    return s ? static_cast<long>(s->position) : -1;
}
