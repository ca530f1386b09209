// DirectSound objects over the mixer: the device with its output (SDL2 audio
// or the null sink of the test hooks), the primary buffer and the secondary
// buffers.
#include "platform/dsound.h"

#include "platform/com/com_object.h"
#include "platform/dsound/dsound_mixer.h"
#include "platform/testing.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace platform::dsound {
namespace {

// Turns DirectSound calls into state on voices that a shared mixer reads. Both create functions go
// through create_device, which opens the output; a secondary buffer then registers its voice_state
// with the mixer when built and takes it off when destroyed. Sound is pulled: the SDL callback or
// mix_audio asks the mixer for frames, and the mixer reads a voice under that voice's lock. The
// device and its secondary buffers share ownership of the mixer, so they may be released in either
// order. The null sink must be chosen before a device is created, since a device picks its output
// once, on opening.
constexpr GUID output_device_id = com::layer_guid(0x44530001, 1);

std::atomic<bool> g_null_sink{false};
// Guards g_null_mixer, because assigning a weak_ptr while another thread calls lock() on it is a
// data race.
std::mutex g_null_lock;
std::weak_ptr<mixer> g_null_mixer;  // the newest null-sink device's mixer

// CreateSoundBuffer divides by nBlockAlign, and the mixer treats a width other than 8 as 16 bits,
// so a zero alignment or another width must be stopped here.
bool valid_pcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels != 0 && f.nSamplesPerSec != 0 && f.nBlockAlign != 0 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
}

class sound_buffer final : public com::object<IDirectSoundBuffer8> {
public:
    // Starts the buffer silent: 0x80 is the midpoint of unsigned 8-bit samples, 0 that of signed
    // 16-bit ones. The voice is added last because the mixer may visit it as soon as it is in the
    // list.
    sound_buffer(std::shared_ptr<mixer> owner, DWORD flags, const WAVEFORMATEX& format, DWORD bytes)
        : mixer_(std::move(owner)), flags_(flags) {
        state_.format = format;
        state_.format.cbSize = 0;
        state_.data.assign(bytes, format.wBitsPerSample == 8 ? 0x80 : 0x00);
        mixer_->add(&state_);
    }
    // A duplicate of `original`: its format, bytes (shared), volume, pan
    // and frequency; stopped at the start.
    sound_buffer(std::shared_ptr<mixer> owner, DWORD flags, voice_state& original)
        : mixer_(std::move(owner)), flags_(flags) {
        {
            // This lock must be released before mixer_->add below. The mixer takes its list lock
            // first and a voice's lock second; holding them here in the opposite order could
            // deadlock with a running mix.
            std::lock_guard guard(original.lock);
            state_.format = original.format;
            // Shares the samples instead of copying them, so data written through one buffer is
            // heard from the other. Position and play state stay separate.
            state_.data.share(original.data);
            state_.volume = original.volume;
            state_.pan = original.pan;
            state_.frequency = original.frequency;
        }
        mixer_->add(&state_);
    }
    // mix holds the list lock for a whole block, so remove waits for a running block to end. After
    // it returns the mixer has no pointer to state_, which can then be destroyed.
    ~sound_buffer() override { mixer_->remove(&state_); }

    // The buffer this one's mixer plays, or null for another device's.
    voice_state* state_on(const mixer& owner) { return mixer_.get() == &owner ? &state_ : nullptr; }
    DWORD flags() const { return flags_; }

    HRESULT GetCaps(DSBCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        // The software flag is added only to the answer; flags_ keeps what the creator asked for,
        // and that is what a duplicate receives.
        caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = static_cast<DWORD>(state_.data.size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK();
    }
    // Both cursors are the same position, since the mixer reads straight from the buffer. Lock
    // with DSBLOCK_FROMWRITECURSOR starts from this position too.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard guard(state_.lock);
        const DWORD cursor = state_.play_cursor();
        if (play) *play = cursor;
        if (write) *write = cursor;
        return DS_OK();
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        if (!format) {
            if (!written) return DSERR_INVALIDPARAM;
            *written = sizeof(WAVEFORMATEX);
            return DS_OK();
        }
        // The fields before cbSize take 2+2+4+4+2+2 = 16 bytes, the least a caller may ask for.
        // The whole struct is 18, so a size of 16 copies all but cbSize and a size of 40 copies
        // 18.
        if (size < 16) return DSERR_INVALIDPARAM;
        const DWORD n = size < sizeof(WAVEFORMATEX) ? size : static_cast<DWORD>(sizeof(WAVEFORMATEX));
        std::memcpy(format, &state_.format, n);
        if (written) *written = n;
        return DS_OK();
    }
    HRESULT GetVolume(LONG* volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard guard(state_.lock);
        *volume = state_.volume;
        return DS_OK();
    }
    HRESULT GetPan(LONG* pan) override {
        if (!pan) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard guard(state_.lock);
        *pan = state_.pan;
        return DS_OK();
    }
    // A stored frequency of 0 means none was set, so the format's own rate is reported; the mixer
    // makes the same choice.
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!frequency) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard guard(state_.lock);
        *frequency = state_.frequency ? state_.frequency : state_.format.nSamplesPerSec;
        return DS_OK();
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard guard(state_.lock);
        *status = (state_.playing ? DSBSTATUS_PLAYING : 0) | (state_.playing && state_.looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK();
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                 DWORD flags) override {
        if (!first || !firstBytes) return DSERR_INVALIDPARAM;
        const DWORD size = static_cast<DWORD>(state_.data.size());
        // Locked by hand, not with a guard, because on success the hold must outlast this call
        // until Unlock. Each failure after this point has to release it. The cursor is read below
        // the lock so that the mixer cannot move it meanwhile.
        state_.lock.lock();
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = state_.play_cursor();
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        // Another thread waits at the lock above, so locked_ is found set here only when the
        // thread that already holds the buffer locks it again. With offset below size, size -
        // offset is at least 1.
        if (offset >= size || bytes == 0 || bytes > size || locked_) {
            state_.lock.unlock();
            return DSERR_INVALIDPARAM;
        }
        locked_ = true;
        uint8_t* base = state_.data.data();
        // With size 1000, offset 900 and bytes 300, head is 100: the first region is bytes 900 to
        // 999 and the second is the remaining 200 from the start. Without a wrap the second region
        // is null with length 0.
        const DWORD head = bytes < size - offset ? bytes : size - offset;
        *first = base + offset;
        *firstBytes = head;
        if (second) *second = head < bytes ? base : nullptr;
        if (secondBytes) *secondBytes = bytes - head;
        return DS_OK();
    }
    // The arguments are ignored: the whole hold is released whatever was written. Must be called
    // on the thread that called Lock.
    HRESULT Unlock(void*, DWORD, void*, DWORD) override {
        // Trying rather than waiting lets a thread that does not own the hold get an error instead
        // of blocking. It relies on a mutex that its owner may take again, so there are two holds
        // here: line by line, Lock's is released explicitly and this one by the guard.
        std::unique_lock guard(state_.lock, std::try_to_lock);
        if (!guard.owns_lock() || !locked_) return DSERR_INVALIDCALL;
        locked_ = false;
        state_.lock.unlock();  // the hold taken by Lock
        return DS_OK();
    }
    // Leaves the position alone, so a stopped buffer resumes where it was. On a buffer already
    // playing, only the looping choice changes.
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard guard(state_.lock);
        state_.looping = (flags & DSBPLAY_LOOPING) != 0;
        state_.playing = true;
        return DS_OK();
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        std::lock_guard guard(state_.lock);
        if (position >= state_.data.size()) return DSERR_INVALIDPARAM;
        // The position is 32.32 fixed point in frames, with the whole frame in the upper half. A
        // byte position inside a frame rounds down: with 4-byte frames, position 10 becomes frame
        // 2 with no fraction.
        state_.position = static_cast<uint64_t>(position / state_.format.nBlockAlign) << 32;
        return DS_OK();
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard guard(state_.lock);
        // The mixer turns this into a gain at the start of a block: -2000 gives 0.1, and the
        // minimum, -10000, is treated as full silence.
        state_.volume = volume;
        return DS_OK();
    }
    HRESULT SetPan(LONG pan) override {
        if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        std::lock_guard guard(state_.lock);
        // Only the side away from the pan is lowered: 2000 scales the left side by 0.1 and leaves
        // the right unchanged.
        state_.pan = pan;
        return DS_OK();
    }
    HRESULT SetFrequency(DWORD frequency) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (frequency != 0 && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
        std::lock_guard guard(state_.lock);
        // Stored as given, with 0 standing for the format's rate. The mixer works out its step per
        // block, so a change is heard from the next one; 22050 advances half a frame per output
        // frame.
        state_.frequency = frequency;
        return DS_OK();
    }
    // The position is kept for the next Play. When a non-looping buffer runs out, the mixer itself
    // clears playing and sets the position to 0.
    HRESULT Stop() override {
        std::lock_guard guard(state_.lock);
        state_.playing = false;
        return DS_OK();
    }

protected:
    bool answers(REFIID iid) const override { return com::any_of(iid, {IID_IDirectSoundBuffer, IID_IDirectSoundBuffer8}); }

private:
    static constexpr HRESULT DS_OK() { return S_OK; }
    // Shared so that the mixer still exists when the destructor calls remove, even if the device
    // was released earlier.
    std::shared_ptr<mixer> mixer_;
    DWORD flags_;
    // The mixer keeps this member's address from construction to destruction, so the object must
    // stay in place.
    voice_state state_;
    bool locked_ = false;  // guarded by state_.lock
};

// The primary buffer: the output's format. The mixer always produces 44100 Hz
// stereo 16-bit frames, so the format is only kept.
class primary_buffer final : public com::object<IDirectSoundBuffer8> {
public:
    explicit primary_buffer(DWORD flags) : flags_(flags) {}

    HRESULT GetCaps(DSBCAPS* caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        caps->dwFlags = flags_;
        caps->dwBufferBytes = 0;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return S_OK;
    }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        if (!format) {
            if (!written) return DSERR_INVALIDPARAM;
            *written = sizeof(WAVEFORMATEX);
            return S_OK;
        }
        if (size < 16) return DSERR_INVALIDPARAM;
        const DWORD n = size < sizeof(WAVEFORMATEX) ? size : static_cast<DWORD>(sizeof(WAVEFORMATEX));
        std::memcpy(format, &format_, n);
        if (written) *written = n;
        return S_OK;
    }
    HRESULT GetVolume(LONG* volume) override { return volume ? (*volume = 0, S_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetPan(LONG* pan) override { return pan ? (*pan = 0, S_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD* status) override { return status ? (*status = 0, S_OK) : DSERR_INVALIDPARAM; }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!format) return DSERR_INVALIDPARAM;
        if (!valid_pcm(*format)) return DSERR_BADFORMAT;
        format_ = *format;
        format_.cbSize = 0;
        return S_OK;
    }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }

protected:
    bool answers(REFIID iid) const override { return com::any_of(iid, {IID_IDirectSoundBuffer, IID_IDirectSoundBuffer8}); }

private:
    DWORD flags_;
    // The format reported until SetFormat is called: 22050 frames of 4 bytes make 88200 bytes a
    // second.
    WAVEFORMATEX format_{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
};

// Runs on SDL's audio thread. The length is in bytes, and a stereo 16-bit frame takes 4, so 4096
// bytes ask for 1024 frames.
void sdl_callback(void* user, Uint8* stream, int length) {
    static_cast<mixer*>(user)->mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4);
}

class sound_device final : public com::object<IDirectSound8> {
public:
    sound_device() : mixer_(std::make_shared<mixer>()) {}
    ~sound_device() override {
        // Closing comes first because SDL holds only a raw pointer to the mixer; once closed, the
        // callback no longer runs and mixer_ can go. A null-sink device or a failed open leaves
        // the id at 0, with no SDL subsystem to give back.
        if (sdl_device_) {
            SDL_CloseAudioDevice(sdl_device_);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    // Opens the output: false when no output can be had.
    bool open() {
        if (g_null_sink.load()) {
            std::lock_guard guard(g_null_lock);
            // Kept weakly, so the test hook does not extend the mixer's life. A later null-sink
            // device replaces this one as the source for mix_audio.
            g_null_mixer = mixer_;
            return true;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(output_rate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = sdl_callback;
        want.userdata = mixer_.get();
        SDL_AudioSpec have{};
        // Allowing no changes (the last 0) makes SDL convert to the hardware's format, so the
        // callback can count on the layout requested above.
        sdl_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (sdl_device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL opens a device paused; without this the callback would never be called.
        SDL_PauseAudioDevice(sdl_device_, 0);
        return true;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, IUnknown* outer) override {
        if (!out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return DSERR_NOAGGREGATION;
        if (!d || d->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (d->dwBufferBytes != 0 || d->lpwfxFormat) return DSERR_INVALIDPARAM;
            *out = new primary_buffer(d->dwFlags);
            return S_OK;
        }
        if (!d->lpwfxFormat) return DSERR_INVALIDPARAM;
        if (!valid_pcm(*d->lpwfxFormat)) return DSERR_BADFORMAT;
        if (d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
        const DWORD align = d->lpwfxFormat->nBlockAlign;
        // Rounds down to whole frames: 10 bytes with 4-byte frames become 8. The size can fall to
        // 0 when a frame is larger than the request, such as 4 bytes with 6-byte frames, hence the
        // check that follows.
        const DWORD bytes = d->dwBufferBytes / align * align;
        if (bytes == 0) return DSERR_INVALIDPARAM;
        try {
            *out = new sound_buffer(mixer_, d->dwFlags, *d->lpwfxFormat, bytes);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
        if (!out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        // The cast gives null both for a null pointer and for a buffer of another class, so the
        // next line looks at original again to choose the error.
        auto* source = dynamic_cast<sound_buffer*>(original);
        if (!source) return original ? DSERR_INVALIDCALL : DSERR_INVALIDPARAM;  // the primary buffer has no copy
        voice_state* state = source->state_on(*mixer_);
        // A buffer of another device belongs to a different mixer and is refused.
        if (!state) return DSERR_INVALIDPARAM;
        try {
            *out = new sound_buffer(mixer_, source->flags(), *state);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level < DSSCL_NORMAL || level > 4) return DSERR_INVALIDPARAM;
        return S_OK;
    }

protected:
    bool answers(REFIID iid) const override { return com::any_of(iid, {IID_IDirectSound, IID_IDirectSound8}); }

private:
    std::shared_ptr<mixer> mixer_;
    SDL_AudioDeviceID sdl_device_ = 0;
};

HRESULT create_device(const GUID* device, IDirectSound8** out, IUnknown* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device && *device != output_device_id) return DSERR_NODRIVER;
    auto* d = new sound_device;
    if (!d->open()) {
        // The device was never handed out, so its only reference is dropped here.
        d->Release();
        return DSERR_NODRIVER;
    }
    *out = d;
    return S_OK;
}

}  // namespace
}  // namespace platform::dsound

using namespace platform::dsound;

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
    if (!callback) return DSERR_INVALIDPARAM;
    std::string description, module;
    if (g_null_sink.load()) {
        description = "Null audio sink";
        module = "null";
    } else {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return S_OK;
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
        const char* driver = SDL_GetCurrentAudioDriver();
        description = name ? name : "Default audio device";
        module = driver ? driver : "";
        // The names were copied into strings above because SDL's own text may not outlive the
        // subsystem. This call balances the init, so enumeration leaves no audio subsystem open
        // behind it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return S_OK;
    // A local copy, because the callback takes a non-const pointer. create_device accepts this
    // value as the device id.
    GUID id = output_device_id;
    callback(&id, description.c_str(), module.c_str(), context);
    return S_OK;
}

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer) {
    return create_device(device, out, outer);
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    // An IDirectSound8** cannot be passed as an IDirectSound**, so a local of the right type is
    // used. It stays null on failure, and so does the caller's pointer.
    IDirectSound8* d = nullptr;
    const HRESULT hr = create_device(device, &d, outer);
    *out = d;
    return hr;
}

namespace platform::testing {

void use_null_audio(bool on) { g_null_sink.store(on); }

std::vector<int16_t> mix_audio(size_t frames) {
    std::shared_ptr<mixer> m;
    {
        // Held only while taking a shared reference. That reference then keeps the mixer alive
        // through the mix, even if the device is released meanwhile.
        std::lock_guard guard(g_null_lock);
        m = g_null_mixer.lock();
    }
    if (!m) return {};
    // Two samples per frame, left then right: 100 frames return 200 values. With no live null-sink
    // mixer the result is empty instead.
    std::vector<int16_t> out(frames * 2);
    m->mix(out.data(), frames);
    return out;
}

}  // namespace platform::testing
