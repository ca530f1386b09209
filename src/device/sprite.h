// Sprites: visible instances of the frame animations of a sprite file
// (device/sprite_data.h). Each has its own position, scale, rotation,
// colour, speed and play state over the shared data, plays one animation at
// a time segment by segment (an optional frame duration, a list of frames, an
// optional move spread over the list), plays the sounds and calls the letter
// callback its codes name, and draws its current frame in 2D or placed in
// the 3D scene.
//
// Every live sprite is on one list in creation order; the frame step
// advances them all with UpdateAll.
//
// Promises:
//   - A move over an empty list is ignored; a looping animation that
//     consumes no time in a whole pass stops the update there instead of
//     spinning.
//   - A letter callback returning 0 destroys the sprite inside its update;
//     UpdateAll walks a snapshot and skips every sprite destroyed meanwhile.
//   - Draw3D: the lit mode shades each quad by the sprite's material colour
//     under one derived light direction (the quad faces the camera; its
//     brightness is ambient 0.4 plus 0.6 times the light's cosine to the
//     quad's normal); the plane mode puts the corners on the plane through
//     the sprite's position facing the camera.
//
// Main thread only.
#pragma once

#include "device/sprite_data.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class ISprite {
public:
    using UpdateCallback = int (*)(ISprite* sprite, double step, void* user);
    using EndCallback = int (*)(ISprite* sprite, double left_over, void* user);
    using LetterCallback = int (*)(ISprite* sprite, int letter, void* user);

    // Shown: the frame draws the sprite; playing: the frame advances it.
    static constexpr DWORD flag_shown = 1u << 0;
    static constexpr DWORD flag_mirror_x = 1u << 1;
    static constexpr DWORD flag_mirror_y = 1u << 2;
    static constexpr DWORD flag_playing = 1u << 3;
    static constexpr DWORD flag_loop = 1u << 4;
    static constexpr DWORD flag_lit = 1u << 11;
    static constexpr DWORD flag_point_mip = 1u << 12;
    static constexpr DWORD flag_own_depth = 1u << 17;
    static constexpr DWORD flag_fractional = 1u << 18;

    // Listed, no data.
    ISprite();
    virtual ~ISprite();
    ISprite(const ISprite&) = delete;
    ISprite& operator=(const ISprite&) = delete;

    // A loaded sprite, or null.
    static ISprite* Create(const char* name, int mip_levels);
    // The file's data: through the registry, else loaded from "sprite\<name>".
    bool Load(const char* name, int mip_levels);
    // Reads the sprite file at `path` into `data` (textures and sounds
    // loaded); false when it is refused. The data's key is the upper-cased
    // sprite name.
    static bool LoadFile(const char* path, SpriteData* data, int mip_levels, const char* name);

    // Length -1: zero-terminated. -1 when not found.
    int FindAnimation(const char* name, int length) const;
    const SpriteAnimation* GetAnimationRecord(const char* name, int length) const;
    bool SetAnimation(const char* name, DWORD flags);
    // Starts the animation from its beginning; with the playing flag among
    // `flags`, one update by `start_time` seconds then brings it there.
    bool StartAnimation(const SpriteAnimation* animation, DWORD flags, double start_time = 0.0);

    // 0 when a callback stopped it or the sprite destroyed itself.
    int Update(double step);
    static void UpdateAll(double step);

    void Draw(bool set_blend);
    void Draw3D(int mode);
    void GetBoundingRect(RECT* out) const;
    bool HasTransform() const;
    void CopyFrom(const ISprite& other);

    static const std::vector<ISprite*>& List();

    SpriteData* data = nullptr;
    DWORD play_flags = 0;
    D3DXVECTOR3 spx_offset{0, 0, 0};
    float x = 0, y = 0, z = 0;
    D3DXVECTOR3 move_step{0, 0, 0};
    float angle = 0;
    float base_line;  // NaN: none
    double total_time = 0, list_length = 0, list_time = 0;
    int32_t current_frame = -1;
    int32_t frame_duration = 20;
    double frame_time = 0;
    int32_t move_steps = 0, steps_done = 0, in_list = 0;
    std::string animation_name;
    size_t code_start = 0, list_pointer = 0, command_pointer = 0;
    RECT bounds{0, 0, 0, 0};
    bool bounds_empty = true;
    int32_t drawn = 0;
    int32_t blend_override = 5;
    float scale_x = 1.0f, scale_y = 1.0f;
    float camera_offset = 1.0f;
    D3DCOLOR colour = 0xFFFFFFFF;
    float light_factor = 1.0f;
    float speed = 1.0f;
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;
    int32_t manual = 0;
    float pixels_per_unit = 64.0f;
    float depth_factor = 1.0f;
    int32_t sound_count = 0;
    UpdateCallback update_callback = nullptr;
    void* update_user = nullptr;
    EndCallback end_callback = nullptr;
    void* end_user = nullptr;
    LetterCallback letter_callback = nullptr;
    void* letter_user = nullptr;
    uint32_t serial = 0;

private:
    // Reads the next segment; 0 when the end callback stopped the update,
    // 1 when the animation ended without looping, 2 when a segment was read.
    int read_segment();
    // Shows the frame at the list pointer; false when the sprite destroyed
    // itself.
    bool show_frame();
    void apply_move_step();
    uint16_t code(size_t offset) const { return data->code_at(offset); }
    bool alive_ = true;
};
