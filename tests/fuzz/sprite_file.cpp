// Sprite files as the loader reads them (textures accepted without loading,
// sounds given indexes), then every animation played for a few steps in both
// directions of mirroring, as the frame step would.
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "engine/log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogEnabled = 0;
    SpriteData* sprite_data = SpriteData::Create("fuzz");
    dunvel::device::sprite_loader_t loader;
    loader.texture = [](const std::string&, int) { return true; };
    int sounds = 0;
    loader.sound = [&](const std::string& name) { return name.size() % 3 == 0 ? -1 : sounds++; };
    if (!dunvel::device::parse_sprite_file({data, size}, "sprite\\fuzz.spr", *sprite_data, loader)) {
        sprite_data->Release();
        return 0;
    }
    auto* sprite = new ISprite();
    sprite->data = sprite_data;
    for (size_t i = 0; i < sprite_data->animations.size() && i < 16; ++i) {
        const DWORD flags = ISprite::flag_playing | (i % 2 ? ISprite::flag_loop | ISprite::flag_mirror_x : 0);
        bool alive = true;
        sprite->letter_user = &alive;
        sprite->letter_callback = [](ISprite*, int letter, void* user) {
            if (letter != 25) return 1;
            *static_cast<bool*>(user) = false;
            return 0;
        };
        sprite->StartAnimation(&sprite_data->animations[i], flags);
        if (!alive) return 0;
        for (int step = 0; step < 8 && alive; ++step) {
            if (sprite->Update(0.013 * (step + 1)) == 0) break;
        }
        if (!alive) return 0;  // the sprite destroyed itself, releasing the data
    }
    delete sprite;
    return 0;
}
