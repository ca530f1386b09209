/*
 * Moves drawing state between shared records and the Direct3D 9 device. Device access goes through
 * small helpers that fetch the device anew for each call and do nothing without one, so the code
 * above them needs no checks of its own. Scopes work as a pair of steps: the first reads the
 * current states into a record, the second writes that record back, so a second capture before the
 * restore would lose the original values. File textures register themselves in one locked list,
 * which the device-reset code walks to drop and reload them. Presets and defaults are static
 * objects behind shared pointers that do not own them, so handles can be passed around and
 * compared freely.
 */
#include "engine/graphic.h"

#include "engine/graphic_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace dunvel::graphic {
namespace {

// Asked for again on each use instead of being cached, so a device that appears, goes away or is
// replaced is picked up by the next call. Null means there is none.
IDirect3DDevice9* device() { return graphic_services::d3d().device; }

// Gives 0 both for a state that is 0 and for a read that failed. The D3DBLEND and D3DBLENDOP
// values start at 1, so a failed read of a blend factor or operation cannot be mistaken for a
// preset's value.
DWORD read_render(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* d = device(); !d || FAILED(d->GetRenderState(state, &value))) return 0;
    return value;
}

DWORD read_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    if (IDirect3DDevice9* d = device(); !d || FAILED(d->GetTextureStageState(stage, type, &value))) return 0;
    return value;
}

// Records keep states as int while the device takes DWORD. The cast keeps the bits, so a texture
// factor of -1 reaches the device as 0xFFFFFFFF.
void set_render(D3DRENDERSTATETYPE state, int value) {
    if (IDirect3DDevice9* d = device()) d->SetRenderState(state, static_cast<DWORD>(value));
}

void set_stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, int value) {
    if (IDirect3DDevice9* d = device()) d->SetTextureStageState(stage, type, static_cast<DWORD>(value));
}

// Wraps an object without taking ownership: the count runs as usual, but the last handle frees
// nothing. The object must therefore outlive every copy of the handle, which the static objects
// passed here do.
template <class T> std::shared_ptr<T> forever(T* object) {
    return std::shared_ptr<T>(object, smart_ptr::no_deleter_t());
}

// Held as the int -1, the same form in which read_blend_ex stores the texture factor, so the two
// compare equal in same_states.
constexpr int white = static_cast<int>(0xFFFFFFFFu);

// The row number is the preset id and must equal the row's last field, because blend_preset
// indexes by id while holders of a record read the field. A new row also needs blend_preset_count
// raised.
const raw_blend_t blend_table[blend_preset_count] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 2},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 3},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 4},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 5},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 6},
};

// Stage 1 passes the current colour on untouched and stage 2 is off, except
// in the multiply preset: there stage 1 blends the source colour towards the
// white texture factor by the inverse of its alpha, so that transparent texels
// multiply the target by white.
const raw_blend_ex_t blend_ex_table[blend_ex_preset_count] = {
    {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, white,
     D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE,
     D3DTOP_DISABLE, 0},
    {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, white,
     D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE,
     D3DTOP_DISABLE, 1},
    {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, white,
     D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE,
     D3DTOP_DISABLE, 2},
    {1, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ZERO,
     D3DBLEND_DESTALPHA, white, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
     D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTOP_DISABLE, 3},
    {0, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, white,
     D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTOP_DISABLE,
     D3DTOP_DISABLE, 4},
    {1, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, white,
     D3DTA_CURRENT, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT,
     D3DTOP_DISABLE, D3DTOP_DISABLE, 5},
};

// One handle per table row, built once, so repeated requests for the same id give the same pointer
// and share one reference count.
struct preset_tables {
    std::array<std::shared_ptr<const raw_blend_t>, blend_preset_count> plain;
    std::array<std::shared_ptr<const raw_blend_ex_t>, blend_ex_preset_count> extended;
    preset_tables() {
        for (int i = 0; i < blend_preset_count; ++i) plain[i] = forever(&blend_table[i]);
        for (int i = 0; i < blend_ex_preset_count; ++i) extended[i] = forever(&blend_ex_table[i]);
    }
};

// Built on the first call, and the language makes that construction happen once even when several
// threads arrive together.
const preset_tables& presets() {
    static const preset_tables tables;
    return tables;
}

// The sixteen device states of an extended blend, in the record's order.
void read_blend_ex(raw_blend_ex_t& b) {
    // Fills every field but id, which the caller has to set. The fields read here must stay the
    // same set that same_states compares and apply_blend_ex writes, or a captured blend would not
    // be restored in full.
    b.separate_alpha = static_cast<int>(read_render(D3DRS_SEPARATEALPHABLENDENABLE));
    b.op = static_cast<int>(read_render(D3DRS_BLENDOP));
    b.src = static_cast<int>(read_render(D3DRS_SRCBLEND));
    b.dest = static_cast<int>(read_render(D3DRS_DESTBLEND));
    b.op_alpha = static_cast<int>(read_render(D3DRS_BLENDOPALPHA));
    b.src_alpha = static_cast<int>(read_render(D3DRS_SRCBLENDALPHA));
    b.dest_alpha = static_cast<int>(read_render(D3DRS_DESTBLENDALPHA));
    b.texture_factor = static_cast<int>(read_render(D3DRS_TEXTUREFACTOR));
    b.stage1_result = static_cast<int>(read_stage(1, D3DTSS_RESULTARG));
    b.stage1_color_op = static_cast<int>(read_stage(1, D3DTSS_COLOROP));
    b.stage1_color_arg1 = static_cast<int>(read_stage(1, D3DTSS_COLORARG1));
    b.stage1_color_arg2 = static_cast<int>(read_stage(1, D3DTSS_COLORARG2));
    b.stage1_alpha_op = static_cast<int>(read_stage(1, D3DTSS_ALPHAOP));
    b.stage1_alpha_arg1 = static_cast<int>(read_stage(1, D3DTSS_ALPHAARG1));
    b.stage2_color_op = static_cast<int>(read_stage(2, D3DTSS_COLOROP));
    b.stage2_alpha_op = static_cast<int>(read_stage(2, D3DTSS_ALPHAOP));
}

// The id is left out of the comparison, so a freshly read record marked -1 can still match a
// preset.
bool same_states(const raw_blend_ex_t& a, const raw_blend_ex_t& b) {
    // The separate-alpha switch is a boolean: only its low byte counts.
    return static_cast<uint8_t>(a.separate_alpha) == static_cast<uint8_t>(b.separate_alpha) && a.op == b.op &&
           a.src == b.src && a.dest == b.dest && a.op_alpha == b.op_alpha && a.src_alpha == b.src_alpha &&
           a.dest_alpha == b.dest_alpha && a.texture_factor == b.texture_factor &&
           a.stage1_result == b.stage1_result && a.stage1_color_op == b.stage1_color_op &&
           a.stage1_color_arg1 == b.stage1_color_arg1 && a.stage1_color_arg2 == b.stage1_color_arg2 &&
           a.stage1_alpha_op == b.stage1_alpha_op && a.stage1_alpha_arg1 == b.stage1_alpha_arg1 &&
           a.stage2_color_op == b.stage2_color_op && a.stage2_alpha_op == b.stage2_alpha_op;
}

// One texture-stage state and the value inversion gives it. The steps name each stage and type
// pair once, which lets capture read and overwrite in a single pass: no later step reads a value
// that an earlier one has already changed.
struct invert_step_t {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};

// Stage 0: constant white minus the texture colour, the texture's alpha.
// Stage 1: times the vertex colour and alpha. Stage 2: off.
const invert_step_t invert_steps[14] = {
    {0, D3DTSS_CONSTANT, 0xFFFFFFFF},
    {0, D3DTSS_COLORARG1, D3DTA_CONSTANT},
    {0, D3DTSS_COLOROP, D3DTOP_SUBTRACT},
    {0, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {1, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {1, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {1, D3DTSS_ALPHAARG1, D3DTA_CURRENT},
    {1, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// Parts 4 to 7, and numbers below 1 or above 11, are drawn with their normal colours.
bool inverted_part(int part) { return (part >= 1 && part <= 3) || (part >= 8 && part <= 11); }

// The one lock of file-texture loads: the mip-level setting is process-wide.
std::recursive_mutex& file_texture_lock() {
    // Recursive, so a load that starts another load on the same thread does not block on itself.
    static std::recursive_mutex lock;
    return lock;
}

D3DXMATRIXA16 identity_matrix() {
    D3DXMATRIXA16 m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The default-viewport record and the filter choice, each with its own mark for "not decided yet".
// The record stays at one address for the whole run, so handles given out earlier remain valid
// when it is filled again.
struct first_use_t {
    D3DVIEWPORT9 viewport{};
    bool viewport_filled = false;
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;  // NONE: not decided yet
};

first_use_t& first_use() {
    static first_use_t state;
    return state;
}

}  // namespace

// ---- blends ----

std::shared_ptr<const raw_blend_t> blend_preset(int id) {
    if (id < 0 || id >= blend_preset_count) return nullptr;
    return presets().plain[id];
}

std::shared_ptr<const raw_blend_ex_t> blend_ex_preset(int id) {
    if (id < 0 || id >= blend_ex_preset_count) return nullptr;
    return presets().extended[id];
}

blend_guard::blend_guard() : blend(default_blend()) {}

blend_guard::~blend_guard() {
    // A guard that was never captured still holds the default blend, so the flag is what keeps it
    // from writing that over the device's current states.
    if (captured && blend) apply_blend(*blend);
}

blend_ex_guard::blend_ex_guard() : blend(default_blend_ex()) {}

blend_ex_guard::~blend_ex_guard() {
    if (captured && blend) apply_blend_ex(*blend);
}

void capture_blend(blend_guard& guard) {
    const int src = static_cast<int>(read_render(D3DRS_SRCBLEND));
    const int dest = static_cast<int>(read_render(D3DRS_DESTBLEND));
    const int op = static_cast<int>(read_render(D3DRS_BLENDOP));
    std::shared_ptr<const raw_blend_t> found;
    // Starts at 1 because presets 0 and 1 hold the same states: a device set to SRCALPHA,
    // INVSRCALPHA and ADD is reported as id 1, never 0. The first match ends the loop.
    for (int id = 1; id < blend_preset_count && !found; ++id) {
        const auto& p = presets().plain[id];
        if (p->src == src && p->dest == dest && p->op == op) found = p;
    }
    // A combination outside the presets gets a record of its own with the values just read, so the
    // guard can restore it just as it does a preset.
    guard.blend = found ? found : std::make_shared<const raw_blend_t>(raw_blend_t{src, dest, op, -1});
    guard.captured = true;
}

// Writes three states and no others. Separate alpha, the texture factor and the texture stages
// keep their values, so a scope that applies extended presets needs a blend_ex_guard to undo them.
void apply_blend(const raw_blend_t& blend) {
    set_render(D3DRS_SRCBLEND, blend.src);
    set_render(D3DRS_DESTBLEND, blend.dest);
    set_render(D3DRS_BLENDOP, blend.op);
}

void apply_blend_preset(int id) {
    if (auto preset = blend_preset(id)) apply_blend(*preset);
}

void capture_blend_ex(blend_ex_guard& guard) {
    raw_blend_ex_t now{};
    read_blend_ex(now);
    // Marks the record as unmatched up front. If a preset matches, its own record with its own id
    // is shared and this one is dropped.
    now.id = -1;
    std::shared_ptr<const raw_blend_ex_t> found;
    for (int id = 1; id < blend_ex_preset_count && !found; ++id) {
        const auto& p = presets().extended[id];
        if (same_states(*p, now)) found = p;
    }
    guard.blend = found ? found : std::make_shared<const raw_blend_ex_t>(now);
    guard.captured = true;
}

// ALPHABLENDENABLE and the states of stage 0 are not part of the record, so whether blending is on
// at all, and how stage 0 combines its inputs, stay as the caller left them.
void apply_blend_ex(const raw_blend_ex_t& b) {
    set_render(D3DRS_SEPARATEALPHABLENDENABLE, b.separate_alpha);
    set_render(D3DRS_BLENDOP, b.op);
    set_render(D3DRS_SRCBLEND, b.src);
    set_render(D3DRS_DESTBLEND, b.dest);
    set_render(D3DRS_BLENDOPALPHA, b.op_alpha);
    set_render(D3DRS_SRCBLENDALPHA, b.src_alpha);
    set_render(D3DRS_DESTBLENDALPHA, b.dest_alpha);
    set_render(D3DRS_TEXTUREFACTOR, b.texture_factor);
    set_stage(1, D3DTSS_RESULTARG, b.stage1_result);
    set_stage(1, D3DTSS_COLOROP, b.stage1_color_op);
    set_stage(1, D3DTSS_COLORARG1, b.stage1_color_arg1);
    set_stage(1, D3DTSS_COLORARG2, b.stage1_color_arg2);
    set_stage(1, D3DTSS_ALPHAOP, b.stage1_alpha_op);
    set_stage(1, D3DTSS_ALPHAARG1, b.stage1_alpha_arg1);
    set_stage(2, D3DTSS_COLOROP, b.stage2_color_op);
    set_stage(2, D3DTSS_ALPHAOP, b.stage2_alpha_op);
}

void apply_blend_ex_preset(int id) {
    if (auto preset = blend_ex_preset(id)) apply_blend_ex(*preset);
}

// ---- inversion ----

void auto_invert_texture01_t::apply() {
    // Must not run twice without a restore between: the second pass would save the inverted values
    // as the originals. invert_holder_t::switch_on keeps to this by switching off first.
    IDirect3DDevice9* d = device();
    for (size_t i = 0; i < std::size(invert_steps); ++i) {
        const invert_step_t& step = invert_steps[i];
        entry_t& e = entries[i];
        // Clears whatever an earlier use left behind, so a state whose read fails now is not
        // written back later from a stale value. The entry takes type before stage, the reverse of
        // the step's order.
        e = {step.type, step.stage, 0, false};
        if (d && SUCCEEDED(d->GetTextureStageState(step.stage, step.type, &e.saved))) {
            e.has_saved = true;
            d->SetTextureStageState(step.stage, step.type, step.value);
        }
    }
    // Saved and cleared even when there is no device, since the setting belongs to the process and
    // not to the device.
    int& shader_enable = graphic_services::settings().shader_enable;
    saved_shader_enable = shader_enable;
    shader_enable = 0;
}

void auto_invert_texture01_t::restore() {
    // Written back unconditionally, unlike the stage states, so this must follow an apply. On an
    // object that was never applied, saved_shader_enable is 0 and the setting would be turned off.
    graphic_services::settings().shader_enable = saved_shader_enable;
    IDirect3DDevice9* d = device();
    // Tests before decrementing, so the unsigned index runs from 13 down to 0 and the loop stops
    // without wrapping.
    for (size_t i = std::size(entries); i-- > 0;) {
        entry_t& e = entries[i];
        if (e.has_saved && d) d->SetTextureStageState(e.stage, e.type, e.saved);
        // Each saved value is used up once; a second restore leaves the stage states alone.
        e.has_saved = false;
    }
}

// The constructor has already called this, so a further call on the same object needs a restore
// first. Otherwise the entries would be refilled with the inverted values and the original ones
// lost.
void stage_states_t::capture() {
    IDirect3DDevice9* d = device();
    for (size_t i = 0; i < std::size(invert_steps); ++i) {
        const invert_step_t& step = invert_steps[i];
        auto_invert_texture01_t::entry_t& e = entries_[i];
        e = {step.type, step.stage, 0, false};
        if (d && SUCCEEDED(d->GetTextureStageState(step.stage, step.type, &e.saved))) {
            e.has_saved = true;
            d->SetTextureStageState(step.stage, step.type, step.value);
        }
    }
}

// Clears each mark as it goes, so after an explicit call the destructor finds nothing left to
// write.
void stage_states_t::restore() {
    IDirect3DDevice9* d = device();
    for (size_t i = std::size(entries_); i-- > 0;) {
        auto_invert_texture01_t::entry_t& e = entries_[i];
        if (e.has_saved && d) d->SetTextureStageState(e.stage, e.type, e.saved);
        e.has_saved = false;
    }
}

void invert_holder_t::switch_on() {
    // The inversion record has no destructor that restores anything. Replacing it while it is on
    // would discard the saved states, and the new one would then save the inverted values as the
    // originals.
    switch_off();
    inversion.emplace();
    inversion->apply();
}

void invert_holder_t::switch_off() {
    if (!inversion) return;
    // Restoring comes before the reset because the saved values live inside the optional. The
    // early return above makes repeated calls, including the destructor's, harmless.
    inversion->restore();
    inversion.reset();
}

int invert_by_part(bool flag, int part, void* user) {
    auto* reference = static_cast<std::weak_ptr<invert_holder_t>*>(user);
    // The lock keeps the holder alive until this call ends. A null user pointer and a holder that
    // is already gone both end in the plain return of 0.
    std::shared_ptr<invert_holder_t> holder = reference ? reference->lock() : nullptr;
    if (!holder) return 0;
    // With the flag set, part 3 switches inversion on and a following part 4 switches it off
    // again. A call with the flag clear switches it off whatever the part.
    if (flag && inverted_part(part)) {
        holder->switch_on();
    } else {
        holder->switch_off();
    }
    return 0;
}

// ---- textures ----

bool texture_t::prepare() {
    if (state == 0) {
        // A texture may be held already, for instance after a direct call to load, and is then
        // accepted without loading again.
        if (!base_texture()) load();
        // Success is judged by whether a texture is there, since load returns nothing. Once this
        // is -1, the test above keeps later calls from trying again until something sets the state
        // back to 0.
        state = base_texture() ? 1 : -1;
    }
    return state == 1;
}

namespace {

// The live file textures, in creation order.
struct file_texture_list {
    // Guards items, including for the whole of a walk through them.
    std::mutex lock;
    std::vector<file_texture_t*> items;
};

file_texture_list& file_textures() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new file_texture_list;
    return *list;
}

}  // namespace

// The list keeps the object's address, which stays valid because the class cannot be copied. The
// destructor takes it out again.
file_texture_t::file_texture_t(string_t name) : name(std::move(name)) {
    file_texture_list& list = file_textures();
    std::lock_guard lock(list.lock);
    list.items.push_back(this);
}

// Leaves the list before the members are destroyed, so a walk that holds the lock does not meet a
// half-destroyed texture. The erase relies on the constructor having added the object exactly
// once.
file_texture_t::~file_texture_t() {
    file_texture_list& list = file_textures();
    std::lock_guard lock(list.lock);
    list.items.erase(std::find(list.items.begin(), list.items.end(), this));
}

void reset_file_textures(bool lost) {
    file_texture_list& list = file_textures();
    // Held while textures load below, and not recursive, so nothing reached from load may create
    // or destroy a file texture on this thread. Locks are taken in the order list first, then
    // file-texture lock; taking them the other way round elsewhere could deadlock.
    std::lock_guard lock(list.lock);
    for (file_texture_t* t : list.items) {
        if (lost) {
            // Overwrites the flag, so the two calls must alternate: a second "lost" call in a row
            // would find no texture and forget that one is to be reloaded.
            t->reload_after_reset = t->texture != nullptr;
            // Gives up this object's reference only. Another copy of the shared pointer would keep
            // the texture alive, and Direct3D 9 refuses a reset while a default-pool resource
            // still exists.
            t->texture.reset();
        } else if (t->reload_after_reset) {
            t->reload_after_reset = false;
            t->load();
            // Back to 0 and not -1, so that prepare tries again. A first load that fails inside
            // prepare is final, but here the file has loaded before.
            if (!t->texture) t->state = 0;
        }
    }
}

void file_texture_t::load() {
    std::lock_guard lock(file_texture_lock());
    // Declared after the lock, so it is destroyed before it: the mip-level setting goes back to
    // its old value while other loads are still shut out, on every way out of the function.
    struct mip_levels_scope {
        UINT saved = D3D_TextureMipLevels;
        ~mip_levels_scope() { D3D_TextureMipLevels = saved; }
    } scope;
    D3D_TextureMipLevels = graphic_services::settings().mipmap_enabled ? static_cast<UINT>(mip_levels) : 1;
    IDirect3DTexture9* loaded = nullptr;
    // The pointer takes over the reference that came with the loaded texture, and the releaser
    // gives it back when the last copy goes. The old texture is let go here only once a new one
    // has arrived.
    if (SUCCEEDED(graphic_services::load_texture(name.c_str(), &loaded)) && loaded)
        texture.reset(loaded, texture_releaser_t());
}

// ---- cameras and defaults ----

raw_camera_t camera_from_eye(const D3DXVECTOR3& at, const D3DXVECTOR3& eye) {
    // Points from the eye to the target, so a raised eye gives a negative y, which the sign change
    // below turns into a positive elevation. For an eye at (0, 100, -100) and a target at the
    // origin, d is (0, -100, 100), the distance about 141.42, the angle asin(0.7071) = 0.7854 and
    // the axis atan2(0, 100) = 0.
    const D3DXVECTOR3 d = at - eye;
    const float distance = D3DXVec3Length(&d);
    // The test avoids dividing 0 by 0, which would make the angle NaN. The axis needs no such
    // care: atan2(0, 0) is 0, also for an eye straight above the target.
    const float angle = distance == 0.0f ? 1.5707964f : std::asin(-d.y / distance);
    return {at.x, at.y, at.z, std::atan2(d.x, d.z), angle, distance};
}

D3DXVECTOR3 camera_eye(const raw_camera_t& c) {
    // Undoes camera_from_eye: axis 0, angle 0.7854 and distance 141.42 around the origin give back
    // (0, 100, -100), within float rounding. At distance 0 the angles drop out and the eye is the
    // target itself.
    const float ca = std::cos(c.angle);
    return {c.at_x + c.distance * (-ca * std::sin(c.axis)), c.at_y + c.distance * std::sin(c.angle),
            c.at_z + c.distance * (-ca * std::cos(c.axis))};
}

namespace {
// Used by both default_camera and default_view_matrix, so the two describe the same view; change
// the points here and both follow.
const D3DXVECTOR3 default_eye(0.0f, 100.0f, -100.0f);
const D3DXVECTOR3 default_at(0.0f, 0.0f, 0.0f);
}  // namespace

std::shared_ptr<D3DXMATRIXA16> default_matrix() {
    static D3DXMATRIXA16 matrix = identity_matrix();
    static const std::shared_ptr<D3DXMATRIXA16> handle = forever(&matrix);
    return handle;
}

std::shared_ptr<D3DXMATRIXA16> default_world_matrix() { return default_matrix(); }

std::shared_ptr<D3DVIEWPORT9> default_viewport() {
    // The handle is made once, but the contents are filled again after reset_defaults, so handles
    // given out earlier then show the new size too.
    static const std::shared_ptr<D3DVIEWPORT9> handle = forever(&first_use().viewport);
    first_use_t& state = first_use();
    if (!state.viewport_filled) {
        const D3DApplication& app = graphic_services::d3d();
        const bool has_device = app.device != nullptr;
        // Whichever size applies at this moment is kept. A first call without a device fixes 1280
        // x 720, even if a device appears later, until reset_defaults clears the mark.
        state.viewport = {0, 0, has_device ? app.back_buffer_width : 1280u, has_device ? app.back_buffer_height : 720u,
                          0.0f, 1.0f};
        state.viewport_filled = true;
    }
    return handle;
}

std::shared_ptr<raw_camera_t> default_camera() {
    static raw_camera_t camera = camera_from_eye(default_at, default_eye);
    static const std::shared_ptr<raw_camera_t> handle = forever(&camera);
    return handle;
}

std::shared_ptr<_FLDPERS> default_perspective() {
    static _FLDPERS perspective{0.7853982f, 1.0f, 1.0f, 2000.0f};
    static const std::shared_ptr<_FLDPERS> handle = forever(&perspective);
    return handle;
}

std::shared_ptr<D3DXMATRIXA16> default_view_matrix() {
    static D3DXMATRIXA16 view = [] {
        const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
        D3DXMATRIXA16 m;
        D3DXMatrixLookAtLH(&m, &default_eye, &default_at, &up);
        return m;
    }();
    static const std::shared_ptr<D3DXMATRIXA16> handle = forever(&view);
    return handle;
}

std::shared_ptr<D3DXMATRIXA16> default_projection_matrix() {
    static D3DXMATRIXA16 projection = [] {
        // Read once, when the matrix is first built; the matrix does not follow later changes to
        // the perspective record.
        const _FLDPERS& p = *default_perspective();
        D3DXMATRIXA16 m;
        D3DXMatrixPerspectiveFovLH(&m, p.fov, p.aspect, p.near, p.far);
        // Copied out first, because the loop divides _34 itself and the entries after it would
        // otherwise be divided by 1. Dividing the whole matrix by one number leaves projected
        // points where they were and only scales w. D3DXMatrixPerspectiveFovLH sets _34 to 1, so
        // with its result the division is skipped.
        const float w = m._34;
        if (w != 0.0f && w != 1.0f) {
            for (auto& row : m.m) {
                for (float& v : row) v /= w;
            }
        }
        return m;
    }();
    static const std::shared_ptr<D3DXMATRIXA16> handle = forever(&projection);
    return handle;
}

// An object of its own with preset 1's values, so its pointer differs from that of
// blend_preset(1); compare ids or states, not addresses.
std::shared_ptr<const raw_blend_t> default_blend() {
    static const raw_blend_t blend{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1};
    static const std::shared_ptr<const raw_blend_t> handle = forever(&blend);
    return handle;
}

std::shared_ptr<const raw_blend_ex_t> default_blend_ex() {
    // Copied from the table, so a change to row 1 carries over here, though the address differs
    // from the preset's.
    static const raw_blend_ex_t blend = blend_ex_table[1];
    static const std::shared_ptr<const raw_blend_ex_t> handle = forever(&blend);
    return handle;
}

D3DTEXTUREFILTERTYPE default_filter() {
    first_use_t& state = first_use();
    // The choice sticks: a screen scale of 1.0 gives POINT and 1.5 gives LINEAR, and later changes
    // of the scale have no effect until reset_defaults.
    if (state.filter == D3DTEXF_NONE)
        state.filter = graphic_services::settings().screen_scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    return state.filter;
}

void reset_defaults() {
    first_use().filter = D3DTEXF_NONE;
    // Clears the mark only. The viewport record keeps its old size until default_viewport is next
    // called.
    first_use().viewport_filled = false;
}

// ---- strided copy ----

void copy_strided(void* dest, size_t dest_stride, const void* src, size_t src_stride, size_t count,
                  size_t record_size) {
    if (dest == src || count == 0) return;
    auto* out = static_cast<uint8_t*>(dest);
    const auto* in = static_cast<const uint8_t*>(src);
    // With both arrays tightly packed, one move does the whole job, and memmove keeps it correct
    // when they overlap.
    if (dest_stride == record_size && src_stride == record_size) {
        std::memmove(out, in, count * record_size);
        return;
    }
    // Limits the write to the destination's stride so that no record spills into the next. With
    // records of 16 bytes, a destination stride of 12 and a source stride of 8, filled is 12 and
    // copied is 8, so each record gets 8 bytes and 4 zeros. With a destination stride of 20,
    // filled is 16 and the last 4 bytes of each slot are left untouched.
    const size_t filled = std::min(record_size, dest_stride);
    // Never more than filled, so the unsigned difference in the memset below cannot wrap.
    const size_t copied = std::min(filled, src_stride);
    for (size_t i = 0; i < count; ++i) {
        std::memmove(out + i * dest_stride, in + i * src_stride, copied);
        std::memset(out + i * dest_stride + copied, 0, filled - copied);
    }
}

}  // namespace dunvel::graphic
