#include "effect/effect_sound.h"

#include "device/dsound_device.h"
#include "device/sound_file.h"
#include "device/sound_levels.h"
#include "engine/path.h"
#include "engine/sound_volume.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr double kRepeatGuardSeconds = 0.05;
constexpr DWORD kSoundBufferFlags = 192;  // volume and pan control

int32_t se_volume() { return ApplyVolumeLimitSE(dunvel::sound::levels().sound); }

int32_t sound_level(int32_t se, int32_t percent) {
    const int64_t scaled = static_cast<int64_t>(se) * ((static_cast<int64_t>(percent) * CurrentVolumePercent()) / 100) / 100;
    if (scaled < 0) return 0;
    if (scaled > 10000) return 10000;
    return static_cast<int32_t>(scaled);
}

// The path of a sound name asks the files whether the first of its kinds is
// there; the answer is kept while the path tables stay and until the effects
// are released (ForgetEffectSoundPaths), as the files may change between floors.
// So are the samples of its file once a play has decoded and kept them: a
// play then makes its buffer from them, without looking the file up again.
// The sound decoder owns them; when it lets them go, the file is read again.
struct sound_name_t {
    std::string path;
    std::weak_ptr<const dunvel::sound_file::kept_samples> samples;
    bool samples_looked_for = false;
};

struct sound_paths_t {
    uint32_t version = 0;
    std::unordered_map<std::string, sound_name_t> paths;
};

sound_paths_t& sound_paths() {
    thread_local sound_paths_t memo;
    if (const uint32_t now = PathTablesVersion(); now != memo.version) {
        memo.version = now;
        memo.paths.clear();
    }
    return memo;
}

sound_name_t& sound_name(const char* name) {
    constexpr size_t kMostRemembered = 512;  // a flood of new names starts afresh
    sound_paths_t& memo = sound_paths();
    std::string key(name);
    if (auto it = memo.paths.find(key); it != memo.paths.end()) return it->second;
    if (memo.paths.size() >= kMostRemembered) memo.paths.clear();
    return memo.paths.emplace(std::move(key), sound_name_t{std::string(MakePathA(8, name)), {}, false}).first->second;
}

HRESULT play_at(const char* name, int32_t level) {
    if (!name) return PlaySoundOnce(MakePathA(8, name), level - 10000, kSoundBufferFlags, 1.0f);
    sound_name_t& sound = sound_name(name);
    if (auto samples = sound.samples.lock())
        return PlaySamplesOnce(sound.path.c_str(), samples, level - 10000, kSoundBufferFlags);
    const HRESULT hr = PlaySoundOnce(sound.path.c_str(), level - 10000, kSoundBufferFlags, 1.0f);
    // Once: a file the decoder does not keep (a long one, or one written a
    // moment ago) is read at every play, as before.
    if (SUCCEEDED(hr) && !sound.samples_looked_for) {
        sound.samples_looked_for = true;
        sound.samples = dunvel::sound_file::find_kept(sound.path.c_str());
    }
    return hr;
}

}  // namespace

void ForgetEffectSoundPaths() { sound_paths().paths.clear(); }

std::map<std::string, double>& RecentSoundNames() {
    static std::map<std::string, double> names;
    return names;
}

bool SoundRepeatGuard(const char* name) {
    auto [it, inserted] = RecentSoundNames().try_emplace(name ? name : "", kRepeatGuardSeconds);
    return inserted;
}

void CountDownRecentSounds(double dt) {
    auto& names = RecentSoundNames();
    for (auto it = names.begin(); it != names.end();) {
        it->second -= dt;
        it = it->second <= 0.0 ? names.erase(it) : std::next(it);
    }
}

PlaySEWatcher& PlaySEWatch() {
    static PlaySEWatcher watcher = nullptr;
    return watcher;
}

int PlaySE(const char* name, int32_t volume_percent, double delay) {
    if (PlaySEWatcher watcher = PlaySEWatch()) watcher(name, volume_percent, delay);
    if (delay > 0.0) return new CSoundEffect(name, volume_percent, delay) ? 1 : 0;
    if (!SoundRepeatGuard(name)) return 1;
    const int32_t se = se_volume();
    if (se == 0 || CurrentVolumePercent() == 0) return 1;
    return static_cast<int>(play_at(name, sound_level(se, volume_percent)));
}

CSoundEffect::CSoundEffect(const char* name, int32_t volume_percent, double delay)
    : CEffect(16, 1, 1, -delay, 1), name(name ? name : ""), requested_percent(volume_percent) {}

bool CSoundEffect::Update(double) {
    if (!SoundRepeatGuard(name.c_str())) return false;
    const int32_t se = se_volume();
    if (se != 0) static_cast<void>(play_at(name.c_str(), sound_level(se, requested_percent)));
    return false;
}
