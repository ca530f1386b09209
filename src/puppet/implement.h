// The figure engine: every figure on the battle field is one `implement_t`,
// reached through the owning handle `puppet_t`. A figure owns one body
// (puppet/holder.h), plays motions and background (passive) motions on it,
// fires the timed events of its motions (puppet/events.h), draws it with a
// colour, a brightness, an alpha factor, a scale, a world position and a
// depth pull toward the camera, keeps an optional ground shadow, and can be
// drawn colour-inverted.
//
// A figure is a node of its core's advance list and of the 3D layer's render
// node list; both hold it weakly, so its owners alone decide how long it
// lives. Passives, modifiers, depth-pull overrides and inversion requests
// are shared values held by the requester; the figure keeps weak references
// and drops expired ones, so releasing a handle ends its effect.
//
// All figures share one definition table, the document "btPuppet"
// (`shared_t`, puppet/figure_table.h reads it): per kind and figure name the
// motions, the names of the figure's points and the points that anchor its
// ground shadow.
//
// Promises:
//   - A motion in progress stays alive until its advance step ends, even
//     when one of its events or parts starts another motion; the replaced
//     motion then drives the body no further.
//   - A replayed passive motion that ends as soon as it starts (a length
//     of 0) plays again once per step instead of restarting itself
//     without end.
//   - A figure name missing from the table still builds a figure whose
//     motions fall back to the body motions of the same names.
//
// Main thread only; the reference counts of the shared values are atomic.
#pragma once

#include "engine/node.h"
#include "engine/string.h"
#include "platform/d3dx9.h"
#include "puppet/figure_scene.h"
#include "puppet/holder.h"
#include "puppet/locater.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace dunvel::graphic {
class stage_states_t;
}
namespace dunvel::core::ROUND_SHADOW {
class shadow_t;
}

namespace dunvel::puppet {

class puppet_t;
class event_t;

// One step of a motion.
struct anime_part_t {
    enum : uint32_t {
        has_duration = 1,
        has_count = 2,
        has_start = 4,
        has_name = 8,
        end_entry = 0x80000000u,  // only inside a schedule
    };
    uint32_t flags = 0;
    double duration = 0.0;
    int32_t count = 0;
    double start = 0.0;
    string_t name;  // upper case
};

// The timing values of a motion that the battle logic reads.
struct anime_timing_t {
    double l_value = 0.0;
    double h_time = 0.0;
    double d_time = 0.0;
    double length = 0.0;
    bool has_hd = false;
};

// A list of shared values of one modifier kind, held weakly, with a change
// counter that moves on every push (never to 0).
template <class T> struct modifier_list_t {
    std::vector<std::weak_ptr<T>> values;
    uint32_t counter = 1;
    void bump() { counter = counter == 0xFFFFFFFFu ? 1u : counter + 1u; }
};

// The live values of a modifier list in list order; none without a list.
template <class T> std::vector<std::shared_ptr<T>> live_values(const std::unique_ptr<modifier_list_t<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    if (!list) return out;
    for (const auto& weak : list->values)
        if (auto value = weak.lock()) out.push_back(std::move(value));
    return out;
}

// The values combined: colours per channel (the minimum of r, g and b, the
// product of a) as ARGB; brightness and alpha as products. A list whose
// entries have all expired is freed and gives the neutral value
// (0xFFFFFFFF, 1, 1).
D3DCOLOR combine_colour(std::unique_ptr<modifier_list_t<D3DXCOLOR>>& list);
float combine_brightness(std::unique_ptr<modifier_list_t<float>>& list);
float combine_alpha(std::unique_ptr<modifier_list_t<double>>& list);

// A passive's payload: anything the requester attaches, copied from a
// prototype.
class passive_payload_t {
public:
    virtual ~passive_payload_t() = default;
    virtual std::unique_ptr<passive_payload_t> clone() const = 0;
};

// Asked by the bodies whether the figure is drawn colour-inverted.
class check_invert_t {
public:
    virtual ~check_invert_t() = default;
    virtual bool is_inverted() = 0;
};

// What the figure hands its render callback: the records of puppet/events.h.
using figure_render_callback_t = std::function<bool(const render_callback_param_t&)>;

class implement_t : public advancer::node_t,
                    public render::node_t,
                    public render_param_t,
                    public std::enable_shared_from_this<implement_t>,
                    public virtual check_invert_t {
public:
    struct anime_inf_t;
    struct playing_t;
    struct passive_t;
    struct figure_t;
    class shared_t;
    class shadow_t;

    using event_callback_t = std::function<void(puppet_t* owner, int key, double value)>;

    static constexpr int advance_priority = 0x7FFFFFFA;
    // The longest step a 3D body advances by at once.
    static constexpr double body_step = 0.02;

    // A unit figure: its record of the shared table, a body by kind, and the
    // default passives "BASIC" and "STAND" (the latter playing at once when
    // the body can).
    implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                float scale, bool quick_turn);
    // A unit figure over a body the caller made.
    implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                float scale, std::unique_ptr<holder_t> body);
    // An effect figure: the body plays catalogued effect `number`; no
    // default passives.
    implement_t(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                float scale, int number, bool own_layer, int variant, float value, float value2);
    ~implement_t() override;
    implement_t(const implement_t&) = delete;
    implement_t& operator=(const implement_t&) = delete;

    // Pushes the figure into its core's advance list and its scene's render
    // node list (each only when there).
    void register_nodes();

    // A copy that shares the passives, modifiers, table and values, with no
    // owner, callbacks or motion in progress; empty when the body cannot be
    // copied. Unregistered.
    std::shared_ptr<implement_t> clone();

    // The locater of a named point of the body; null for an empty name or
    // without body.
    std::unique_ptr<locater_t> get_locater(const string_t& name);
    // The locater of point `number` of the figure record's point names;
    // null for a number outside the list.
    std::unique_ptr<locater_t> locater(int number);

    // A colour-inversion request; the newest live one decides.
    void push_invert(const std::shared_ptr<bool>& request);
    bool is_inverted() override;
    // Around each mesh pass of a model body (`begin` before, clear after).
    bool on_model_render(bool begin, int pass, uint32_t value1, uint32_t value2);

    // ---- motions, passives and modifiers ----
    // The motion of this name (exact bytes); made when the table has none.
    anime_inf_t& find_anime(const string_t& name, bool is_passive);
    struct play_result_t {
        bool started = false;
        const anime_timing_t* timing = nullptr;
    };
    play_result_t play_motion(const string_t& name, double min_duration);
    // The time of the motion's end entry (possibly +infinity); 0 without schedule.
    double motion_length(const string_t& name);
    // A keep-alive handle of a passive (`flag` set: random start and replay).
    std::shared_ptr<void> add_passive(const string_t& name, const passive_payload_t* prototype, int32_t id,
                                      uint8_t flag);
    void rebuild_passives(bool force);
    std::shared_ptr<double> push_modifier(double value);
    void push_modifier_a(const std::vector<std::shared_ptr<D3DXCOLOR>>& values);
    void push_modifier_b(const std::vector<std::shared_ptr<float>>& values);
    void set_base_values(float default_pull, float extra_pull);
    void recompute_modifier();

    // ---- shadow ----
    // Makes (or, for a size of 0 or less or without scene, drops) the
    // figure's ground shadow.
    void set_shadow(const float* offset, float size, float opacity);

    // ---- per frame ----
    void advance(const advance_info& info) override;
    void advance_step(double dt);
    void prepare(const render::prepare_info_t& context) override;
    void render(const render::pass_info_t& pass) override;
    // The placement: colour, alpha, scales, position, sort key, depth pull,
    // the body's update and the shadow's pending values. `context` null
    // outside the render walk.
    void update_appearance(const render::prepare_info_t* context);
    bool has_second() const override;
    void second(D3DXVECTOR3* position, float* scale_x, float* scale_y) const override;

    // The part callback of the motion in progress (null: the motion ended).
    bool on_part(const anime_part_t* part);

    // ---- fields ----
    figure_scene_t* scene = nullptr;
    core::core_t* core = nullptr;
    int kind = 0;
    puppet_t* owner = nullptr;
    event_callback_t event_callback;
    figure_render_callback_t render_callback;
    std::unique_ptr<graphic::stage_states_t> inversion_states;
    std::shared_ptr<shared_t> table;
    figure_t* figure = nullptr;
    std::unique_ptr<holder_t> body;
    std::shared_ptr<shadow_t> shadow;
    bool was_visible = false;
    std::shared_ptr<playing_t> playing;
    struct v_passive_t {
        std::shared_ptr<void> handle;
        double countdown = 0.0;
    };
    std::unique_ptr<v_passive_t> v_passive;
    std::weak_ptr<passive_t> current_passive;
    std::deque<std::weak_ptr<passive_t>> passives;
    bool passives_dirty = false;
    D3DCOLOR colour = 0xFFFFFFFFu;
    float brightness = 1.0f;
    float alpha_factor = 1.0f;
    std::unique_ptr<modifier_list_t<D3DXCOLOR>> colour_list;
    std::unique_ptr<modifier_list_t<float>> brightness_list;
    std::unique_ptr<modifier_list_t<double>> alpha_list;
    int alpha = 0;
    std::vector<std::weak_ptr<bool>> invert_requests;
    uint32_t invert_counter = 1;
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 base_position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float sx = 1.0f;
    float sy = 1.0f;
    float pull = 1.0f;
    std::unique_ptr<std::vector<std::weak_ptr<float>>> pull_override_list;
    std::unique_ptr<std::vector<std::weak_ptr<float>>> pull_add_list;
    float pull_base = 1.0f;
    float pull_default = 1.0f;
    float pull_motion = std::numeric_limits<float>::quiet_NaN();
    float pull_extra = 0.0f;
    struct second_placement_t {
        float h = 0.0f, sx = 1.0f, sy = 1.0f;
        D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    };
    std::unique_ptr<second_placement_t> second_placement;
    float body_param = std::numeric_limits<float>::quiet_NaN();
    std::shared_ptr<void> stand_handle;
    std::shared_ptr<void> basic_handle;

private:
    struct clone_tag_t {};
    // A copy's start: the source's scene, core, kind, scale, table and record.
    implement_t(clone_tag_t, const implement_t& source);
    // The common start of the constructors: stores the arguments and takes
    // the figure's record from the shared table.
    void attach(puppet_t* owner, core::core_t* core, figure_scene_t* scene, char kind, const string_t& name,
                float scale);
    void add_default_passives();
    // Installs `motion` as the motion in progress and starts it.
    bool start_playing(const anime_inf_t& motion);
    void replace_playing(const anime_inf_t& motion, bool returns, bool random_start, bool replay,
                         std::weak_ptr<passive_t> passive, double min_duration);
    // Builds the schedule and timing values of a motion on its first use.
    void build_schedule(anime_inf_t& motion);
    double part_play_time(const anime_part_t& part, int count);
    const graphic::view_snapshot_t& view_of(const render::prepare_info_t* context) const;
};

// One motion of one figure: its schedule, events and timing values, built
// on first use from the pending record the table filled.
struct implement_t::anime_inf_t : anime_timing_t {
    struct pending_t {
        std::shared_ptr<std::vector<anime_part_t>> parts;
        double l = 0.0;
        double h = 0.0;
        double d = std::numeric_limits<double>::quiet_NaN();
        bool has_hd = false;
    };
    anime_inf_t();
    ~anime_inf_t();
    anime_inf_t(const anime_inf_t&) = delete;
    anime_inf_t& operator=(const anime_inf_t&) = delete;

    std::unique_ptr<pending_t> pending;
    std::map<double, anime_part_t> schedule;
    std::multimap<double, std::unique_ptr<event_t>> events;
    string_t v_name;
    float p_value = std::numeric_limits<float>::quiet_NaN();
};

// The motion in progress: copies of the motion's schedule keys and events,
// pointing into the motion.
struct implement_t::playing_t {
    playing_t(const anime_inf_t& motion, bool returns_to_passives, bool random_start, bool replay,
              std::weak_ptr<passive_t> passive, double min_duration);
    // Fires the events and parts due by the clock; true when a part answered
    // true. Stops early once `figure` plays another motion.
    bool advance(double dt, implement_t& figure);

    std::map<double, const anime_part_t*> schedule;  // null: the end entry
    std::multimap<double, event_t*> events;
    double clock = 0.0;
    double end = 0.0;
    bool random_start = false;
    bool returns_to_passives = false;
    std::weak_ptr<passive_t> passive;
    bool replay = false;
    // Set while the start's own step runs: a replayed motion that ends there
    // starts again at the next step, not within this one.
    bool starting = false;
};

struct implement_t::passive_t {
    string_t name;
    std::unique_ptr<passive_payload_t> payload;
    int32_t id = 0;
    bool random_start = false;
    bool replay = false;
};

// A figure's record of the shared table.
struct implement_t::figure_t {
    using motion_map_t = std::unordered_map<string_t, std::shared_ptr<anime_inf_t>>;
    motion_map_t motions;
    motion_map_t automatic[2];  // made on demand: [0] played, [1] passive
    int suffix_style = 0;
    int mesh_flag = 0;
    std::vector<string_t> locater_names;
    std::vector<int32_t> shadow_anchors;
};

// The owning handle of a figure. The actor side keeps figures through
// shared references to handles; the figure refers back to its handle as
// its owner, so a handle neither copies nor moves.
class puppet_t {
public:
    // A unit figure, registered with the scene's core and render list.
    puppet_t(figure_scene_t* scene, char kind, const string_t& name, float scale, bool quick_turn);
    // An effect figure named ".EFFECT_<number>"; registered unless `unregistered`.
    puppet_t(figure_scene_t* scene, int number, bool own_layer, int variant, float scale, float value, float value2,
             bool unregistered);
    // The handle of a figure made elsewhere; it becomes the figure's owner.
    explicit puppet_t(std::shared_ptr<implement_t> figure);
    ~puppet_t();
    puppet_t(const puppet_t&) = delete;
    puppet_t& operator=(const puppet_t&) = delete;

    // A registered copy with a handle of its own, or empty.
    std::shared_ptr<puppet_t> clone() const;
    void set_render_callback(figure_render_callback_t callback);
    // The body's advance, then a placement outside drawing.
    void advance_body(double dt);
    implement_t::play_result_t play_motion(const string_t& name, double min_duration) {
        return raw->play_motion(name, min_duration);
    }
    double motion_length(const string_t& name) { return raw->motion_length(name); }
    std::shared_ptr<void> add_passive(const string_t& name, int32_t id, uint8_t flag) {
        return raw->add_passive(name, nullptr, id, flag);
    }
    std::shared_ptr<double> push_modifier(double value) { return raw->push_modifier(value); }
    void push_modifier_a(const std::vector<std::shared_ptr<D3DXCOLOR>>& values) { raw->push_modifier_a(values); }
    void push_modifier_b(const std::vector<std::shared_ptr<float>>& values) { raw->push_modifier_b(values); }

    std::shared_ptr<implement_t> figure;
    implement_t* raw;
};

}  // namespace dunvel::puppet
