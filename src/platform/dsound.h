// The DirectSound stand-in: one output device, its primary buffer and any
// number of secondary buffers that a mixer of our own sums into the output.
//
// Promises:
//   - Output is 44100 Hz, 2 channels, 16 bits, through SDL2 audio; when a test
//     asks for it (platform/testing.h) a null sink takes its place, which mixes
//     only when the test reads frames from it.
//   - The mixer resamples every playing buffer linearly from its frequency to
//     the output rate, scales it by 10^(volume / 2000) (volume in hundredths
//     of a decibel, -10000 .. 0), attenuates the far side by 10^(-|pan| / 2000)
//     (pan -10000 left .. 10000 right) and adds the buffers with saturation.
//     8-bit samples are unsigned around 128, 16-bit samples signed; a mono
//     buffer plays on both sides.
//   - A buffer played once stops at its end with its play cursor back at 0; a
//     looping buffer wraps. Play resumes from the play cursor.
//   - Lock holds the buffer's mutex until Unlock; the mixer takes the same
//     mutex, so a locked buffer is never read half-written. Lock answers one
//     region, or two when the locked range wraps past the buffer's end.
//   - A secondary buffer's format must be PCM with channels, rate and block
//     alignment other than 0 and 8 or 16 bits, else DSERR_BADFORMAT; its size
//     must be 4 .. 0x0FFFFFFF bytes. Volume, pan and frequency need their
//     DSBCAPS_CTRL* flag (DSERR_CONTROLUNAVAIL otherwise).
//   - Enumeration offers the primary-driver entry (no id) and then the output
//     device with its id: the SDL audio device's name as the description and
//     the SDL audio driver's name as the module.
//
// Buffers may be used from any thread; every call on one buffer is atomic
// with respect to the mixer.
#pragma once

#include "platform/com.h"
#include "platform/win32/win32_base.h"

#include <cstddef>

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2;

constexpr LONG DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000, DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_MIN = 100, DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;

inline constexpr IID IID_IDirectSound = platform::com::layer_guid(0x44530000, 1);
inline constexpr IID IID_IDirectSound8 = platform::com::layer_guid(0x44530000, 2);
inline constexpr IID IID_IDirectSoundBuffer = platform::com::layer_guid(0x44530000, 3);
inline constexpr IID IID_IDirectSoundBuffer8 = platform::com::layer_guid(0x44530000, 4);

class IDirectSoundBuffer : public IUnknown {
public:
    // dwSize must be sizeof(DSBCAPS).
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    // A null format asks only for the size needed, written to `written`.
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* written) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                         DWORD* secondBytes, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Primary buffer only.
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    // 0 restores the format's rate.
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

class IDirectSoundBuffer8 : public IDirectSoundBuffer {};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

class IDirectSound : public IUnknown {
public:
    // dwSize must be sizeof(DSBUFFERDESC); `outer` must be null.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    // A new secondary buffer sharing the memory of `original`, a secondary
    // buffer of this device: the same format, caps, volume, pan and
    // frequency, stopped at the start. DSERR_INVALIDCALL for the primary buffer.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
};
using LPDIRECTSOUND = IDirectSound*;

class IDirectSound8 : public IDirectSound {};
using LPDIRECTSOUND8 = IDirectSound8*;

// (device id or null, description, module, context) → TRUE to go on.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* device, LPCSTR description, LPCSTR module, LPVOID context);

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
// A null device id is the default device. DSERR_NODRIVER when no output
// opens, or for an id that enumeration did not give.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer);
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer);
