// The graphic layer the engine's drawing code shares on top of Direct3D 9:
//
// - blend settings as shareable records with fixed presets that can be
//   captured from the device, applied to it and restored by a scope
//   (`blend_guard`, `blend_ex_guard`); the extended record adds separate alpha
//   blending, the texture factor and texture stages 1 and 2;
// - the texture inversion scope (white minus the texture colour);
// - the records of the render walk (`render::prepare_info_t`,
//   `render::pass_info_t`) for the render nodes of engine/node.h;
// - process-wide defaults (matrix, viewport, camera, perspective, view and
//   projection matrices, blends) handed out through shared pointers that never
//   free them, and the default texture filter of 2D drawing;
// - a texture loaded from a file by name.
//
// All device calls go to the device of the device wrapper
// (engine/graphic_services.h); without a device they do nothing and reads fail.
// Main thread only, except the first-use construction of the defaults.
#pragma once

#include "engine/noncopyable.h"
#include "engine/string.h"
#include "platform/d3dx9.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace dunvel {

namespace smart_ptr {
// Deleter of shared handles on objects that live for the whole process.
struct no_deleter_t {
    template <class T> void operator()(T*) const noexcept {}
};
// Deleter of shared handles on intrusively counted objects: gives back the
// one reference the handle took over.
template <class T> struct t_releaser_t {
    void operator()(T* object) const noexcept {
        if (object) object->Release();
    }
};
}  // namespace smart_ptr

namespace graphic {

// ---- blend records and presets ----

struct raw_blend_t {
    int src;   // D3DBLEND for SRCBLEND
    int dest;  // D3DBLEND for DESTBLEND
    int op;    // D3DBLENDOP for BLENDOP
    int id;    // preset number, -1 for a combination that matches no preset
};

// Each field but `id` mirrors one device state, in the order they are read and set.
struct raw_blend_ex_t {
    int separate_alpha;     // SEPARATEALPHABLENDENABLE
    int op;                 // BLENDOP
    int src;                // SRCBLEND
    int dest;               // DESTBLEND
    int op_alpha;           // BLENDOPALPHA
    int src_alpha;          // SRCBLENDALPHA
    int dest_alpha;         // DESTBLENDALPHA
    int texture_factor;     // TEXTUREFACTOR
    int stage1_result;      // stage 1 RESULTARG
    int stage1_color_op;    // stage 1 COLOROP
    int stage1_color_arg1;  // stage 1 COLORARG1
    int stage1_color_arg2;  // stage 1 COLORARG2
    int stage1_alpha_op;    // stage 1 ALPHAOP
    int stage1_alpha_arg1;  // stage 1 ALPHAARG1
    int stage2_color_op;    // stage 2 COLOROP
    int stage2_alpha_op;    // stage 2 ALPHAOP
    int id;                 // preset number, or -1
};

constexpr int blend_preset_count = 7;     // ids 0-6; 0 and 1 hold the same states
constexpr int blend_ex_preset_count = 6;  // ids 0-5: 1 alpha, 2 additive, 3 subtractive, 5 multiply

// The preset records (shared, never freed); null for an id out of range.
[[nodiscard]] std::shared_ptr<const raw_blend_t> blend_preset(int id);
[[nodiscard]] std::shared_ptr<const raw_blend_ex_t> blend_ex_preset(int id);

// A blending scope: capture, apply presets, and the held record goes back to
// the device when the scope ends (only if it was captured).
class blend_guard : noncopyable {
public:
    blend_guard();
    ~blend_guard();

    std::shared_ptr<const raw_blend_t> blend;  // the default blend until captured
    bool captured = false;
};

class blend_ex_guard : noncopyable {
public:
    blend_ex_guard();
    ~blend_ex_guard();

    std::shared_ptr<const raw_blend_ex_t> blend;
    bool captured = false;
};

// Reads SRCBLEND, DESTBLEND and BLENDOP (a failed read gives 0) and shares the
// first of presets 1 to 6 that holds them, else a new record with id -1.
// Always succeeds.
void capture_blend(blend_guard& guard);
// Sets SRCBLEND, DESTBLEND and BLENDOP from preset `id` (0-6; other ids do nothing).
void apply_blend_preset(int id);
void apply_blend(const raw_blend_t& blend);

// Reads the sixteen states (a failed read gives 0) and shares the first of
// presets 1 to 5 that matches them, else a new record with id -1.
void capture_blend_ex(blend_ex_guard& guard);
void apply_blend_ex(const raw_blend_ex_t& blend);
// Applies extended preset `id` (0-5; other ids do nothing).
void apply_blend_ex_preset(int id);

// ---- texture inversion ----

// Draws a texture colour-inverted: white minus the texture colour, with the
// texture's alpha, modulated by the vertex colour, through texture stages 0
// to 2 and with the shader-enable setting off.
class auto_invert_texture01_t : noncopyable {
public:
    // Reads each of the fourteen stage states, and sets it only when the read
    // succeeded; then saves the shader-enable setting and sets it to 0.
    void apply();
    // The shader-enable setting back, then the remembered states in reverse order.
    void restore();

    struct entry_t {
        D3DTEXTURESTAGESTATETYPE type;
        DWORD stage;
        DWORD saved;
        bool has_saved;
    };
    entry_t entries[14] = {};
    int saved_shader_enable = 0;
};

// The shared holder of an inversion that can be switched on and off again and
// again; on while `inversion` is engaged. Destroying it switches it off.
class invert_holder_t : noncopyable {
public:
    ~invert_holder_t() { switch_off(); }
    [[nodiscard]] bool on() const { return inversion.has_value(); }
    void switch_on();
    void switch_off();

    std::optional<auto_invert_texture01_t> inversion;
};

// The texture-stage states of colour inversion held for a scope: made, it
// reads each state it changes (white minus the texture colour with the
// texture's alpha on stage 0, times the diffuse colour on stage 1, stage 2
// off) and sets those whose read succeeded; destroyed, it writes them back in
// reverse order. The shader-enable setting is left alone.
class stage_states_t : noncopyable {
public:
    stage_states_t() { capture(); }
    ~stage_states_t() { restore(); }
    void capture();
    void restore();

private:
    auto_invert_texture01_t::entry_t entries_[14] = {};
};

// The draw callback a model calls for each part it draws (`flag` set when the
// part begins). `user` points at the 3D layer's weak reference to its
// inversion holder. With a live holder, parts 1-3 and 8-11 begin inverted
// (an inversion already on is restored and applied again); anything else
// switches an inversion off. Returns 0.
int invert_by_part(bool flag, int part, void* user);

// ---- textures ----

class texture_t : noncopyable {
public:
    virtual ~texture_t() = default;
    virtual void load() = 0;
    // The loaded texture as the device binds it; none before a load or after
    // a failed one.
    [[nodiscard]] virtual IDirect3DBaseTexture9* base_texture() const noexcept { return nullptr; }

    // Loads on first use: state 0 runs the loader (unless a texture is held
    // already), then becomes 1 when a texture came and -1 when none did. A
    // failed holder never loads again. True when a texture is held.
    bool prepare();

    int32_t state = 0;  // 0 not loaded, 1 loaded, -1 failed
};

struct texture_releaser_t {
    void operator()(IDirect3DTexture9* texture) const noexcept {
        if (texture) texture->Release();
    }
};

// A texture made from a file by name. `load` (re)loads it under the
// process-wide file-texture lock, with D3D_TextureMipLevels set to
// `mip_levels` while mip-mapping is on (1 otherwise); a failed load keeps the
// texture held before (none at first). Every live file texture is listed for
// reset_file_textures.
class file_texture_t : public texture_t {
public:
    explicit file_texture_t(string_t name);
    ~file_texture_t() override;
    void load() override;
    [[nodiscard]] IDirect3DBaseTexture9* base_texture() const noexcept override { return texture.get(); }

    string_t name;
    std::shared_ptr<IDirect3DTexture9> texture;
    int mip_levels = 1;
    // Held a texture when the device was lost: loads it again once reset.
    bool reload_after_reset = false;
};

// The file textures around a device reset, which takes their textures from
// the device: before it (`lost`), every live file texture lets go of its
// texture; after it, each one that held a texture loads it again from its
// file (one that cannot goes back to "not loaded", so its next use retries).
void reset_file_textures(bool lost);

// ---- shared records and defaults ----

// A camera: the point looked at, the azimuth about the vertical axis, the
// elevation (positive with the eye above `at`) and the eye's distance.
struct raw_camera_t {
    float at_x, at_y, at_z;
    float axis;
    float angle;
    float distance;
};

// The camera that looks at `at` from `eye` (angle pi/2 when they coincide).
raw_camera_t camera_from_eye(const D3DXVECTOR3& at, const D3DXVECTOR3& eye);
// at + distance * (-cos(angle) sin(axis), sin(angle), -cos(angle) cos(axis)).
D3DXVECTOR3 camera_eye(const raw_camera_t& camera);

}  // namespace graphic

// A perspective: vertical field of view, aspect ratio, near and far planes.
struct _FLDPERS {
    float fov;
    float aspect;
    float near;
    float far;
};

namespace graphic {

// The process-wide defaults (made on first use, thread-safe, never freed).
// Callers compare against the default matrix by pointer; nothing writes
// through these handles: holders that must change a default first make a
// private copy.
[[nodiscard]] std::shared_ptr<D3DXMATRIXA16> default_matrix();  // identity
[[nodiscard]] std::shared_ptr<D3DXMATRIXA16> default_world_matrix();  // a second handle on the default matrix
// The back buffer (1280 x 720 while there is no device), depth 0 to 1.
[[nodiscard]] std::shared_ptr<D3DVIEWPORT9> default_viewport();
// At the origin, seen from (0, 100, -100): axis 0, angle pi/4, distance sqrt(20000).
[[nodiscard]] std::shared_ptr<raw_camera_t> default_camera();
// fov pi/4, aspect 1, near 1, far 2000.
[[nodiscard]] std::shared_ptr<_FLDPERS> default_perspective();
[[nodiscard]] std::shared_ptr<D3DXMATRIXA16> default_view_matrix();
[[nodiscard]] std::shared_ptr<D3DXMATRIXA16> default_projection_matrix();
[[nodiscard]] std::shared_ptr<const raw_blend_t> default_blend();        // preset 1's states, id 1
[[nodiscard]] std::shared_ptr<const raw_blend_ex_t> default_blend_ex();  // equal to extended preset 1

// The texture filter of 2D drawing, decided on first use: POINT when the
// screen scale is exactly 1.0, else LINEAR.
D3DTEXTUREFILTERTYPE default_filter();
// Forgets the decisions made on first use: this filter and the size of the
// default viewport (tests).
void reset_defaults();

// Copies `count` records of `record_size` bytes between arrays with their own
// strides. Each destination record gets min(record, destination stride,
// source stride) bytes and zeros up to min(record, destination stride).
// Nothing happens for the same array or a count of 0.
void copy_strided(void* dest, size_t dest_stride, const void* src, size_t src_stride, size_t count,
                  size_t record_size);

// The shared record of the view as the 3D layer last captured it.
struct view_snapshot_t;

}  // namespace graphic

namespace render {

// Handed to every render node once per frame, before the passes.
struct prepare_info_t {
    const graphic::view_snapshot_t* view;
};

// Handed to every render node (and ground shadow) in each render pass.
struct pass_info_t {
    const graphic::view_snapshot_t* view;
    int pass;    // 0-7
    int frame;   // the 3D layer's frame number
    bool fog;    // FOGENABLE at the start of the frame
    bool second; // false in every pass the 3D layer makes
};

}  // namespace render

}  // namespace dunvel
