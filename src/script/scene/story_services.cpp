#include "script/scene/story_services.h"

#include "device/sound_buffer.h"
#include "engine/hook_slot.h"
#include "script/scene/story_scene.h"

namespace story_services {
namespace {

class default_scene final : public scene_i {};

// The story's own scene unless a test puts another in.
dunvel::hook_slot<scene_i*> g_registered{"script/story_services.scene", &ProgramStoryScene()};

}  // namespace

void scene_i::PlayInterfaceSound(const char* name) {
    (void)dunvel::sound::play(name, 1.0f);
}

scene_i* set_scene(scene_i* scene) { return g_registered.set(scene); }

scene_i& scene() {
    if (g_registered.get()) return *g_registered.get();
    static default_scene fallback;
    return fallback;
}

}  // namespace story_services
