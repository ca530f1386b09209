// Motion parts: the timed pieces of an action's motion script. A script
// (motion_table.h) files each part at a time base and a time; playing an
// action walks the script twice: the emit walk lets some parts move the
// action's anchor times before anything is pushed, the act walk lets every
// part push its screen commands into the lanes that start at its resolved
// time.
//
// Parts are made by the table parse only and shared read-only by every action
// that plays their script: a part keeps no state between calls.
//
// Main thread only.
#pragma once

#include "battle/orders/act_records.h"
#include "battle/orders/act_suborder.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_types.h"
#include "engine/string.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace dunvel::battle::act {

struct motion_script_t;

// The two lanes a part pushes into: on timeline A and on timeline B.
struct part_lanes {
    push_target_t main;
    push_target_t side;
};

class part_t {
public:
    virtual ~part_t();
    [[nodiscard]] virtual bool is_damage() const { return false; }
    [[nodiscard]] virtual bool is_valets_flash() const { return false; }
    [[nodiscard]] virtual bool needs_emit() const { return false; }
    // May move the action's anchors before the act walk.
    virtual void emit(const screen_faces_t& ui, action_t& action, double t, timing_t& timing) const;
    virtual void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
                     const motion_script_t& script, bool secondary) const = 0;
};

// A part whose walks call only the faces `Faces` (in the order of
// `screen_faces_t`): both are handed those faces alone.
template <class... Faces> class faced_part_t : public part_t {
public:
    void emit(const screen_faces_t& ui, action_t& action, double t, timing_t& timing) const final {
        emit(face_of<Faces>(ui)..., action, t, timing);
    }
    void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const final {
        act(lanes, face_of<Faces>(ui)..., action, t, timing, script, secondary);
    }
    virtual void emit(Faces&... /*faces*/, action_t& /*action*/, double /*t*/, timing_t& /*timing*/) const {}
    virtual void act(part_lanes& lanes, Faces&... faces, action_t& action, double t, timing_t& timing,
                     const motion_script_t& script, bool secondary) const = 0;
};

// A part that pushes nothing: the kinds that only mark a script.
class quiet_part_t : public part_t {
public:
    void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
};

// The flag bits of a part code that the kinds keep.
namespace part_bits {
inline constexpr uint32_t hooked = 0x10000;       // bit 16
inline constexpr uint32_t plain = 0x20000;        // bit 17
inline constexpr uint32_t at_target = 0x40000;    // bit 18
inline constexpr uint32_t user_moved = 0x80000;   // bit 19
inline constexpr uint32_t user_still = 0x100000;  // bit 20
inline constexpr uint32_t on_user = 0x200000;     // bit 21
inline constexpr uint32_t on_subjects = 0x400000;  // bit 22
inline constexpr uint32_t toward_user = 0x800000;  // bit 23
inline constexpr uint32_t from_figure = 0x1000000;  // bit 24
inline constexpr uint32_t overridden = 0x4000000;  // bit 26
}  // namespace part_bits

// Which of the user and the subject categories a part plays on.
struct part_selectors_t {
    uint8_t on_user = 0;
    uint8_t on_subjects = 0;
    uint8_t on_overridden = 0;
    uint8_t on_multi_hit = 0;
};
// The selectors of a part code; with none of them set, `fallback_all` sets
// all four, otherwise only on_user is set.
part_selectors_t part_selectors(uint32_t flags, bool fallback_all);

inline constexpr float no_value_f = std::numeric_limits<float>::quiet_NaN();
inline constexpr double no_value_d = std::numeric_limits<double>::quiet_NaN();

struct step_t final : part_t {
    void emit(const screen_faces_t& ui, action_t& action, double t, timing_t& timing) const override;
    void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    [[nodiscard]] bool needs_emit() const override { return true; }
    float dx = 0.0f;
    float dy = no_value_f;
    double out_time = 0.1;
    double back_time = no_value_d;
    double end_offset = 0.25;
    int32_t anchor = 1;
    float reach = 0.45f;
    part_selectors_t select;
    uint8_t toward_user = 0;
};

struct damage_t final : part_t {
    void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    [[nodiscard]] bool is_damage() const override { return true; }
    int32_t mode = 3;
    int32_t pose = 0;
};

struct se_t final : faced_part_t<screen_scene_i> {
    void act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    string_t sound;
    float volume = 1.0f;
    bool guard_sound = false;
};

struct hitmark_t final : faced_part_t<screen_effects_i> {
    void act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t singly = 0;
    uint8_t on_user = 0;
};

struct effect_t final : faced_part_t<screen_actors_i, screen_effects_i> {
    void emit(screen_actors_i& actors, screen_effects_i& effects, action_t& action, double t,
              timing_t& timing) const override;
    void act(part_lanes& lanes, screen_actors_i& actors, screen_effects_i& effects, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    [[nodiscard]] bool needs_emit() const override { return sets_timing; }
    int32_t effect = 0;
    int32_t range = 0x220000F1;
    bool sets_timing = true;
    uint8_t at_target = 0;
    uint8_t from_figure = 0;
};

struct shake_t final : faced_part_t<screen_scene_i> {
    void act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    float strength = 0.5f;
    double duration = 0.5;
};

struct warp_t final : part_t {
    void act(part_lanes& lanes, const screen_faces_t& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t mode = 0;
};

struct user_move_t final : faced_part_t<screen_actors_i, screen_scene_i> {
    void emit(screen_actors_i&, screen_scene_i&, action_t& action, double t, timing_t& timing) const override;
    void act(part_lanes& lanes, screen_actors_i& actors, screen_scene_i& scene, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    [[nodiscard]] bool needs_emit() const override { return true; }
    int32_t anchor = 1;
    double duration = 0.0;
    float height = 0.0f;
    bool option = false;
};

struct voice_t final : faced_part_t<screen_scene_i> {
    void act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t kind = 0;
    int32_t speaker = 0;
};

struct blow_t final : faced_part_t<screen_lanes_i, screen_actors_i, screen_scene_i> {
    void emit(screen_lanes_i&, screen_actors_i&, screen_scene_i&, action_t& action, double t,
              timing_t& timing) const override;
    void act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, screen_scene_i& scene,
             action_t& action, double t, timing_t& timing, const motion_script_t& script,
             bool secondary) const override;
    double cell_time = 0.0;
    bool face = false;
    bool cube_root = false;
    float rise = 0.9f;
    double land_time = 0.15;
};

struct singly_t final : faced_part_t<screen_effects_i> {
    void act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t singly = 0;
};

struct alpha_t final : faced_part_t<screen_actors_i> {
    void act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    double alpha = 0.0;
    double length = 0.0;
    double in_time = 0.0;
    double out_time = 0.0;
    part_selectors_t select;
};

struct valets_flash_t final : faced_part_t<screen_effects_i> {
    void act(part_lanes& lanes, screen_effects_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    [[nodiscard]] bool is_valets_flash() const override { return true; }
};

struct recipro_t final : faced_part_t<screen_actors_i> {
    void act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t toward_target = 0;
    double out_time = 0.0;
    double stay_time = 0.0;
    double back_time = 0.0;
    float dx = 0.0f;
    float dy = 0.0f;
};

struct scale_t final : faced_part_t<screen_lanes_i, screen_actors_i> {
    void act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    float scale = 0.0f;
    double length = 0.0;
    double in_time = 0.0;
    double out_time = 0.0;
    part_selectors_t select;
};

struct end_regard_t final : faced_part_t<screen_scene_i> {
    void act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
};

struct resume_music_t final : faced_part_t<screen_scene_i> {
    void act(part_lanes& lanes, screen_scene_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    int32_t mode = 0;
};

struct dark_t final : faced_part_t<screen_lanes_i, screen_scene_i> {
    void act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_scene_i& scene, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    double level = 0.5;
    double duration = 0.0;
};

struct support_t final : quiet_part_t {};

struct passive_anime_t final : faced_part_t<screen_lanes_i, screen_actors_i> {
    void act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    int32_t pose = 0;
    double duration = 0.0;
};

struct pause_bogey_t final : quiet_part_t {
    double duration = std::numeric_limits<double>::min();
};

struct rise_t final : faced_part_t<screen_actors_i, screen_effects_i> {
    void act(part_lanes& lanes, screen_actors_i& actors, screen_effects_i& effects, action_t& action, double t,
             timing_t& timing, const motion_script_t& script, bool secondary) const override;
    double duration = 1.0;
};

struct fall_t final : faced_part_t<screen_lanes_i, screen_actors_i, screen_effects_i> {
    void act(part_lanes& lanes, screen_lanes_i& screen_lanes, screen_actors_i& actors, screen_effects_i& effects,
             action_t& action, double t, timing_t& timing, const motion_script_t& script,
             bool secondary) const override;
    double sink_time = 1.0;
    double delay = 0.0;
    double back_time = 0.5;
    float back_distance = 1.0f;
};

struct toss_t final : faced_part_t<screen_actors_i> {
    void act(part_lanes& lanes, screen_actors_i& ui, action_t& action, double t, timing_t& timing,
             const motion_script_t& script, bool secondary) const override;
    float height = 1.0f;
    double up_time = 1.0;
    double down_time = 1.0;
    float dx = 0.0f;
    float dy = 0.0f;
};

// The emit walk of an action's own script: the parts' emits (when the script
// has any), then the end marker.
void emit_parts(const motion_script_t& script, const screen_faces_t& ui, action_t& action, timing_t& timing);

// The act walk: every selected part pushes into the lanes of its time on the
// two timelines of `lines`.
void act_parts(const motion_script_t& script, chain_t& lines, const screen_faces_t& ui, action_t& action, timing_t& timing,
               bool secondary);

}  // namespace dunvel::battle::act
