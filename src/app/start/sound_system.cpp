// The sound system start-up brings up: the DirectSound device on the main
// window, the music window, the sound random generator and the core
// services' sound effects.
#include "app/start/sound_system.h"

#include "device/dsound_device.h"
#include "device/music.h"
#include "device/sound_buffer.h"
#include "engine/core_services.h"
#include "engine/xorshift.h"

namespace dunvel::startup {
namespace {

struct sound_system final : sound_system_i {
    void Initialize(HWND window) override {
        uint32_t seed[4] = {};
        generate_unique_id(seed);
        sound::seed_random(seed[0]);
        DirectSound::Initialize(window);
        core_services::set_sound(&sound::core_sound());
    }
    bool CreateMusicWindow(HWND window) override { return ::CreateMusicWindow(window) != nullptr; }
    void Destroy() override {
        core_services::set_sound(nullptr);
        DestroyMusicWindow();
        sound::reset_sounds();
        DirectSound::Destroy();
    }
};

}  // namespace

sound_system_i& real_sound_system() {
    static sound_system s;
    return s;
}

}  // namespace dunvel::startup
