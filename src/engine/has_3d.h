// The 3D layer of a core. A core that shows a 3D scene (the battle) carries
// the mix-in `has_3d_t` and hands it to its constructor; the mix-in owns the
// layer (`implement_t`): the camera and perspective with their smooth
// approach to targets, a straight-line eye glide, decaying camera shakes, up
// to eight lights, the optional 3D field with its models, the render nodes,
// the ground shadows, and the frame render that interleaves the field's
// passes, the render passes, the effect passes and the two halves of the
// core's 2D draw tree.
//
// The layer is also one of the core's advancer nodes (it steps the camera,
// the models and the effects every sub-step), an input node that does
// nothing, and a supplier of two lines to the core's debug overlay. The core
// registers it when it is made and again after a device reset (`restore`).
//
// Frame render order without a field: render pass 0 (the ground), render
// pass 1 with effect pass 0, the back half of the draw tree (priorities
// below 0), render pass 2, render passes 3, 4 and 5 with effect passes 6, 2
// and 5, render passes 6 and 7, the front half of the draw tree, and the
// screen-overlay effect pass 8. With a field the field renderer draws the
// ground and calls the layer at its stages (`field_pass`), where the same
// passes are drawn between the field's own.
//
// Callbacks pushed with `push_rendered` run once each after the next frame
// render, newest first. Every device state the frame changes is put back at
// its end, except what the camera and lights set up on purpose (transforms,
// viewport, lights 1 to 7).
//
// Main thread only. The effect layer flag, the effect update mask, the
// process-wide random state and the registered layer are globals changed and
// restored within one call.
#pragma once

#include "engine/debugdraw.h"
#include "engine/field_view.h"
#include "engine/graphic.h"
#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/scene_services.h"
#include "engine/shadow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dunvel::core {

class core_t;

class has_3d_t {
public:
    // The two halves of the core's draw tree, by draw priority.
    enum LAYER : int {
        LAYER_BACK = 0,   // priorities -2147483648 to -1
        LAYER_FRONT = 1,  // priorities 0 to 2147483647
    };

    class implement_t;
    class view_t;
    struct eye_glide_t;
    struct shake_t;
    class rendered_function_t;

    using shadow_list_t = std::vector<std::weak_ptr<SHADOW::shadow_t>>;

    // Makes the layer (make_implement) and points the fields below into it.
    has_3d_t();
    virtual ~has_3d_t();

    // Registers the layer with `core`: its owner, its advancer and input
    // parts, its debug lines. A layer already in the core's lists is not
    // added twice.
    virtual void restore(core_t& core);
    // The frame render (`background` runs the preparation walk of the core's
    // draw tree; `layer_function` draws one half of it), then the rendered
    // callbacks. An empty function raises std::bad_function_call.
    virtual void draw(const std::function<void()>& background, const std::function<void(LAYER)>& layer_function);

    // Runs `function` after the next frame render (before callbacks pushed earlier).
    void push_rendered(std::function<void()> function);

    std::shared_ptr<implement_t> implement;
    implement_t* implement_raw;
    std::shared_ptr<rendered_function_t> rendered;  // the newest callback
    core_t* core = nullptr;
    view_t* view;
    render::container_t* renders;
    shadow_list_t* shadows;
};

// A running eye glide: the eye moves in a straight line to the eye of the
// target orientation, one speed per coordinate.
struct has_3d_t::eye_glide_t {
    float axis, angle, distance;  // the target orientation
    D3DXVECTOR3 eye;              // the eye it gives
    float speeds[3];              // for eye x, y, z
};

struct has_3d_t::shake_t {
    float amplitude;  // now
    float start;      // at the beginning; decays linearly to 0 over the duration
    double elapsed;   // seconds
    double duration;  // seconds
};

class has_3d_t::view_t : noncopyable {
public:
    // Both settings records reset, the targets the process-wide defaults,
    // both speed records 1.0 everywhere, no glide and no shakes.
    view_t();

    FieldViewSettings loaded;   // the field's settings as its files give them
    FieldViewSettings current;  // in use; the approach lives here
    std::shared_ptr<graphic::raw_camera_t> camera_target;
    std::unique_ptr<eye_glide_t> glide;
    // The approach speeds a camera command uses when it is given none.
    std::shared_ptr<graphic::raw_camera_t> camera_speeds;
    std::shared_ptr<_FLDPERS> perspective_target;
    std::shared_ptr<_FLDPERS> perspective_speeds;
    std::vector<shake_t> shakes;
};

// A one-shot callback in a chain: destroying the node runs its function
// (none when empty; an exception is logged and swallowed) and then lets go of
// the next node, so the last reference to the head runs the whole chain.
// The chain is let go iteratively, however long it is.
class has_3d_t::rendered_function_t : noncopyable {
public:
    rendered_function_t(std::function<void()> function, std::shared_ptr<rendered_function_t> next)
        : function(std::move(function)), next(std::move(next)) {}
    ~rendered_function_t();

    std::function<void()> function;
    std::shared_ptr<rendered_function_t> next;
};

class has_3d_t::implement_t : public advancer::node_t, public inputter::node_t, public debugdraw::supplier_t {
public:
    // Loads the field's mesh, models and settings into the view, the map and
    // the list (each model with one reference the list owns).
    using loader_t = std::function<bool(view_t& view, CFieldMap* field_map, std::vector<CModel*>& models)>;

    static constexpr int advance_priority = 2147483646;
    static constexpr int input_priority = -2147483647;
    static constexpr double unit_time = 1.0 / 60.0;
    static constexpr uint32_t full_mask = 0xFFFFFFFFu;

    implement_t();
    ~implement_t() override;

    // Made unique (copy-on-write) for writing; a running glide is finished first.
    graphic::raw_camera_t& camera_target();
    _FLDPERS& perspective_target();
    // Glides the eye to the eye of (`angles`: axis, angle, distance) around
    // the target's point, with `speeds` for eye x, y and z.
    void start_glide(const float angles[3], const float speeds[3]);
    // A shake whose amplitude decays from `amplitude` to 0 over `duration`
    // seconds. A shake with a value that is not a number is not added.
    void add_shake(float amplitude, double duration);
    // The first light of `current` not enabled, or -1.
    int first_free_light() const;
    // Copies `light` into slot `index` of `current`; false for an index outside 0-7.
    [[nodiscard]] bool set_light(int index, const D3DLIGHT9& light);

    // Releases the models and the map, makes a new map, runs `loader`
    // (false when empty; the steps after it run anyway), widens the field of
    // view on a display narrower than 16:9, puts the loaded settings in use
    // with targets of their camera and perspective, and starts each model's
    // first animation. Registers this layer with the field renderer.
    [[nodiscard]] bool load_field(const loader_t& loader);

    // The camera part of a sub-step: approach, glide, shakes, then applies
    // the camera to the device.
    void step_camera(double dt);
    void advance(const advance_info& info) override;
    void input(advance_info&) override {}
    void draw(const std::function<void()>& background, const std::function<void(LAYER)>& layer_function);
    // The stages of the field renderer (phase 0 only).
    void field_pass(int pass, int phase);

    // Line 0: the camera of `current`; line 1: its perspective; else null.
    [[nodiscard]] const char* debug_line(int index);
    [[nodiscard]] const char* line(int index) override { return debug_line(index); }

    // Sets the view, the projection, the default world and viewport, and
    // refreshes the device wrapper's derived values.
    void apply_camera();

    core_t* owner = nullptr;
    CFieldMap* field_map = nullptr;
    std::vector<CModel*> models;
    bool fog_enabled = false;
    std::function<void(LAYER)> layer_function;
    int frame_number = 0;
    std::string debug_lines[2];
    int shadow_pass = 1;  // 1 or 5: the field pass of the shadows and render pass 1
    // While it refers to a live object, effects advance with update mask 2.
    std::weak_ptr<const void> effect_hold;
    shadow_list_t shadows;
    render::container_t renders;
    std::unique_ptr<view_t> view;
    _FLDPERS* default_perspective_speeds;
    graphic::raw_camera_t* default_camera_speeds;
    graphic::raw_camera_t* default_camera_orientation_speeds;
    std::optional<scene_services::back_buffer_size_t> back_buffer;

private:
    void finish_glide(const D3DXVECTOR3& eye);
    void release_models();
    void render_pass(int pass);
    void render_pass_with_effects(int preset, int pass, int effect_pass, bool field);
    void pass_sequence(const std::function<void(LAYER)>& layer_function);
    void shadow_pass_draw();
};

// Shared construction of a layer with its priorities, shadow pass 1, an
// empty render container and a new view.
[[nodiscard]] std::shared_ptr<has_3d_t::implement_t> make_implement();

// Hands a model over to a shared handle: the handle takes the reference
// `model` held (which is cleared) and gives it back with Release when the
// last copy goes. An empty pointer gives an empty handle.
[[nodiscard]] std::shared_ptr<CModel> share_model(CModel*& model);

// The layer whose field_pass the field renderer calls (the last to load a
// field and still alive), or null.
[[nodiscard]] has_3d_t::implement_t* registered_layer();

}  // namespace dunvel::core
