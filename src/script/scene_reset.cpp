#include "script/scene_reset.h"

#include "device/music.h"
#include "device/texture_file_cache.h"
#include "engine/process.h"
#include "script/LuaScript.h"

namespace {
release_effects_t g_release_effects = nullptr;
}

release_effects_t SetReleaseAllEffects(release_effects_t release) {
    const release_effects_t previous = g_release_effects;
    g_release_effects = release;
    return previous;
}

void ResetScene() {
    // From the top: a process told of its release may still look below it.
    auto& stack = ProcessStack();
    while (!stack.empty()) {
        CProcess* top = stack.back();
        top->OnRelease();
        const size_t before = stack.size();
        // A holder may keep the process alive; it must still leave the stack.
        while (stack.size() == before && stack.back() == top && top->Release() > 0) {
        }
    }
    (void)StopMusic();
    if (g_release_effects) g_release_effects();
    TextureFileCache::Clear();
    ShutdownScriptHost();
}

