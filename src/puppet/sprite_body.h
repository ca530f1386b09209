// The frame sprite body: one ISprite whose animations are the figure's
// motions. Lengths come from the sprite's animation table (milliseconds);
// a change of direction switches to the new variant at the same phase; the
// sprite's parts are drawn by draw layer in the 3D scene's passes.
//
// The sprite's flag word: 0x1 is set while a pass of this body draws, 0x2
// follows the mirroring, 0x8 is set only while the body starts or advances
// the sprite (so the frame step's UpdateAll leaves it alone), 0x10 loops,
// 0x40000 draws it on its plane when a ground height is given. Starts use
// 0x418 (looping) or 0x408 (once).
//
// Promises:
//   - The end callback is set only by a repeat play and cleared by every
//     other start, by stop and by the end callbacks themselves; a direction
//     switch keeps it.
//   - A variant of length 0 reached by a direction switch starts at 0.
//   - Copies (clone, collect_drawables) share the sprite data and play on
//     their own: a clone's end callback refers to the clone, a drawable
//     copy has none.
//   - Without a sprite (a failed load, an unknown kind) every operation
//     answers false or 0 and does nothing else.
//
// Main thread only.
#pragma once

#include "puppet/holder.h"

class ISprite;
struct SpriteAnimation;

namespace dunvel::puppet {

class sprite_t final : public holder_t {
public:
    static constexpr DWORD flag_drawing = 0x1;
    static constexpr DWORD flag_mirror = 0x2;
    static constexpr DWORD flag_advancing = 0x8;
    static constexpr DWORD flag_loop = 0x10;
    static constexpr DWORD flag_plane = 0x40000;
    static constexpr DWORD start_looping = 0x418;
    static constexpr DWORD start_once = 0x408;

    // Takes `sprite` (may be null: the empty body).
    sprite_t(ISprite* sprite, int suffix_style);
    ~sprite_t() override;

    void collect_drawables(std::vector<std::shared_ptr<const void>>& list) override;
    bool is_blended() const override { return blended; }
    void set_blended(bool value) override { blended = value; }
    std::unique_ptr<holder_t> clone() const override;
    [[nodiscard]] bool body_loaded() const override { return sprite_ != nullptr; }
    double directional_length(const string_t& motion) override;
    double motion_length(const string_t& motion) override;
    bool play(const string_t& motion, bool random_start) override;
    bool play_at(const string_t& motion, double time) override;
    bool play_repeat(const string_t& motion, double time, int count) override;
    void stop() override;
    void advance(double dt) override;
    void update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                uint32_t reserved1, uint32_t reserved2, float ground_height, D3DCOLOR colour) override;
    void draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) override;

    // The end callbacks: a repeat counts down and goes on while plays
    // remain; a single play stops the body.
    static int on_repeat_end(ISprite* sprite, double left_over, void* body);
    static int on_motion_end(ISprite* sprite, double left_over, void* body);

    ISprite* sprite() const { return sprite_; }

    int suffix_style;
    int repeats_left = 0;
    bool blended = false;

private:
    sprite_t(const sprite_t& other);
    // The length of the animation at `index` of the table, seconds.
    double length_at(int index) const;
    // Chooses the mode from the variants, remembers the name, computes the
    // direction and finds the animation to start; null when there is none.
    const SpriteAnimation* resolve(const string_t& motion, double* length);
    bool start(const SpriteAnimation* animation, DWORD flags, double time);
    // The depth-writing and the blended pass over layers 0 and 1.
    void draw_main(int alpha, const render_param_t& param);

    std::unique_ptr<ISprite> owned_;
    ISprite* sprite_ = nullptr;
};

}  // namespace dunvel::puppet
