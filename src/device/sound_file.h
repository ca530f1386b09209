// Sound file decoding: one sound file to 8- or 16-bit PCM in memory.
//
// Three kinds of file are told apart by their first bytes: MPEG audio (behind
// an optional ID3v2 tag), decoded through the audio compression calls of
// platform/mmaudio.h; Ogg Vorbis, decoded from memory with vorbisfile; and
// anything else, read as a canonical 44-byte RIFF WAVE header followed by PCM.
//
// Promises:
//   - The result is the PCM byte count, 0 on any failure. A failure leaves
//     the caller's data pointer as it was, except that a block the decoder
//     stored there before failing stays stored.
//   - Without a data output only the size and format are produced; with one
//     pointing to null the decoder allocates the block (LocalAlloc, zeroed;
//     the caller frees it with LocalFree); with one pointing to a block the
//     decoder writes into it, and it must hold the result.
//   - With a limit, or without a data output, at most limit + 44 bytes of the
//     file are read; the result is then the limit (WAVE), the bytes decoded
//     up to the limit (Ogg) or the decoded length capped by it (MPEG).
//   - Only bytes the file holds are ever read: a WAVE header's data size
//     beyond the file yields the bytes present, an MPEG image shorter than a
//     frame header yields 0.
//   - Failures are logged through the log stream: "dslib:ACM Error(<file>):
//     <text>" and "dslib:Ogg/Vorbis Error(<file>): <text>".
//   - A whole file decoded into a data output (no limit) leaves its samples
//     kept for the next decode of the same file name, up to a bounded total:
//     that decode costs a lookup and a copy. A kept decode is used only while
//     the lookup finds the same file (place, name, size, time; for an
//     archive entry, the same set of archives); a loose file written in the
//     last few seconds is not kept, since its time stamp cannot yet tell it
//     from a rewrite. Failures are never kept, so a missing or broken file
//     is looked up, and logged, at every call.
//   - Any thread may decode at any time.
#pragma once

#include "platform/dsound.h"
#include "platform/mmaudio.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Decodes `file` (narrow, system code page). `format` receives the first 16
// bytes of a PCM WAVEFORMATEX; `data` is the optional PCM output; `limit` 0
// means none; samples are scaled by `gain` when it is not 1 and both format
// and data are given.
DWORD DecodeSoundFile(const char* file, WAVEFORMATEX* format, void** data, DWORD limit, float gain);
// The music thread's call of the decoder: no format record; `spare` is not used.
DWORD DecodeMusicFile(const char* file, void** data, DWORD limit, DWORD spare, float gain);

// The memory source of the vorbisfile callbacks.
struct OggMemorySource {
    const uint8_t* start;
    uint32_t size;
    uint32_t position;
};
// vorbisfile callbacks over an OggMemorySource; each answers -1 for a null source.
size_t OggMemoryRead(void* buffer, size_t elementSize, size_t count, void* source);
int OggMemorySeek(void* source, int64_t offset, int origin);
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

namespace dunvel::sound_file {

// DecodeSoundFile after the file has been read: `image` is the file (or its
// first bytes), `name` only names it in log lines.
DWORD decode_image(std::span<const uint8_t> image, const char* name, WAVEFORMATEX* format, void** data, DWORD limit,
                   float gain);

// The source format the MPEG decoder is opened with, from a frame header's
// four bytes.
MPEGLAYER3WAVEFORMAT mpeg_source_format(const uint8_t header[4]);

// For tests: forgets every kept decode and zeroes the count of decodes.
void forget_kept_sounds();
// For tests: the kept decodes, their PCM bytes, and the whole files decoded
// (read and decoded rather than copied from a kept decode) since the last forget.
struct kept_sound_totals {
    size_t entries = 0;
    size_t bytes = 0;
    uint64_t decodes = 0;
};
[[nodiscard]] kept_sound_totals kept_sound_count();

// The texts of the two error lines; "unknown error." for other codes.
[[nodiscard]] const char* acm_error_text(MMRESULT code);
[[nodiscard]] const char* ogg_error_text(int code);

// Scales samples by `gain`, truncating and clamping: 16-bit samples signed to
// -32768 .. 32767, 8-bit samples unsigned around 128 to 0 .. 255. A NaN
// product counts as the lowest value. The vector forms give the results of
// the scalar ones.
void apply_gain16(int16_t* samples, size_t count, float gain);
void apply_gain8(uint8_t* samples, size_t count, float gain);
void apply_gain16_scalar(int16_t* samples, size_t count, float gain);
void apply_gain8_scalar(uint8_t* samples, size_t count, float gain);
// Scales `bytes` bytes of samples in `format` (8 or 16 bits) by `gain`; 1 leaves them.
void apply_gain(const WAVEFORMATEX& format, void* samples, DWORD bytes, float gain);

// DecodeSoundFile of a whole file into a data output, through the kept decodes.
DWORD decode_kept(const char* file, const std::u16string& path, WAVEFORMATEX* format, void** data, float gain);

// A kept decode: the format and samples of a whole file, before any gain.
// They never change; a later decode of a rewritten file keeps a new one.
struct kept_samples {
    WAVEFORMATEX format{};
    std::vector<uint8_t> pcm;
};
// The kept decode of `file` when the lookup still finds the file it was read
// from (as a decode of it would use it), else null; nothing is decoded.
[[nodiscard]] std::shared_ptr<const kept_samples> find_kept(const char* file);

}  // namespace dunvel::sound_file
