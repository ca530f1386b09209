// The acm* calls over libmpg123: each conversion feeds the source to a fresh
// decoder that is told to give 16-bit PCM of the stream's rate and channels.
#include "platform/mmaudio.h"

#include <mpg123.h>

#include <mutex>
#include <new>

// Checks an MPEG-to-PCM format pair, keeps both formats in a heap-allocated stream and decodes
// whole buffers through libmpg123. A stream is opened, can be asked for an output bound, and then
// serves headers that are prepared, converted and unprepared until it is closed. It is written
// only on opening, and no decoder state passes between conversions, so each source buffer is
// decoded on its own. Whether a header is prepared is recorded in the header's status bits, not in
// the stream.
struct HACMSTREAM__ {
    MPEGLAYER3WAVEFORMAT source;
    WAVEFORMATEX destination;
};

namespace {

constexpr DWORD samples_per_frame = 1152;

// Leaves cbSize unread, so a format can be suggested for a source without the MPEG extra fields;
// acmStreamOpen checks for those itself.
bool is_mpeg(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && f->nChannels >= 1 && f->nChannels <= 2 &&
           f->nSamplesPerSec != 0;
}

void init_library() {
    // Streams may convert on several threads at once; call_once makes the others wait until the
    // library is initialised.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationSize,
                          DWORD) {
    // 16 bytes hold the fields up to wBitsPerSample; cbSize lies beyond them and is written only
    // if there is room.
    if (!source || !destination || destinationSize < 16) return MMSYSERR_INVALPARAM;
    if (!is_mpeg(source)) return ACMERR_NOTPOSSIBLE;
    destination->wFormatTag = WAVE_FORMAT_PCM;
    destination->nChannels = source->nChannels;
    destination->nSamplesPerSec = source->nSamplesPerSec;
    destination->nBlockAlign = static_cast<WORD>(source->nChannels * 2);
    // For 44100 Hz stereo, the block is 4 bytes and the rate 176400 bytes a second.
    destination->nAvgBytesPerSec = source->nSamplesPerSec * destination->nBlockAlign;
    destination->wBitsPerSample = 16;
    if (destinationSize >= sizeof(WAVEFORMATEX)) destination->cbSize = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                       void*, DWORD_PTR, DWORD_PTR, DWORD) {
    if (!stream || !source || !destination) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    // The cbSize check must come before the cast below, which reads fields beyond WAVEFORMATEX.
    if (!is_mpeg(source) || source->cbSize < MPEGLAYER3_WFX_EXTRA_BYTES) return ACMERR_NOTPOSSIBLE;
    // Free-format and invalid bitrates have no block size to size a stream by.
    const auto* mpeg = reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(source);
    if (mpeg->nBlockSize == 0 || source->nAvgBytesPerSec == 0) return ACMERR_NOTPOSSIBLE;
    if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
        destination->nChannels != source->nChannels || destination->nSamplesPerSec != source->nSamplesPerSec ||
        destination->nBlockAlign != source->nChannels * 2)
        return ACMERR_NOTPOSSIBLE;
    auto* s = new (std::nothrow) HACMSTREAM__;
    if (!s) return MMSYSERR_NOMEM;
    s->source = *reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(source);
    // Both formats are copied, so the caller need not keep its own after opening.
    s->destination = *destination;
    *stream = s;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!output) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_INVALFLAG;
    const DWORD block = stream->source.nBlockSize ? stream->source.nBlockSize : 1;
    // With 417-byte blocks, 1000 bytes give 2 + 1 = 3 frames, or 13824 bytes in stereo.
    const uint64_t frames = input / block + 1;
    // The product is 64-bit so that a large result is capped at the DWORD maximum instead of
    // wrapping.
    const uint64_t bytes = frames * samples_per_frame * stream->destination.nBlockAlign;
    *output = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // Cleared before the remaining checks, so a failure from here on does not leave the previous
    // call's counts.
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    if ((header->cbSrcLength && !header->pbSrc) || (header->cbDstLength && !header->pbDst)) return MMSYSERR_INVALPARAM;
    init_library();
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return MMSYSERR_NOMEM;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // -1 lifts the limit on how far the decoder searches for the next frame header.
    mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0.0);
    // Clearing the format table first leaves the one added below as the only output allowed.
    mpg123_format_none(h);
    const int channels = stream->destination.nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_format(h, static_cast<long>(stream->destination.nSamplesPerSec), channels, MPG123_ENC_SIGNED_16) !=
            MPG123_OK ||
        mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return MMSYSERR_ERROR;
    }
    DWORD used = 0;
    if (header->cbSrcLength && mpg123_feed(h, header->pbSrc, header->cbSrcLength) == MPG123_OK) {
        while (used < header->cbDstLength) {
            size_t done = 0;
            const int r = mpg123_read(h, header->pbDst + used, header->cbDstLength - used, &done);
            // Counted before the result is examined, since a read that runs out of input can still
            // deliver samples.
            used += static_cast<DWORD>(done);
            // Announces the output format, normally ahead of the first samples; it is not an
            // error, so reading goes on.
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;  // the data has ended, or a frame the output cannot take
        }
    }
    mpg123_delete(h);
    // The whole source counts as used even when a full destination ended the loop; the rest is not
    // kept for a later call.
    header->cbSrcLengthUsed = header->cbSrcLength;
    header->cbDstLengthUsed = used;
    // The prepared bit stays set, so the header can be converted again without another prepare.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    delete stream;
    return MMSYSERR_NOERROR;
}
