/*
 * Hands out the registered scene_i or, without one, a shared default built on first use; the base
 * class plays interface sounds at full level through the sound layer.
 */
#include "script/story_services.h"

#include "device/sound_buffer.h"

namespace story_services {
namespace {

class default_scene final : public scene_i {};

scene_i* g_registered = nullptr;

}  // namespace

void scene_i::PlayInterfaceSound(const char* name) {
    (void)dunvel::sound::play(name, 1.0f);
}

scene_i* set_scene(scene_i* scene) {
    scene_i* previous = g_registered;
    g_registered = scene;
    return previous;
}

scene_i& scene() {
    if (g_registered) return *g_registered;
    static default_scene fallback;
    return fallback;
}

}  // namespace story_services
