/*
 * Walks a 2D node tree in two passes, prepare and then draw, handing each level a context computed
 * from its parent's. A transform node derives the child context from its own settings and the
 * inherited ones. Only the draw pass opens scopes on it, so device changes last exactly as long as
 * that context. Matrices travel as shared pointers, and the pointer of the default matrix doubles
 * as an identity test that skips multiplications and decompositions. The helpers that modify a
 * matrix therefore detach the holder first.
 */
#include "engine/draw_tree.h"

#include "engine/graphic_services.h"
#include "engine/input_services.h"

#include <cmath>
#include <cstring>

namespace dunvel::draw {
namespace {

// The shared default matrix lives as long as the program: its address is
// taken once, not with a reference count per look.
const D3DXMATRIXA16* default_address() {
    static const D3DXMATRIXA16* const address = graphic::default_matrix().get();
    return address;
}

bool is_default(const matrix_ptr& m) { return m.get() == default_address(); }

// The holder's own matrix, copied from what it shared (the default included).
void unshare(matrix_ptr& holder) {
    // A sole owner may write in place. The default is excluded whatever its count, since writing
    // to it would change the identity for every holder.
    if (holder && !is_default(holder) && holder.use_count() == 1) return;
    holder = std::make_shared<D3DXMATRIXA16>(holder ? *holder : *graphic::default_matrix());
}

matrix_ptr screen;

}  // namespace

// ---- scopes and contexts ----

filter_scope_t::filter_scope_t(DWORD filter) : min_(0, D3DSAMP_MINFILTER, filter), mag_(0, D3DSAMP_MAGFILTER, filter) {}

blend_scope_t::blend_scope_t(int preset) {
    // Captured before the preset is applied, so the guard holds the outer state to put back.
    graphic::capture_blend(guard_);
    DWORD blending = FALSE;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (device && SUCCEEDED(device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending)) && blending)
        graphic::apply_blend_preset(preset);
}

draw_context draw_context::root() {
    draw_context c;
    const int filter = graphic::default_filter();
    c.transform = screen_matrix();
    c.filter = {0, filter};
    // The pair differs on purpose: open_scopes then applies preset 1 at the root.
    c.blend = {-1, 1};
    c.point_filter = filter < 2;
    c.alpha = 1.0;
    return c;
}

void draw_context::open_scopes() {
    if (filter.second != filter.first && filter.second != 0)
        filter_scope = std::make_unique<filter_scope_t>(static_cast<DWORD>(filter.second));
    if (blend.second != blend.first && blend.second != -1) blend_scope = std::make_unique<blend_scope_t>(blend.second);
}

matrix_ptr screen_matrix() {
    if (!screen) {
        const auto r = input_services::shell().viewport_rect();
        matrix_ptr m = graphic::default_matrix();
        // Scaling comes first so the viewport offset stays in pixels: with a 1920 x 1080 viewport
        // at left 100, x = 1280 becomes 1280 * 1.5 + 100 = 2020.
        scale(m, static_cast<float>(r.right - r.left) / 1280.0f, static_cast<float>(r.bottom - r.top) / 720.0f);
        translate(m, static_cast<float>(r.left), static_cast<float>(r.top));
        screen = std::move(m);
    }
    return screen;
}

void reset_screen_matrix() { screen.reset(); }

// ---- transform nodes ----

has_bone_t::has_bone_t(priority_id priority, float depth)
    : node_t(priority, depth), transform(graphic::default_matrix()) {}

draw_context has_bone_t::child_context(const draw_context& parent) {
    if (!transform) transform = graphic::default_matrix();
    draw_context c;
    if (!parent.transform || is_default(parent.transform)) {
        c.transform = transform;
    } else if (is_default(transform)) {
        c.transform = parent.transform;
    } else {
        c.transform = std::make_shared<D3DXMATRIXA16>();
        // Own matrix on the left: with D3DX row vectors a point goes through the node's transform
        // first, then the parent's.
        D3DXMatrixMultiply(c.transform.get(), transform.get(), parent.transform.get());
    }

    int own;
    if (filter != 0) {
        own = filter;
    } else if (parent.filter.second >= 2) {
        own = parent.filter.second;  // linear stays linear below
    } else {
        // Under a point-filtered parent, a node that only moves keeps point sampling, while one
        // scaled by 1.5 switches itself and its subtree to linear.
        own = pure_translation() ? 1 : 2;
    }
    c.filter = {parent.filter.second, own};
    c.blend = {parent.blend.second, blend == -1 ? parent.blend.second : blend};
    c.point_filter = own < 2;
    c.alpha = alpha * parent.alpha;
    return c;
}

bool has_bone_t::pure_translation() {
    if (is_default(transform)) return true;
    if (D3DXMatrixIsIdentity(transform.get())) {
        transform = graphic::default_matrix();
        return true;
    }
    // Compared by content, since the matrix can be edited in place behind an unchanged pointer. A
    // failed decomposition is remembered too, as not pure.
    if (decomposed_valid_ && std::memcmp(&decomposed_matrix_, transform.get(), sizeof(D3DXMATRIX)) == 0)
        return decomposed_pure_;
    D3DXVECTOR3 s, t;
    D3DXQUATERNION q;
    // A turn of angle 2 acos(w): none, modulo a full turn, when |w| is 1.
    const bool pure = decompose(transform, s, q, t) && s == D3DXVECTOR3(1.0f, 1.0f, 1.0f) && std::fabs(q.w) >= 1.0f;
    std::memcpy(&decomposed_matrix_, transform.get(), sizeof(D3DXMATRIX));
    decomposed_valid_ = true;
    decomposed_pure_ = pure;
    return pure;
}

void has_bone_t::prepare(const draw_context& parent) {
    draw_context c = child_context(parent);
    prepare_children(c);
}

void has_bone_t::draw(const draw_context& parent) {
    // Must outlive draw_children: its destruction closes the scopes and restores the parent's
    // state.
    draw_context c = child_context(parent);
    c.open_scopes();
    draw_children(c);
}

// ---- matrix holders ----

matrix_ptr make_translation(float x, float y) {
    if (x == 0.0f && y == 0.0f) return graphic::default_matrix();
    auto m = std::make_shared<D3DXMATRIXA16>();
    D3DXMatrixTranslation(m.get(), x, y, 0.0f);
    return m;
}

void translate(matrix_ptr& holder, float x, float y) {
    if (x == 0.0f && y == 0.0f) return;
    unshare(holder);
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, x, y, 0.0f);
    D3DXMatrixMultiply(holder.get(), holder.get(), &t);
}

void scale(matrix_ptr& holder, float x, float y) {
    if (x == 1.0f && y == 1.0f) return;
    unshare(holder);
    D3DXMATRIX s;
    D3DXMatrixScaling(&s, x, y, 1.0f);
    // Applied after what the holder already has, so earlier offsets scale too: translate by 10,
    // then scale by 2, gives an offset of 20.
    D3DXMatrixMultiply(holder.get(), holder.get(), &s);
}

void assign(matrix_ptr& holder, matrix_ptr&& other) { holder = std::move(other); }

bool decompose(const matrix_ptr& matrix, D3DXVECTOR3& scaling, D3DXQUATERNION& rotation,
               D3DXVECTOR3& translation) {
    if (!matrix || is_default(matrix)) {
        scaling = {1.0f, 1.0f, 1.0f};
        rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        translation = {0.0f, 0.0f, 0.0f};
        return true;
    }
    return SUCCEEDED(D3DXMatrixDecompose(&scaling, &rotation, &translation, matrix.get()));
}

// ---- core draw ----

void draw_core_2d(container_t& nodes) {
    // Declared first so it is destroyed last, after the root's scopes have closed.
    graphic::device_state_snapshot state;
    {
        const draw_context context = draw_context::root();
        nodes.prepare_all(context);
    }
    draw_context context = draw_context::root();
    context.open_scopes();
    nodes.draw_all(context);
}

}  // namespace dunvel::draw
