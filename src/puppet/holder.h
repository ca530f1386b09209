// The body of a battle figure: the one object that knows how a figure is
// drawn. A body plays named motions, picks the direction variant of a
// motion from the figure's facing, places itself once per frame and draws
// itself in the 3D scene's render passes. The kinds are a frame sprite, a
// jointed sprite, an X mesh and a catalogued effect (puppet/effect_body.h).
//
// Direction variants: a motion "run" may exist as "run_0" .. "run_4" (suffix
// style 0) or "run_00" .. "run_04" (style 1). Digit 4 faces the viewer,
// 0 faces away; the sides in between are drawn mirrored for the other half
// of the circle.
//
// Promises:
//   - The five variant look-ups run only when a motion starts; a placement
//     recomputes the direction only when the facing or its offset changed,
//     and switches the animation only when the direction index changed.
//   - A motion name whose suffixed form does not fit the 256-byte name
//     buffer (more than 252 bytes) is refused: the start answers false and
//     nothing is truncated.
//   - A body whose animation object failed to load answers false to every
//     start and 0 to every length, and ignores placement and drawing.
//
// Main thread only.
#pragma once

#include "engine/string.h"
#include "platform/d3dx9.h"
#include "puppet/locater.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::render {
struct prepare_info_t;
struct pass_info_t;
}  // namespace dunvel::render

namespace dunvel::Xorshift {
template <unsigned Bits> class xorshift_t;
}

namespace dunvel::puppet {

class implement_t;
struct render_callback_param_t;

// The figure engine's placement provider for drawing: whether a second
// placement exists and what it is.
class render_param_t {
public:
    virtual ~render_param_t() = default;
    virtual bool has_second() const = 0;
    virtual void second(D3DXVECTOR3* position, float* scale_x, float* scale_y) const = 0;
};

// The figure's render callback: asked before (begin set; true skips the
// drawing) and after a mesh is drawn.
using render_callback_t = bool (*)(void* context, const render_callback_param_t& param);

// Which direction variants a motion has and which one the facing picks.
struct direction_t {
    // 0: none or one variant; 1: variant 0 only; 2: the diagonals 1 and 3;
    // 3: variants 0, 2 and 4; 4: all five.
    int mode = 0;
    int index = -1;       // -1: none yet, so the next computation is a change
    bool mirror = false;  // the hysteresis state of modes 0 and 1
    float facing = 0.0f;  // the values of the last computation
    float offset = 0.0f;
    bool computed = false;  // the first placement always computes

    // The mode for the variants that exist (digits 0 to 4).
    static int choose_mode(const std::array<bool, 5>& exists);
    // Sets the mode; a change forgets the index.
    void set_mode(int new_mode);
    // Whether a placement with these values must compute again.
    bool stale(float new_facing, float new_offset) const;
    // Computes index and mirror from facing + offset; answers the mirror.
    bool compute(float new_facing, float new_offset);
};

// "%s_0" (style 0) or "%s_00" (style 1) with `digit` as the last character;
// nothing for a name of more than 252 bytes.
std::optional<std::string> build_directional_name(std::string_view name, int style, int digit);

// The start of a motion played with a random start: somewhere in its first
// three quarters when `random` is set and the length is positive and
// finite, else 0. The draws come from a process-wide 64-bit xorshift seeded
// once on first use.
double random_start_offset(bool random, double length);
Xorshift::xorshift_t<64>& random_start_engine();

// A start time folded into one motion length (the play-at rule): the
// remainder for a finite time, the length for an infinite one, 0 when the
// length is not positive or not finite.
double fold_play_time(double time, double length);

// Folds a repeat of `count` plays from `time` into the play that time lies
// in: whole lengths are taken off while plays remain; an infinite time
// gives the end of the last play (time = length, count 0); a length that is
// not positive or not finite gives time 0. A negative count becomes 0.
void normalize_repeat(double& time, int& count, double length);

class holder_t {
public:
    holder_t() = default;
    virtual ~holder_t() = default;
    holder_t(const holder_t&) = default;
    holder_t& operator=(const holder_t&) = delete;

    // Appends shared owners of the body's drawable objects.
    virtual void collect_drawables(std::vector<std::shared_ptr<const void>>& list) = 0;
    // Forgets smoothed state.
    virtual void reset() {}
    // Drawn in pass 5 under ordinary alpha blending instead of the main pass.
    virtual bool is_blended() const { return false; }
    virtual void set_blended(bool) {}
    // The figure's render callback was replaced.
    virtual void notify(implement_t*, render_callback_t, void*) {}
    // An independent copy (every field but playing), or null.
    virtual std::unique_ptr<holder_t> clone() const { return nullptr; }
    // The locater of a named point, or null.
    virtual std::unique_ptr<locater_t> locater(const std::shared_ptr<implement_t>&, const string_t&) {
        return nullptr;
    }
    // The length of the first existing variant, digits 1, 2, 3, 4, 0 in
    // this order; 0 when none exists.
    virtual double directional_length(const string_t& motion) = 0;
    // The length of the motion of exactly this name; 0 when absent.
    virtual double motion_length(const string_t& motion) = 0;
    // Starts the motion looping.
    virtual bool play(const string_t& motion, bool random_start) = 0;
    virtual bool play_at(const string_t& motion, double time) = 0;
    // Plays the motion `count` times in all, `time` measured from the start
    // of the first play, then stops.
    virtual bool play_repeat(const string_t& motion, double time, int count) = 0;
    virtual void stop() = 0;
    // Only a mesh body (the figure engine then steps it finely).
    virtual bool is_3d() const { return false; }
    // Whether the body's picture, mesh or jointed figure was found; a body
    // that failed to load draws nothing.
    [[nodiscard]] virtual bool body_loaded() const { return true; }
    virtual void advance(double dt) = 0;
    // Places the body for this frame. `context` is null outside drawing;
    // `scale` is x and y; the two reserved words are 0; a NaN ground height
    // means none; the colour's alpha byte is the figure's opacity.
    virtual void update(const render::prepare_info_t* context, const float position[3], const float scale[2],
                        uint32_t reserved1, uint32_t reserved2, float ground_height, D3DCOLOR colour) = 0;
    // Draws the body in one render pass at opacity `alpha` (0 to 255).
    virtual void draw(const render::pass_info_t& pass, int alpha, const render_param_t& param) = 0;

    bool playing = false;
    direction_t direction;
    string_t motion_name;
    // Written by the figure's users.
    float facing = 0.0f;
    float facing_offset = 0.017453292f;
    bool flip_request = false;
    bool direction_mirror = false;
    bool effective_flip = false;  // direction_mirror, inverted by flip_request

protected:
    // Computes the direction from the facing fields and keeps the mirror flags.
    void compute_direction();
};

// What the animated kinds (frame sprite, jointed sprite, mesh) share: the
// direction variants, motion times and repeat folding over an animation
// object that the kind reaches through the primitives below.
class animated_holder_t : public holder_t {
public:
    explicit animated_holder_t(int suffix_style) : suffix_style(suffix_style) {}

    double directional_length(const string_t& motion) override;
    double motion_length(const string_t& motion) override;
    bool play(const string_t& motion, bool random_start) override;
    bool play_at(const string_t& motion, double time) override;
    bool play_repeat(const string_t& motion, double time, int count) override;
    void stop() override;
    [[nodiscard]] bool body_loaded() const override { return loaded(); }

    // The kind calls this when a motion started without looping reaches its
    // end: a repeat starts again while plays remain, else the body stops.
    void motion_ended();
    // The per-frame part of placement: recomputes the direction when the
    // facing changed and switches to the new variant when the index moved.
    void place_direction();

    // Which variant names to look up, e.g. "%s_0" or "%s_00".
    int suffix_style;
    // Plays still to come after the running one (repeat play).
    int repeat_left = 0;

protected:
    // Whether the animation object exists.
    virtual bool loaded() const = 0;
    // Whether the animation has this motion, and its length.
    virtual bool find_motion(const std::string& name, double* length) = 0;
    // Starts the motion at `time`, looping or not.
    virtual bool start_motion(const std::string& name, double time, bool loop) = 0;
    // Turns the running motion to another variant of the same motion.
    virtual void switch_motion(const std::string& name) = 0;
    virtual void stop_motion() = 0;

private:
    // Chooses the mode from the variants, remembers the name, computes the
    // direction and answers the animation to start with its length.
    bool resolve_motion(const string_t& motion, std::string* name, double* length);

    std::string running_;  // the animation last started
};

// A new body by kind letter: 'A' jointed sprite, 'M' mesh, 'S' frame
// sprite; any other letter gives an inert sprite body. A failed load leaves
// the body empty; it is returned all the same.
std::unique_ptr<holder_t> create_holder(char kind, const string_t& name, bool quick_turn, int mesh_flag,
                                        int suffix_style, implement_t* figure);

}  // namespace dunvel::puppet
