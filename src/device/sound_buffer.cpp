/*
 * Turns a short name or a voice record into DirectSound buffers that are already started. A name
 * goes through load_buffer, which finds or decodes a shared buffer_t; its play method settles the
 * volume factor and has start_copy create one or two device buffers. A voice is first looked up in
 * the table by its packed id, and the record tries its alternatives before its main name. The
 * random picks draw on one shared generator, so after seeding the order of calls decides the
 * outcome.
 */
#include "device/sound_buffer.h"

#include "device/sound_file.h"
#include "device/sound_levels.h"
#include "engine/core_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/sound_volume.h"
#include "engine/system.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace dunvel::sound {
namespace {

constexpr size_t kCacheLimit = 128;
constexpr UINT kSystemCodePage = 932;

// last_use takes the GetElapsedSeconds reading of the latest load_buffer request and decides which
// entry goes first. The buffer is shared, so whoever still holds it keeps the samples after the
// entry is dropped.
struct cache_entry {
    string_t name;
    double last_use = 0;
    std::shared_ptr<buffer_t> buffer;
};

struct sound_cache {
    std::mutex lock;
    std::unordered_map<string_t, cache_entry> entries;
};

sound_cache& cache() {
    static sound_cache c;
    return c;
}

fld_t<voiceinf_t>& voice_table() {
    static fld_t<voiceinf_t> table("btVoice");
    return table;
}

// Indexed by character, the top byte of a voice id. play_random fills it the first time it has two
// or more records to choose from.
std::vector<int32_t>& voice_priorities() {
    static std::vector<int32_t> p;
    return p;
}
bool g_priorities_filled = false;

// ASCII letters folded to lower case; double-byte characters kept whole.
string_t lower_name(const char* name) {
    std::string s(name);
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // In this code page the second byte of a character may have the value of an ASCII capital,
        // so folding it alone would turn the character into another. A lead byte that ends the
        // string has no partner and is passed over by itself.
        if (IsDBCSLeadByteEx(kSystemCodePage, c) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c - 'A' + 'a');
        ++i;
    }
    return string_t(s);
}

int32_t sound_level() { return ApplyVolumeLimitSE(levels().sound); }
int32_t voice_level() { return ApplyVolumeLimitSE(levels().voice); }

// Creates one buffer of the sound at `factor` and starts it.
bool start_copy(const buffer_t& b, DWORD flags, float pan, int32_t base, float factor,
                std::vector<DSSound*>* started) {
    DirectSound* device = DirectSound::instance();
    if (!device) return false;
    DSSound* s = nullptr;
    // A cached sound's samples stay as they are while it lives: its plays
    // share one copy of them.
    if (FAILED(device->CreateSharedBuffer(&s, flags, &b.format, b.pcm, b.size, b.weak_from_this().lock())) || !s)
        return false;
    // SetPan needs a buffer created with DSBCAPS_CTRLPAN, which buffer_t::play requests under the
    // same nonzero test; the two conditions must stay alike.
    if (pan != 0.0f) s->buffer()->SetPan(pan_to_hundredths(pan));
    s->SetVolume(factor != 1.0f ? ScaleAttenuation(base, factor) : base);
    // Without a list nobody keeps the pointer, so PlayAndRelease takes over the reference. With
    // one, the reference passes to the list only after Play has succeeded and is released here
    // otherwise.
    if (!started) return SUCCEEDED(s->PlayAndRelease());
    if (FAILED(s->buffer()->Play(0, 0, 0))) {
        s->Release();
        return false;
    }
    started->push_back(s);
    return true;
}

// Plays one name of a voice record.
std::shared_ptr<buffer_t> play_record_name(std::string_view name, uint8_t voiceFlag, float volume, float pan) {
    if (name.empty()) return {};
    int32_t kind = 2;
    if (name.front() == '*') {
        kind = 1;
        name.remove_prefix(1);
    }
    const std::string file(name);
    std::shared_ptr<buffer_t> b = load_buffer(kind, file.c_str(), voiceFlag);
    if (b && b->play(voice_level(), volume, pan, nullptr)) return b;
    return {};
}

struct core_sound_t final : core_services::sound_i {
    void play(const char* name, float volume) override { sound::play(name, volume); }
    void play_random(const std::vector<uint32_t>& voices) override {
        if (voices.empty()) return;
        std::vector<voice_t> candidates;
        // Undoes pack_voice_id: 0x05020011 gives number 17, variant 2 and character 5.
        for (const uint32_t id : voices) candidates.push_back({id & 0xFFFFu, (id >> 16) & 0xFFu, id >> 24});
        (void)sound::play_random(candidates, 1.0f, 0.0f);
    }
};

}  // namespace

buffer_t::~buffer_t() {
    // The block comes from DecodeSoundFile, which allocates with LocalAlloc, so LocalFree must
    // release it.
    if (pcm) LocalFree(pcm);
}

bool buffer_t::set_volume(float volume) {
    last_volume = volume;
    // Zero stands for inaudible and remains for an unknown kind, a level of 0 or an empty name.
    factor = 0.0f;
    if (kind == 1) {
        if (volume > 0 && sound_level() > 0 && !name.empty()) factor = volume;
    } else if (kind == 2) {
        if (volume > 0 && voice_level() > 0 && !name.empty()) {
            // The voice's own volume is a percentage: a volume of 0.5 with 80 here gives a factor
            // of 0.4.
            const int32_t p = GetVoiceVolume(name.c_str(), voice_flag);
            if (p > 0) factor = volume * static_cast<float>(p) / 100.0f;
        }
    }
    return factor > 0;
}

bool buffer_t::play(int32_t level, float volume, float pan, std::vector<DSSound*>* started) {
    if (!pcm) return false;
    // The factor is worked out again only for a new volume, or when it is still NaN, the mark of a
    // buffer whose factor was never computed.
    if (volume != last_volume || std::isnan(factor)) {
        factor = std::numeric_limits<float>::quiet_NaN();
        set_volume(volume);
    }
    if (!(factor > 0)) return false;
    // Levels count up from 0 to 10000 while DirectSound counts attenuation in hundredths of a
    // decibel up to 0, so level 8000 becomes -2000, which is 20 dB down.
    const int32_t base = level - 10000;
    const DWORD flags = DSBCAPS_CTRLVOLUME | (pan != 0.0f ? DSBCAPS_CTRLPAN : 0);
    // A DirectSound buffer can only be attenuated, so a louder sound is made of two that add up: a
    // factor of 1.6 starts two at 0.8. The play counts as successful if either one starts.
    if (factor > 1.0f) {
        const bool a = start_copy(*this, flags, pan, base, factor / 2, started);
        const bool b = start_copy(*this, flags, pan, base, factor / 2, started);
        return a || b;
    }
    return start_copy(*this, flags, pan, base, factor, started);
}

LONG pan_to_hundredths(float pan) {
    // The ends are settled first, as the logarithm of 0 below would be infinite and could not be
    // converted to LONG. In between, halving the far side's share costs about 10 dB: a pan of -0.5
    // gives log10(0.5) * 3320, cut to -999.
    if (pan <= -1.0f) return -10000;
    if (pan >= 1.0f) return 10000;
    if (pan < 0.0f) return std::clamp(static_cast<LONG>(std::log10(1.0 + pan) * 3320.0), -10000, 0);
    if (pan > 0.0f) return std::clamp(static_cast<LONG>(-std::log10(1.0 - pan) * 3320.0), 0, 10000);
    return 0;
}

std::shared_ptr<buffer_t> load_buffer(int32_t kind, const char* name, uint8_t voiceFlag) {
    if (!name || !*name) return {};
    const string_t key = lower_name(name);
    sound_cache& c = cache();
    // Held through the decode as well, so two threads asking for the same new name decode it once;
    // requests for other names wait meanwhile.
    std::lock_guard guard(c.lock);
    auto [it, inserted] = c.entries.try_emplace(key);
    cache_entry& entry = it->second;
    // A hit returns before kind and voiceFlag are looked at, so the buffer keeps those of its
    // first request.
    if (entry.buffer) {
        entry.last_use = GetElapsedSeconds();
        return entry.buffer;
    }
    auto b = std::make_shared<buffer_t>();
    // The doubling goes into the decoded samples themselves, so a change of voice_power reaches
    // only sounds decoded afterwards.
    const float gain = kind == 2 && levels().voice_power ? 2.0f : 1.0f;
    const std::string path = MakePathA(kind == 2 ? 10 : 8, name);
    const int32_t logging = LogEnabled.exchange(0);
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    const DWORD size = DecodeSoundFile(path.c_str(), &format, &pcm, 0, gain);
    LogEnabled = logging;
    if (size == 0) {
        if (pcm) LocalFree(pcm);
        // try_emplace has already made the entry; left in place without a buffer it would count
        // against the cache limit.
        c.entries.erase(it);
        return {};
    }
    b->name = key;
    b->voice_flag = voiceFlag;
    b->kind = kind;
    b->pcm = pcm;
    b->size = size;
    b->format = format;
    // Bytes over bytes per second: 352800 at 176400 gives 2 seconds. A format without a byte rate
    // gets the smallest positive double, which avoids the division and keeps the duration above
    // zero.
    b->duration = format.nAvgBytesPerSec ? static_cast<double>(size) / format.nAvgBytesPerSec
                                         : std::numeric_limits<double>::denorm_min();
    entry.name = key;
    entry.last_use = GetElapsedSeconds();
    entry.buffer = b;
    // Each successful load adds one entry, so dropping one is enough to get back to the limit. The
    // entry must have its time and buffer before this search, or its default time of 0 would make
    // it look the oldest.
    if (c.entries.size() > kCacheLimit) {
        auto oldest = c.entries.begin();
        for (auto e = c.entries.begin(); e != c.entries.end(); ++e)
            if (e->second.last_use < oldest->second.last_use) oldest = e;
        c.entries.erase(oldest);
    }
    return b;
}

std::shared_ptr<buffer_t> play(const char* name, float volume, float pan, std::vector<DSSound*>* started) {
    if (!name) return {};
    int32_t kind = 1;
    if (*name == '*') {
        kind = 2;
        ++name;
    }
    const int32_t level = sound_level();
    if (!(volume > 0) || level <= 0 || !*name) return {};
    std::shared_ptr<buffer_t> b = load_buffer(kind, name, 0);
    if (b && b->play(level, volume, pan, started)) return b;
    return {};
}

// ---- voices ----

bool voiceinf_t::is_audible(float volume) const {
    const std::string_view name = main_name();
    if (!(volume > 0) || voice_level() <= 0 || name.empty()) return false;
    // A main name that is a sound effect does not depend on the character's voice volume.
    if (name.front() == '*') return true;
    const std::string file(name);
    return GetVoiceVolume(file.c_str(), flags() & 1) * volume / 100 > 0;
}

std::shared_ptr<buffer_t> voiceinf_t::play(float volume, float pan) const {
    if (!is_audible(volume)) return {};
    const uint8_t voiceFlag = flags() & 1;
    const std::string_view slots[2] = {second_alternative(), first_alternative()};
    // The first filled slot fixes the range for both draws. With both alternatives present it is
    // 3: the second one is tried on 2 of 3 draws, the first on 2 of 3 of the remainder, and the
    // main name gets what is left, 1 in 9 if the draws are even. With only the first alternative
    // the range is 2, an even chance. An alternative that fails to play falls through to the next
    // choice.
    uint64_t choices = 0;
    for (int k = 0; k < 2; ++k) {
        if (slots[k].empty()) continue;
        if (choices == 0) choices = static_cast<uint64_t>(3 - k);  // the highest slot's index + 1
        if (uniform_uint(random(), 0, choices - 1) != 0) {
            if (auto b = play_record_name(slots[k], voiceFlag, volume, pan)) return b;
        }
    }
    return play_record_name(main_name(), voiceFlag, volume, pan);
}

voiceinf_t find_voiceinf(uint32_t id) { return voice_table().find(id); }

namespace {

voice_result_t result_of(const voiceinf_t& record, std::shared_ptr<buffer_t> buffer) {
    // The ids are taken from the record that played, so a caller of play_random learns which
    // candidate was chosen.
    const uint32_t id = record.id();
    return {std::move(buffer), id & 0xFFFF, (id >> 16) & 0xFF, id >> 24};
}

}  // namespace

std::optional<voice_result_t> play_voice(const voice_t& voice, float volume, float pan) {
    if (voice.number == 0 || voice.character == 0 || !(volume > 0) || voice_level() <= 0) return std::nullopt;
    const voiceinf_t record = find_voiceinf(pack_voice_id(voice));
    if (!record) return std::nullopt;
    if (auto b = record.play(volume, pan)) return result_of(record, std::move(b));
    return std::nullopt;
}

std::optional<voice_result_t> play_random(const std::vector<voice_t>& candidates, float volume, float pan) {
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return play_voice(candidates.front(), volume, pan);
    if (!(volume > 0) || voice_level() < 1) return std::nullopt;
    std::vector<voiceinf_t> records;
    for (const voice_t& v : candidates)
        if (voiceinf_t r = find_voiceinf(pack_voice_id(v))) records.push_back(r);
    if (records.empty()) return std::nullopt;
    if (records.size() == 1) {
        if (auto b = records.front().play(volume, pan)) return result_of(records.front(), std::move(b));
        return std::nullopt;
    }
    std::vector<int32_t>& priorities = voice_priorities();
    if (!g_priorities_filled) {
        g_priorities_filled = true;
        // A record with number 0 carries its character's priority: id 0x05000000 with priority 3
        // sets entry 5 to 3. The highest character is sought first to size the list, and a
        // character without such a record keeps 0.
        uint32_t highest = 0;
        for (const voiceinf_t r : voice_table().records()) highest = std::max(highest, r.id() >> 24);
        priorities.assign(highest + 1, 0);
        for (const voiceinf_t r : voice_table().records())
            if ((r.id() & 0xFFFF) == 0) priorities[r.id() >> 24] = r.priority();
    }
    // Shuffling before a stable sort leaves records of equal priority in random order, while lower
    // priority values still come first. Priorities 2, 1, 1 put the two 1s ahead in either order,
    // and the 2 is tried only if neither plays.
    for (size_t i = 1; i < records.size(); ++i)
        std::swap(records[i], records[static_cast<size_t>(uniform_uint(random(), 0, i))]);
    auto priority = [&](const voiceinf_t& r) {
        const uint32_t ch = r.id() >> 24;
        return ch < priorities.size() ? priorities[ch] : 0;
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const voiceinf_t& a, const voiceinf_t& b) { return priority(a) < priority(b); });
    for (const voiceinf_t& r : records)
        if (auto b = r.play(volume, pan)) return result_of(r, std::move(b));
    return std::nullopt;
}

// ---- shared state ----

Xorshift::xorshift_t<32>& random() {
    static Xorshift::xorshift_t<32> g;
    return g;
}

void seed_random(uint32_t seed) { random().set_state(seed); }

core_services::sound_i& core_sound() {
    static core_sound_t s;
    return s;
}

void reset_sounds() {
    {
        sound_cache& c = cache();
        std::lock_guard guard(c.lock);
        c.entries.clear();
    }
    voice_table().request_reload();
    // The priorities were read from the table being reloaded, so list and flag are reset together
    // and the next choice among several records fills them again.
    voice_priorities().clear();
    g_priorities_filled = false;
}

size_t cache_size() {
    sound_cache& c = cache();
    std::lock_guard guard(c.lock);
    return c.entries.size();
}

}  // namespace dunvel::sound
