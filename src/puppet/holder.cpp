/*
 * Starts, repeats and turns a body's named motions. A start looks up the five direction variants,
 * picks a mode from those found, turns the facing into a variant index and a mirror flag, and
 * hands the resulting name to the kind's start_motion. After that place_direction repeats only the
 * facing step and switches the variant when the index moves, while motion_ended counts down the
 * repeats. These steps share running_, the name a repeat starts again. create_holder builds the
 * body for a kind letter.
 */
#include "puppet/holder.h"

#include "device/sprite.h"
#include "engine/float_math.h"
#include "engine/xorshift.h"
#include "field/model.h"
#include "puppet/articulated_body.h"
#include "puppet/implement.h"
#include "puppet/model_body.h"
#include "puppet/sprite_body.h"

#include <cmath>
#include <limits>
#include <optional>

namespace dunvel::puppet {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr size_t name_buffer = 256;

float wrap(float x) { return float_wrap_mod(x, two_pi); }

}  // namespace

// The tests run from the fullest set down, because five variants would also satisfy the later
// tests. Digits 0, 1 and 3 give mode 2 and leave 0 unused; digit 2 alone gives mode 0, which plays
// the unsuffixed name.
int direction_t::choose_mode(const std::array<bool, 5>& e) {
    if (e[0] && e[1] && e[2] && e[3] && e[4]) return 4;
    if (e[1] && e[3]) return 2;
    if (e[0] && e[2] && e[4]) return 3;
    return e[0] ? 1 : 0;
}

void direction_t::set_mode(int new_mode) {
    if (new_mode != mode) index = -1;
    mode = new_mode;
}

bool direction_t::stale(float new_facing, float new_offset) const {
    return !computed || new_facing != facing || new_offset != offset;
}

bool direction_t::compute(float new_facing, float new_offset) {
    facing = new_facing;
    offset = new_offset;
    computed = true;
    const float r = new_facing + new_offset;
    switch (mode) {
        case 3: {
            // Adding half a sector centres the quarters on the axes. An angle of 0 gives t 0, v 2,
            // index 4; a quarter turn gives t -1, v 3, index 6, which the fold at the end makes a
            // mirrored 2.
            const int t = static_cast<int>(std::trunc(wrap(r + 0.7853982f) / -1.5707964f));
            const int v = (((2 - t) % 4) + 4) % 4;
            index = 2 * v;
            break;
        }
        case 2:
        case 4: {
            // The same in eighths: a quarter turn gives t -2 and index 6.
            const int t = static_cast<int>(std::trunc(wrap(r + 0.3926991f) / -0.7853982f));
            index = (((4 - t) % 8) + 8) % 8;
            break;
        }
        default: {
            index = 0;
            const float w = wrap(r);
            // Two different ranges make the mirror sticky: it goes on from 15 to 165 degrees and
            // off only from 195 to 345, so an angle that wavers around 0 or 180 does not flip the
            // picture back and forth.
            if (mirror)
                mirror = w >= 6.0213861f || w < 3.403392f;
            else
                mirror = w >= 0.2617994f && w < 2.8797934f;
            return mirror;
        }
    }
    if (mode == 2) {
        // The eight sectors onto the two diagonal variants; the sectors
        // straight ahead and straight behind keep the side they had.
        static constexpr int variant[8] = {1, 1, 1, 3, 3, 3, 1, 1};
        // A quarter turn is sector 6 and gives variant 1 mirrored; an angle of 0 is sector 4 and
        // gives variant 3 with the side unchanged.
        static constexpr int side[8] = {-1, 0, 0, 0, -1, 1, 1, 1};  // -1 keep
        const int sector = index;
        index = variant[sector];
        if (side[sector] >= 0) mirror = side[sector] == 1;
        return mirror;
    }
    mirror = index > 4;
    if (mirror) index = 8 - index;
    return mirror;
}

std::optional<std::string> build_directional_name(std::string_view name, int style, int digit) {
    // The longest suffix ("_00") and the terminating zero must fit.
    if (name.size() + 4 > name_buffer) return std::nullopt;
    std::string out(name);
    // "run" with digit 3 becomes "run_3", or "run_03" in style 1. Only the last character is
    // replaced, so the digit must be 0 to 9.
    out += style == 1 ? "_00" : "_0";
    out.back() = static_cast<char>('0' + digit);
    return out;
}

Xorshift::xorshift_t<64>& random_start_engine() {
    static Xorshift::xorshift_t<64> engine;
    static std::optional<uint32_t> seeded_under;
    // The optional starts empty and so differs from any epoch, which makes the first call seed as
    // well.
    if (seeded_under != seed_source_epoch()) {  // again after each set_seed_source
        seeded_under = seed_source_epoch();
        engine.seed();
    }
    return engine;
}

double random_start_offset(bool random, double length) {
    // Returns before the draw, so a start that is not random leaves the sequence untouched. The
    // negated comparison also catches a NaN length.
    if (!random || !(length > 0.0) || !std::isfinite(length)) return 0.0;
    const float u = static_cast<float>(random_start_engine().next()) / 4294967296.0f;
    return static_cast<double>(u) * 0.75 * length;
}

double fold_play_time(double time, double length) {
    if (!(length > 0.0) || !std::isfinite(length)) return 0.0;
    // Negated so that NaN is caught together with infinity. Otherwise time 7.5 in a length of 2
    // gives 1.5.
    if (!(time < std::numeric_limits<double>::max())) return length;
    return std::fmod(time, length);
}

void normalize_repeat(double& time, int& count, double length) {
    if (!(length > 0.0) || !std::isfinite(length)) {
        time = 0.0;
    } else if (!(time < std::numeric_limits<double>::max())) {
        time = length;
        count = 0;
    } else {
        // With length 2, time 5 and count 3 this leaves time 1 and count 1, the last play half
        // done; with count 2 it leaves time 1 and count 0, which play_repeat treats as finished.
        while (time >= length && count > 0) {
            time -= length;
            --count;
        }
    }
    if (count < 0) count = 0;
}

void holder_t::compute_direction() {
    direction_mirror = direction.compute(facing, facing_offset);
    effective_flip = direction_mirror != flip_request;
}

// ---------------------------------------------------------------- animated

bool animated_holder_t::resolve_motion(const string_t& motion, std::string* name, double* length) {
    const std::string_view plain = motion.view();
    std::array<bool, 5> exists{};
    for (int digit = 0; digit < 5; ++digit) {
        const auto variant = build_directional_name(plain, suffix_style, digit);
        if (!variant) return false;
        double unused = 0.0;
        exists[static_cast<size_t>(digit)] = find_motion(*variant, &unused);
    }
    // The mode must be set before compute_direction, which branches on it to find the index used
    // in the name below.
    direction.set_mode(direction_t::choose_mode(exists));
    motion_name = motion;
    compute_direction();
    *name = direction.mode != 0 ? *build_directional_name(plain, suffix_style, direction.index) : std::string(plain);
    return find_motion(*name, length);
}

double animated_holder_t::directional_length(const string_t& motion) {
    if (!loaded()) return 0.0;
    for (int digit : {1, 2, 3, 4, 0}) {
        const auto variant = build_directional_name(motion.view(), suffix_style, digit);
        if (!variant) return 0.0;
        double length = 0.0;
        if (find_motion(*variant, &length)) return length;
    }
    return 0.0;
}

double animated_holder_t::motion_length(const string_t& motion) {
    double length = 0.0;
    if (!loaded() || !find_motion(std::string(motion.view()), &length)) return 0.0;
    return length;
}

bool animated_holder_t::play(const string_t& motion, bool random_start) {
    std::string name;
    double length = 0.0;
    if (!loaded() || !resolve_motion(motion, &name, &length)) return false;
    // running_, repeat_left and playing change only after the start succeeded, so a refused start
    // leaves them as they were.
    if (!start_motion(name, random_start_offset(random_start, length), true)) return false;
    running_ = std::move(name);
    repeat_left = 0;
    playing = true;
    return true;
}

bool animated_holder_t::play_at(const string_t& motion, double time) {
    std::string name;
    double length = 0.0;
    if (!loaded() || !resolve_motion(motion, &name, &length)) return false;
    if (!start_motion(name, fold_play_time(time, length), true)) return false;
    running_ = std::move(name);
    repeat_left = 0;
    playing = true;
    return true;
}

bool animated_holder_t::play_repeat(const string_t& motion, double time, int count) {
    std::string name;
    double length = 0.0;
    if (!loaded() || !resolve_motion(motion, &name, &length)) return false;
    normalize_repeat(time, count, length);
    bool started;
    if (count > 0 && time < length) {
        started = start_motion(name, time, false);
        // The count includes the play now starting: motion_ended lowers it before testing, so 3
        // gives two restarts and then the stop.
        repeat_left = count;
    } else {
        // Just past the end, so that the motion ends at the next advance
        // showing its final state.
        started = start_motion(name, std::nextafter(length, std::numeric_limits<double>::infinity()), false);
        repeat_left = 0;
    }
    if (!started) return false;
    running_ = std::move(name);
    playing = true;
    return true;
}

void animated_holder_t::stop() {
    repeat_left = 0;
    playing = false;
    stop_motion();
}

void animated_holder_t::motion_ended() {
    if (repeat_left > 0 && --repeat_left > 0 && start_motion(running_, 0.0, false)) return;
    repeat_left = 0;
    playing = false;
    stop_motion();
}

void animated_holder_t::place_direction() {
    if (!direction.stale(facing, facing_offset)) return;
    const int before = direction.index;
    compute_direction();
    if (direction.mode == 0 || direction.index == before || motion_name.empty()) return;
    const auto name = build_directional_name(motion_name.view(), suffix_style, direction.index);
    if (!name) return;
    // Kept in step with the variant shown, because motion_ended restarts running_ and would
    // otherwise go back to the old direction.
    running_ = *name;
    switch_motion(running_);
}

// ------------------------------------------------------------------ factory

namespace {

// The mesh's draw hook: the figure's model render callback.
int model_render_hook(bool begin, int pass, void* figure) {
    return static_cast<implement_t*>(figure)->on_model_render(begin, pass, 0, 0) ? 1 : 0;
}

}  // namespace

std::unique_ptr<holder_t> create_holder(char kind, const string_t& name, bool quick_turn, int mesh_flag,
                                        int suffix_style, implement_t* figure) {
    switch (kind) {
        case 'A': {
            auto figure_object = articulated::CArticulated::Create(name.c_str());
            // Shown only while the body places or draws it.
            if (figure_object) figure_object->visible = false;
            return std::make_unique<articulated_t>(std::move(figure_object), suffix_style);
        }
        case 'S': {
            ISprite* sprite = ISprite::Create(name.c_str(), 3);
            // Shown only while the body draws it.
            if (sprite) sprite->play_flags &= ~sprite_t::flag_drawing;
            return std::make_unique<sprite_t>(sprite, suffix_style);
        }
        case 'M': {
            field::CModel* model = load_figure_model(name, mesh_flag);
            if (model && figure) {
                // The mesh keeps the figure as a raw pointer that model_render_hook casts back, so
                // the figure must stay valid for as long as the mesh can call the hook.
                model->part_callback = &model_render_hook;
                model->part_user = figure;
            }
            return std::make_unique<model_t>(model, mesh_flag, quick_turn ? 10.0f : 5.0f);
        }
        default:
            // A kind without a body of its own answers like a failed load.
            return std::make_unique<sprite_t>(nullptr, suffix_style);
    }
}

}  // namespace dunvel::puppet
