/*
 * Opens the DirectSound output, makes buffers from memory, decoded files or kept samples, and
 * plays, fades, measures and disposes of them. DirectSound::Initialize comes first; each way of
 * making a buffer ends in list_buffer, which wraps it in a DSSound and adds it to the device's
 * list. The timers, the master limit and the name search find sounds through that list, under the
 * recursive SoundLock. One-shot sounds are polled by window timers until they stop, so the
 * window's thread must keep dispatching messages.
 */
#include "device/dsound_device.h"

#include "device/sound_file.h"
#include "engine/log.h"
#include "engine/string.h"
#include "engine/system.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The one device, owned here: Initialize creates it and DirectSound::Destroy deletes it.
DirectSound* g_device = nullptr;
// The last limit given to SetSoundMasterLimit; GetSoundMasterLimit answers with it while there is
// no device.
std::atomic<int32_t> g_kept_ceiling{0};

void log_failure(const char* operation, HRESULT hr) { DebugPrintA("%s: %s", operation, GetErrorText(static_cast<DWORD>(hr))); }

// What the enumeration chose, and the device its probe opened: the very
// device DirectSoundCreate8 would open next for that id. Keeping it spares a
// second open and the close of the first, which waits for the output to
// drain.
struct enum_context {
    // Empty when no listed device could be opened; Initialize then passes null and gets the
    // default device.
    std::optional<GUID> id;
    // Holds a reference that passes to the DirectSound object in Initialize. Null when the probe
    // lacks IDirectSound8, in which case the device is opened again by its id.
    IDirectSound8* device = nullptr;
};

// The driver version of a module's version resource; 0 when it has none.
void module_version(const char* module, DWORD& high, DWORD& low) {
    high = low = 0;
    if (!module || !*module) return;
    const std::u16string name = dunvel::string_cast_t<char16_t, char>::work(module, std::strlen(module));
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) return;
    // Rounds the byte count up to whole DWORDs, which also keeps the block aligned for the
    // structure read from it: 1001 bytes take 251 DWORDs, or 1004 bytes.
    std::vector<DWORD> block((size + 3) / 4);
    if (!GetFileVersionInfoW(name.c_str(), handle, size, block.data())) return;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&info), &length) || !info) return;
    // These are the product version fields of the resource, not the file version.
    high = info->dwProductVersionMS;
    low = info->dwProductVersionLS;
}

// Takes the first device that really opens: a failed probe returns TRUE to go on, a good one
// returns FALSE to end the enumeration. Thus SoundDriverList gets at most one entry per
// Initialize.
BOOL SoundDeviceEnumCallback(GUID* id, LPCSTR description, LPCSTR module, LPVOID context) {
    // DirectSound lists the default device first with a null id; skipping it makes the choice a
    // concrete device with a driver module.
    if (!id) return TRUE;
    IDirectSound* probe = nullptr;
    if (FAILED(DirectSoundCreate(id, &probe, nullptr))) return TRUE;
    auto& chosen = *static_cast<enum_context*>(context);
    if (FAILED(probe->QueryInterface(IID_IDirectSound8, reinterpret_cast<void**>(&chosen.device)))) chosen.device = nullptr;
    probe->Release();
    // The platform has no audio endpoints with property stores: the report
    // names the device by its description and its driver module.
    SoundDriverInfo info;
    info.name = description ? description : "";
    info.file = module ? module : "";
    module_version(module, info.version_high, info.version_low);
    chosen.id = *id;
    SoundDriverList().push_back(info);
    DebugPrintA("Sound Driver Name: %s", info.name.c_str());
    if (!info.file.empty()) DebugPrintA("Driver File Name: %s", info.file.c_str());
    // Each DWORD holds two 16-bit parts. A high of 0x00060001 and a low of 0x00020003 print as
    // 6.01.02.0003.
    DebugPrintA("Driver Version: %d.%02d.%02d.%04d", static_cast<int>(info.version_high >> 16),
                static_cast<int>(info.version_high & 0xFFFF), static_cast<int>(info.version_low >> 16),
                static_cast<int>(info.version_low & 0xFFFF));
    return FALSE;
}

// Timers carry an id, not a pointer, because a timer message already queued can arrive after its
// buffer is gone; the search then gives null and the callback does nothing. The caller must hold
// SoundLock.
DSSound* find_by_timer(UINT_PTR id) {
    if (!g_device) return nullptr;
    for (DSSound* s : g_device->buffers)
        if (s->timer_id() == id) return s;
    return nullptr;
}

}  // namespace

std::vector<SoundDriverInfo>& SoundDriverList() {
    static std::vector<SoundDriverInfo> list;
    return list;
}

// Recursive because locked methods call one another: Initialize calls Destroy, whose destructor
// locks again, as does each buffer it destroys.
std::recursive_mutex& SoundLock() {
    static std::recursive_mutex lock;
    return lock;
}

// ---- device ----

DirectSound* DirectSound::instance() { return g_device; }

// DSSound::Destroy takes the buffer out of the list, which is what ends the loop. The buffers and
// the kept masters go before the device that made them.
DirectSound::~DirectSound() {
    std::lock_guard guard(SoundLock());
    while (!buffers.empty()) buffers.front()->Destroy();
    for (kept_master& m : masters_) m.buffer->Release();
    masters_.clear();
    if (primary) primary->Release();
    primary = nullptr;
    if (device) device->Release();
    device = nullptr;
}

void DirectSound::Destroy() {
    std::lock_guard guard(SoundLock());
    DirectSound* d = g_device;
    if (!d) return;
    delete d;
    g_device = nullptr;
}

HRESULT DirectSound::Initialize(HWND window) {
    std::lock_guard guard(SoundLock());
    // Starting again replaces the old device and destroys its buffers, so DSSound pointers from
    // before are no longer valid.
    Destroy();
    g_device = new DirectSound;
    SoundDriverList().clear();
    SetSafeDllDirectory("");
    enum_context chosen;
    DirectSoundEnumerateA(SoundDeviceEnumCallback, &chosen);
    DirectSound* d = g_device;
    d->window = window;
    d->device_id = chosen.id;
    HRESULT hr = S_OK;
    if (chosen.device)
        d->device = chosen.device;
    else
        hr = DirectSoundCreate8(d->device_id ? &*d->device_id : nullptr, &d->device, nullptr);
    // Priority level is needed for the SetFormat call on the primary buffer below.
    if (SUCCEEDED(hr)) hr = d->device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (SUCCEEDED(hr)) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        hr = d->device->CreateSoundBuffer(&desc, &d->primary, nullptr);
    }
    if (SUCCEEDED(hr)) {
        // 16-bit stereo at 44100 Hz: a block is 2 * 16 / 8 = 4 bytes, and 44100 * 4 = 176400 bytes
        // a second.
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        hr = d->primary->SetFormat(&format);
    }
    if (FAILED(hr)) {
        log_failure("DirectSound::Initialize", hr);
        // Deletes the half-built device too, so after a failure instance() gives null and no
        // partly opened device remains.
        Destroy();
    }
    return hr;
}

// Without data the buffer is still made at the full size, but nothing is copied into it.
HRESULT DirectSound::CreateBuffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data,
                                  DWORD bytes) {
    return create_buffer(out, flags, format, data, data ? bytes : 0, bytes);
}

namespace {

// A secondary buffer of `bufferBytes` bytes, filled with `dataBytes` of `data`
// when given; nothing is logged.
HRESULT make_buffer(IDirectSound8* device, DWORD flags, const WAVEFORMATEX* format, const void* data, DWORD dataBytes,
                    DWORD bufferBytes, IDirectSoundBuffer** created) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = bufferBytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    HRESULT hr = device->CreateSoundBuffer(&desc, created, nullptr);
    // A second try without global focus lets a device that refuses the flag still give a buffer;
    // such a buffer is then heard only while the window has focus.
    if (FAILED(hr)) {
        desc.dwFlags &= ~DSBCAPS_GLOBALFOCUS;
        hr = device->CreateSoundBuffer(&desc, created, nullptr);
    }
    if (SUCCEEDED(hr) && data && dataBytes) {
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        // With DSBLOCK_ENTIREBUFFER the size argument is ignored. The lock may come back in two
        // parts, so the copy fills the first and puts the rest in the second: 100 bytes over parts
        // of 60 and 80 are copied as 60 and 40.
        if (SUCCEEDED((*created)->Lock(0, bufferBytes, &first, &firstBytes, &second, &secondBytes,
                                       DSBLOCK_ENTIREBUFFER))) {
            const auto* src = static_cast<const uint8_t*>(data);
            const DWORD a = std::min(firstBytes, dataBytes);
            std::memcpy(first, src, a);
            if (second && dataBytes > a) std::memcpy(second, src + a, std::min(secondBytes, dataBytes - a));
            (*created)->Unlock(first, firstBytes, second, secondBytes);
        }
    }
    return hr;
}

}  // namespace

HRESULT DirectSound::create_buffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data,
                                   DWORD dataBytes, DWORD bufferBytes) {
    std::lock_guard guard(SoundLock());
    if (out) *out = nullptr;
    if (!device) return E_FAIL;
    IDirectSoundBuffer* created = nullptr;
    const HRESULT hr = make_buffer(device, flags, format, data, dataBytes, bufferBytes, &created);
    return list_buffer(out, flags, created, hr);
}

// Common end of buffer creation. It takes over the reference in created and the result so far, so
// the callers need no cleanup of their own: created is released here on success and on failure.
HRESULT DirectSound::list_buffer(DSSound** out, DWORD flags, IDirectSoundBuffer* created, HRESULT hr) {
    auto* sound = new DSSound;
    if (SUCCEEDED(hr)) hr = created->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&sound->buffer_));
    if (created) created->Release();
    if (FAILED(hr)) {
        log_failure("DirectSound::CreateBuffer", hr);
        // A plain delete is enough, as the object is not yet in the list and has no device.
        delete sound;
        return hr;
    }
    buffers.push_back(sound);
    sound->serial_ = next_serial++;
    sound->device_ = this;
    sound->flags_ = flags;
    // DirectSound takes no volume above 0, its full level, so a positive ceiling is cut to 0.
    sound->buffer_->SetVolume(std::min(0, ceiling.load()));
    if (out)
        *out = sound;
    else
        sound->Release();
    return hr;
}

// Returns the filled buffer that others are duplicated from, or null if it can't be kept or made.
// The result still belongs to masters_, so the caller must neither release it nor keep it. Needs
// SoundLock and an open device.
IDirectSoundBuffer* DirectSound::shared_master(DWORD flags, const WAVEFORMATEX& format, const void* data, DWORD bytes,
                                               const std::shared_ptr<const void>& owner) {
    // Samples whose owner is gone are gone for good: so are their copies.
    std::erase_if(masters_, [this](kept_master& m) {
        if (!m.owner.expired()) return false;
        master_bytes_ -= m.bytes;
        m.buffer->Release();
        return true;
    });
    auto same_format = [&format](const WAVEFORMATEX& f) {
        return f.wFormatTag == format.wFormatTag && f.nChannels == format.nChannels &&
               f.nSamplesPerSec == format.nSamplesPerSec && f.nAvgBytesPerSec == format.nAvgBytesPerSec &&
               f.nBlockAlign == format.nBlockAlign && f.wBitsPerSample == format.wBitsPerSample;
    };
    for (const kept_master& m : masters_)
        if (m.key == owner.get() && m.data == data && m.bytes == bytes && m.flags == flags && same_format(m.format))
            return m.buffer;
    // Samples larger than the whole budget are refused before anything is evicted. This also lets
    // the loop below end: once the list is empty the new bytes fit.
    if (bytes > kMostMasterBytes) return nullptr;
    while (!masters_.empty() && (masters_.size() >= kMostMasters || master_bytes_ + bytes > kMostMasterBytes)) {
        master_bytes_ -= masters_.front().bytes;
        masters_.front().buffer->Release();
        // New masters are added at the back, so the oldest one goes first, however recently it was
        // used.
        masters_.erase(masters_.begin());
    }
    IDirectSoundBuffer* master = nullptr;
    if (FAILED(make_buffer(device, flags, &format, data, bytes, bytes, &master)) || !master) return nullptr;
    // The owner is held in a form that can expire, so keeping a master doesn't keep the samples
    // alive.
    masters_.push_back({owner, owner.get(), data, bytes, flags, format, master});
    master_bytes_ += bytes;
    return master;
}

HRESULT DirectSound::CreateSharedBuffer(DSSound** out, DWORD flags, const WAVEFORMATEX* format, const void* data,
                                        DWORD bytes, const std::shared_ptr<const void>& owner) {
    // Without an owner nothing would tell when the samples end, so the buffer is made with its own
    // copy.
    if (!owner || !data || !format) return CreateBuffer(out, flags, format, data, bytes);
    std::lock_guard guard(SoundLock());
    if (out) *out = nullptr;
    if (!device) return E_FAIL;
    // Each buffer shares one filled copy of the samples: a buffer filled
    // anew holds the same bytes. A copy that cannot be made leaves the
    // buffer to be made as CreateBuffer makes it, failing (and logging) as
    // that would.
    IDirectSoundBuffer* created = nullptr;
    HRESULT hr;
    if (IDirectSoundBuffer* master = shared_master(flags, *format, data, bytes, owner))
        hr = device->DuplicateSoundBuffer(master, &created);
    else
        hr = make_buffer(device, flags, format, data, bytes, bytes, &created);
    return list_buffer(out, flags, created, hr);
}

HRESULT DirectSound::CreateWaveBuffer(const char* file, DSSound** out, DWORD flags, DWORD bytes, float gain) {
    if (out) *out = nullptr;
    if (!device) return E_FAIL;
    char name[260] = {};
    // Copies at most 259 characters; the zeroed array supplies the terminator, and a null file
    // leaves the name empty.
    if (file) std::strncpy(name, file, sizeof(name) - 1);
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    const DWORD n = DecodeSoundFile(name, &format, &pcm, bytes, gain);
    if (n == 0) {
        // The decoder may hand over a block even when it reports no bytes, so it is freed on this
        // path too.
        if (pcm) LocalFree(pcm);
        DebugPrintA("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", GetErrorText(static_cast<DWORD>(E_FAIL)), name);
        return E_FAIL;
    }
    // The PCM block holds n bytes; a larger buffer is zero past them.
    const HRESULT hr = create_buffer(out, flags, &format, pcm, n, std::max(n, bytes));
    if (FAILED(hr))
        DebugPrintA("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", GetErrorText(static_cast<DWORD>(hr)), name);
    LocalFree(pcm);
    return hr;
}

HRESULT DirectSound::CreateSampleBuffer(const char* file, DSSound** out, DWORD flags,
                                        const std::shared_ptr<const dunvel::sound_file::kept_samples>& samples) {
    if (out) *out = nullptr;
    if (!device) return E_FAIL;
    if (!samples || samples->pcm.empty()) {
        DebugPrintA("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", GetErrorText(static_cast<DWORD>(E_FAIL)), file);
        return E_FAIL;
    }
    // As the decoder gives it: the PCM fields only.
    const WAVEFORMATEX& given = samples->format;
    WAVEFORMATEX pcm_format{};
    pcm_format.wFormatTag = given.wFormatTag;
    pcm_format.nChannels = given.nChannels;
    pcm_format.nSamplesPerSec = given.nSamplesPerSec;
    pcm_format.nAvgBytesPerSec = given.nAvgBytesPerSec;
    pcm_format.nBlockAlign = given.nBlockAlign;
    pcm_format.wBitsPerSample = given.wBitsPerSample;
    // The samples object is also passed as the owner, so the shared copy can be dropped once its
    // last reference is gone.
    const HRESULT hr = CreateSharedBuffer(out, flags, &pcm_format, samples->pcm.data(),
                                          static_cast<DWORD>(samples->pcm.size()), samples);
    if (FAILED(hr))
        DebugPrintA("%s: %s \"%s\"", "DirectSound::CreateWaveBuffer", GetErrorText(static_cast<DWORD>(hr)), file);
    return hr;
}

namespace {

// After PlayAndDelete the sound may already be destroyed, so it must not be touched again. The
// result tells of the creation only; a failure to play is logged there.
HRESULT play_once(DSSound* sound, HRESULT hr, int32_t attenuation) {
    if (FAILED(hr) || !sound) return hr;
    sound->SetVolume(attenuation);
    sound->PlayAndDelete();
    return hr;
}

}  // namespace

HRESULT PlaySoundOnce(const char* file, int32_t attenuation, DWORD flags, float gain) {
    DirectSound* d = DirectSound::instance();
    if (!d) return E_FAIL;
    DSSound* sound = nullptr;
    const HRESULT hr = d->CreateWaveBuffer(file, &sound, flags, 0, gain);
    return play_once(sound, hr, attenuation);
}

HRESULT PlaySamplesOnce(const char* file, const std::shared_ptr<const dunvel::sound_file::kept_samples>& samples,
                        int32_t attenuation, DWORD flags) {
    DirectSound* d = DirectSound::instance();
    if (!d) return E_FAIL;
    DSSound* sound = nullptr;
    const HRESULT hr = d->CreateSampleBuffer(file ? file : "", &sound, flags, samples);
    return play_once(sound, hr, attenuation);
}

// Stores the limit, then sets it on the device and on each listed buffer, so sounds already
// playing change at once.
void SetSoundMasterLimit(int32_t ceiling) {
    std::lock_guard guard(SoundLock());
    g_kept_ceiling = ceiling;
    DirectSound* d = DirectSound::instance();
    if (!d) return;
    d->ceiling = ceiling;
    for (DSSound* s : d->buffers) {
        s->ceiling_ = ceiling;
        s->apply_volume();
    }
}

int32_t GetSoundMasterLimit() {
    DirectSound* d = DirectSound::instance();
    return d ? d->ceiling.load() : g_kept_ceiling.load();
}

DSSound* FindSoundByName(const char* name) {
    std::lock_guard guard(SoundLock());
    DirectSound* d = DirectSound::instance();
    if (!d || !name) return nullptr;
    // Names are compared with case, and the earliest buffer in the list wins when several share a
    // name.
    for (DSSound* s : d->buffers)
        if (s->name() && std::strcmp(s->name(), name) == 0) return s;
    return nullptr;
}

// ---- buffers ----

struct sound_timer_procs {
    // Runs once a second until the sound has stopped, then destroys it whatever its reference
    // count; Destroy also kills the timer.
    static void play_and_delete(HWND, UINT, UINT_PTR id, DWORD) {
        std::lock_guard guard(SoundLock());
        DSSound* s = find_by_timer(id);
        if (!s || (s->GetStatus() & DSBSTATUS_PLAYING)) return;
        s->Destroy();
    }
    // The timer is killed explicitly, since Release may leave the sound alive when others hold
    // references, and the next tick would release it again.
    static void play_and_release(HWND, UINT, UINT_PTR id, DWORD) {
        std::lock_guard guard(SoundLock());
        DSSound* s = find_by_timer(id);
        if (!s || (s->GetStatus() & DSBSTATUS_PLAYING)) return;
        KillTimer(s->device_->window, id);
        s->Release();
    }
    // One tick of FadeVolume. The first 99 ticks add the step; the hundredth sets the exact
    // target, making up for what the integer division lost, and ends the timer.
    static void fade(HWND, UINT, UINT_PTR id, DWORD) {
        std::lock_guard guard(SoundLock());
        DSSound* s = find_by_timer(id);
        if (!s) return;
        --s->fade_left_;
        if (s->fade_left_ > 0) {
            if (s->fade_step_ != 0) {
                s->attenuation_ += s->fade_step_;
                s->apply_volume();
            }
            return;
        }
        if (s->attenuation_ != s->fade_target_) {
            s->attenuation_ = s->fade_target_;
            s->apply_volume();
        }
        KillTimer(s->device_->window, id);
    }
};

// The lowest of the sound's own attenuation, its ceiling and the device's ceiling wins. With -500,
// 0 and -2000 the buffer gets -2000, while attenuation_ keeps -500 for when the limit is raised.
HRESULT DSSound::apply_volume() {
    if (!buffer_) return DSERR_INVALIDCALL;
    const int32_t deviceCeiling = device_ ? device_->ceiling.load() : 0;
    return buffer_->SetVolume(std::min({attenuation_.load(), ceiling_.load(), deviceCeiling}));
}

LONG DSSound::Release() {
    const LONG left = --refs_;
    if (left == 0) Destroy();
    return left;
}

// Deletes the object regardless of its reference count, so no pointer to it may be used
// afterwards. Killing the timer and leaving the list come before the delete, so no callback can
// find it again.
void DSSound::Destroy() {
    std::lock_guard guard(SoundLock());
    if (buffer_) {
        buffer_->Stop();
        buffer_->Release();
        buffer_ = nullptr;
    }
    name_.reset();
    if (device_) {
        KillTimer(device_->window, timer_id());
        device_->buffers.remove(this);
    }
    delete this;
}

void DSSound::release_range(DSSound** first, DSSound** last) {
    for (; first != last; ++first)
        if (*first) (*first)->Release();
}

HRESULT DSSound::Stop() { return buffer_ ? buffer_->Stop() : DSERR_INVALIDCALL; }

HRESULT PlaySoundBuffer(DSSound* sound, DWORD loop_flag) {
    if (!sound || !sound->buffer()) return E_FAIL;
    return sound->buffer()->Play(0, 0, loop_flag);
}

HRESULT DSSound::SetVolume(int32_t attenuation) {
    // An unchanged value needs no call: a change of the master limit applies the volume itself.
    if (attenuation == attenuation_.load()) return 0;
    attenuation_ = attenuation;
    return apply_volume();
}

HRESULT DSSound::SetName(const char* name) {
    // The old name goes first, so the sound has no name if the new one is null or can't be stored.
    name_.reset();
    if (!name) return E_OUTOFMEMORY;
    const size_t n = std::strlen(name);
    name_.reset(new (std::nothrow) char[n + 1]);
    if (!name_) return E_OUTOFMEMORY;
    std::memcpy(name_.get(), name, n + 1);
    return 0;
}

// Starts the sound and hands its lifetime to the timer, or destroys it at once if it can't play.
// Either way the caller gives up the pointer.
HRESULT DSSound::PlayAndDelete() {
    const HRESULT hr = buffer_ ? buffer_->Play(0, 0, 0) : DSERR_INVALIDCALL;
    if (FAILED(hr)) {
        Destroy();
        // The object is already deleted here, so only the local hr may be used.
        log_failure("DSSound::PlayAndDelete", hr);
        return hr;
    }
    SetTimer(device_ ? device_->window : nullptr, timer_id(), 1000, sound_timer_procs::play_and_delete);
    return hr;
}

// Like PlayAndDelete, but gives up just one reference when the sound ends or fails to start, so
// other holders keep it.
HRESULT DSSound::PlayAndRelease() {
    const HRESULT hr = buffer_ ? buffer_->Play(0, 0, 0) : DSERR_INVALIDCALL;
    if (FAILED(hr)) {
        Release();
        log_failure("DSSound::PlayAndRelease", hr);
        return hr;
    }
    SetTimer(device_ ? device_->window : nullptr, timer_id(), 1000, sound_timer_procs::play_and_release);
    return hr;
}

UINT_PTR DSSound::FadeVolume(int32_t target, DWORD milliseconds) {
    fade_left_ = 100;
    fade_target_ = target;
    // A hundredth of the way, truncated: 0 to -250 gives -2, so 99 steps reach -198 and the last
    // tick goes to -250. A difference under 100 gives 0, and the volume changes only on the last
    // tick.
    fade_step_ = (target - attenuation_.load()) / 100;
    return SetTimer(device_ ? device_->window : nullptr, timer_id(), milliseconds / 100, sound_timer_procs::fade);
}

// A missing buffer or a failed query gives 0, which the timer callbacks read as no longer playing.
DWORD DSSound::GetStatus() {
    DWORD status = 0;
    if (!buffer_ || FAILED(buffer_->GetStatus(&status))) return 0;
    return status;
}

// Returns 0 even on failure, which is only logged. The value in out is then left untouched, so
// callers preset it to what a failure should mean.
HRESULT DSSound::GetCurrentPosition(DWORD* out) {
    DWORD play = 0;
    const HRESULT hr = buffer_ ? buffer_->GetCurrentPosition(&play, nullptr) : DSERR_INVALIDCALL;
    if (FAILED(hr))
        log_failure("DSSound::GetCurrentPosition", hr);
    else if (out)
        *out = play;
    return 0;
}

namespace {

// The buffer's format when it is PCM, and its size in bytes.
HRESULT pcm_shape(IDirectSoundBuffer8* buffer, WAVEFORMATEX& format, DWORD& bytes) {
    DWORD needed = 0;
    HRESULT hr = buffer->GetFormat(nullptr, 0, &needed);
    if (FAILED(hr)) return hr;
    format = {};
    // The size is capped at the plain structure, so a longer format is cut to its head; the tag is
    // still there to be checked.
    hr = buffer->GetFormat(&format, std::min<DWORD>(needed, sizeof(format)), nullptr);
    if (FAILED(hr)) return hr;
    if (format.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    hr = buffer->GetCaps(&caps);
    if (FAILED(hr)) return hr;
    bytes = caps.dwBufferBytes;
    return S_OK;
}

}  // namespace

// Bytes divided by bytes per second: 352800 at 176400 is 2 seconds. The size is that of the whole
// buffer, so silence padded at its end counts too.
HRESULT DSSound::GetDuration(double* seconds) {
    if (seconds) *seconds = 0;
    if (!buffer_) return DSERR_INVALIDCALL;
    WAVEFORMATEX format;
    DWORD bytes = 0;
    const HRESULT hr = pcm_shape(buffer_, format, bytes);
    if (FAILED(hr)) return hr;
    if (seconds) *seconds = static_cast<double>(bytes) / static_cast<double>(format.nAvgBytesPerSec);
    return hr;
}

HRESULT DSSound::GetRemainingTime(double* seconds) {
    if (seconds) *seconds = 0;
    if (!buffer_) return DSERR_INVALIDCALL;
    DWORD status = 0;
    if (SUCCEEDED(buffer_->GetStatus(&status))) {
        // A sound that isn't playing reports its full length, wherever its cursor stands.
        if (!(status & DSBSTATUS_PLAYING)) return GetDuration(seconds);
        if (status & DSBSTATUS_LOOPING) {
            if (seconds) *seconds = std::numeric_limits<double>::infinity();
            return 0;
        }
    }
    // If the position can't be read, 0 stays and the full length is given.
    DWORD cursor = 0;
    GetCurrentPosition(&cursor);
    WAVEFORMATEX format;
    DWORD bytes = 0;
    const HRESULT hr = pcm_shape(buffer_, format, bytes);
    if (FAILED(hr)) return hr;
    const double left = (static_cast<double>(bytes) - static_cast<double>(cursor)) / format.nAvgBytesPerSec;
    if (seconds) *seconds = std::max(0.0, left);
    return hr;
}

// Gives the mean absolute sample value around the play cursor, over all channels, on the 16-bit
// scale. It reads up to 50 ms on either side. Depths other than 8 and 16 bits add nothing to the
// sum, so they give 0.
HRESULT DSSound::GetLevel(int32_t* level) {
    if (level) *level = 0;
    if (!buffer_) return DSERR_INVALIDCALL;
    // No real position reaches this value, so a failed query is caught by the range check below.
    DWORD cursor = 0xFFFFFFFFu;
    GetCurrentPosition(&cursor);
    WAVEFORMATEX format;
    DWORD bytes = 0;
    HRESULT hr = pcm_shape(buffer_, format, bytes);
    if (FAILED(hr)) return hr;
    const DWORD align = format.nBlockAlign;
    if (cursor >= bytes) return E_OUTOFMEMORY;
    // A cursor in the last block counts as silence. The same test covers a buffer smaller than one
    // block, where the right side becomes 0.
    if (align == 0 || format.nChannels == 0 || cursor >= bytes - std::min(bytes, align)) return 0;
    // Computed in 64 bits so that the product can't overflow, and kept to whole blocks of at least
    // one. 44100 bytes a second give 2205, cut to 2204 for blocks of 4.
    DWORD half = static_cast<DWORD>(std::max<uint64_t>(uint64_t{format.nAvgBytesPerSec} * 50 / 1000, align));
    half -= half % align;
    const DWORD start = cursor < half ? 0 : cursor - half;
    uint64_t window = uint64_t{half} * 2;
    // Keeps the range inside the buffer, so the lock needn't wrap. With 10000 bytes, cursor 9000
    // and half 8820, start is 180 and the window shrinks from 17640 to 9820.
    if (start + window >= bytes) {
        window = bytes - start;
        window -= window % align;
    }
    if (window == 0) return 0;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    hr = buffer_->Lock(start, static_cast<DWORD>(window), &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(hr)) return hr;
    // Only the first part is read below, so it must cover the whole window; a shorter one is
    // unlocked and reported as an error.
    if (firstBytes < window) {
        buffer_->Unlock(first, firstBytes, second, secondBytes);
        return E_OUTOFMEMORY;
    }
    const auto* p = static_cast<const uint8_t*>(first);
    uint64_t sum = 0;
    const DWORD blocks = static_cast<DWORD>(window / align);
    for (DWORD b = 0; b < blocks; ++b) {
        const uint8_t* block = p + static_cast<size_t>(b) * align;
        for (WORD c = 0; c < format.nChannels; ++c) {
            if (format.wBitsPerSample == 16) {
                // Joins two little-endian bytes. The value is widened before its sign is changed,
                // as 32768 doesn't fit 16 bits.
                const auto s = static_cast<int16_t>(static_cast<uint16_t>(block[c * 2] | (block[c * 2 + 1] << 8)));
                sum += static_cast<uint64_t>(s < 0 ? -static_cast<int32_t>(s) : s);
            } else if (format.wBitsPerSample == 8) {
                // 8-bit samples are unsigned around 128. The factor 256 puts them on the 16-bit
                // scale: 192 is 64 above the middle and adds 16384.
                const int32_t s = static_cast<int32_t>(block[c]) - 128;
                sum += static_cast<uint64_t>(s < 0 ? -s : s) * 256;
            }
        }
    }
    buffer_->Unlock(first, firstBytes, second, secondBytes);
    // The window is a nonzero multiple of the block size here, so blocks is at least 1; the
    // channel count was checked above.
    if (level) *level = static_cast<int32_t>(sum / format.nChannels / blocks);
    return 0;
}
