/*
 * Draws three kinds of 2D box: a colour fade sent straight to Direct3D, a balloon drawn through a
 * registered access object, and a frame drawn through an appearance object. Each box keeps
 * geometry derived from its rectangle and a revision number that tells when that geometry is out
 * of date. The update or prepare step must run before drawing, because the draw methods use the
 * stored geometry as it stands. The balloon access and the draw-state hook are shared by all boxes
 * and can be replaced while the program runs.
 */
#include "ui/widget.h"

#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/render_state.h"
#include "ui/draw_state.h"
#include "ui/frame_appearance.h"

#include <algorithm>
#include <cmath>

namespace dunvel::widget {

D3DCOLOR scale_alpha(D3DCOLOR colour, double factor) noexcept {
    if (factor == 1.0) return colour;
    // The product is truncated, not rounded, and saturates: alpha 128 at factor 0.5 gives 64,
    // alpha 200 at factor 2 gives 255.
    const double scaled = double(colour >> 24) * factor;
    // NaN and negative products give 0; the clamp keeps the cast defined.
    const int32_t alpha = scaled > 0.0 ? int32_t(std::min(scaled, 255.0)) : 0;
    return (colour & 0x00FFFFFFu) | (D3DCOLOR(alpha) << 24);
}

// -------------------------------------------------------- gradation box

gradation_box_t::gradation_box_t(float length, const rect_t& rect, directional_t dir, D3DCOLOR color1,
                                 D3DCOLOR color2, double opacity)
    : color1(color1), color2(color2), opacity(opacity), length(length) {
    this->rect = rect;
    this->dir = dir;
    for (vertex_t& v : vertices) v.z = 0.0f;
    // One behind the shape revision, so the first update builds the vertices. The subtraction is
    // unsigned because it may wrap, which would be undefined on a signed value.
    vertices_revision = static_cast<int32_t>(static_cast<uint32_t>(shape_revision) - 1);
}

void gradation_box_t::update_vertices() {
    // Whoever changes the rectangle, direction or length must also change the shape revision, or
    // the old vertices stay.
    if (vertices_revision == shape_revision) return;
    vertices_revision = shape_revision;
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const bool vertical = dir == directional_t::up || dir == directional_t::down;
    const float extent = vertical ? b - t : r - l;
    // The fade's depth from the colour-2 edge, inside the rectangle.
    const float depth = std::isnan(length) ? extent : std::clamp(length, 0.0f, std::max(extent, 0.0f));
    // Clockwise on the screen, so the 2D state's culling keeps the fan.
    std::array<D3DXVECTOR2, 6> p;
    // In each case points 0 to 3 outline the part in colour 1, and points 4 and 5 are the edge in
    // colour 2. With direction up, top 0, bottom 40 and length 10, m is 10: colour 1 fills 10 to
    // 40 and fades to colour 2 at 0. A length of NaN fades over the whole extent.
    switch (dir) {
    case directional_t::up: {
        const float m = t + depth;
        p = {{{r, m}, {r, b}, {l, b}, {l, m}, {l, t}, {r, t}}};
        break;
    }
    case directional_t::right: {
        const float m = r - depth;
        p = {{{m, b}, {l, b}, {l, t}, {m, t}, {r, t}, {r, b}}};
        break;
    }
    case directional_t::down: {
        const float m = b - depth;
        p = {{{l, m}, {l, t}, {r, t}, {r, m}, {r, b}, {l, b}}};
        break;
    }
    default: {
        const float m = l + depth;
        p = {{{m, t}, {r, t}, {r, b}, {m, b}, {l, b}, {l, t}}};
        break;
    }
    }
    for (size_t i = 0; i < 6; ++i) vertices[i] = {p[i].x, p[i].y, 0.0f};
}

void gradation_box_t::draw(const draw::draw_context& context) { draw_gradation(*this, context, color1, color2, opacity); }

// The colours and opacity are parameters, so a caller can draw the box's shape in other colours
// than its own. False means that nothing was drawn: both colours came out transparent, there is no
// device, or the draw call failed.
bool draw_gradation(const gradation_box_t& box, const draw::draw_context& context, D3DCOLOR color1,
                    D3DCOLOR color2, double opacity) {
    const double factor = opacity * context.alpha;
    color1 = scale_alpha(color1, factor);
    color2 = scale_alpha(color2, factor);
    if ((color1 >> 24) == 0 && (color2 >> 24) == 0) return false;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return false;

    struct tl_vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // The pointers are compared, not the contents: another matrix that happens to be identity
    // still goes through the transform.
    const bool identity = !context.transform || context.transform.get() == graphic::default_matrix().get();
    tl_vertex fan[6];
    for (size_t i = 0; i < 6; ++i) {
        D3DXVECTOR3 v{box.vertices[i].x, box.vertices[i].y, box.vertices[i].z};
        if (!identity) {
            const D3DXVECTOR3 local = v;
            D3DXVec3TransformCoord(&v, &local, context.transform.get());
        }
        // Rounding must come before the half-pixel shift below: 10.3 becomes 10 and then 9.5. The
        // other way round the shift would be rounded away.
        if (context.point_filter) {
            v.x = std::nearbyint(v.x);
            v.y = std::nearbyint(v.y);
        }
        // Direct3D 9 has pixel centres at whole coordinates, so the shift puts the edges between
        // pixels. XYZRHW vertices skip the device's transform, which is why the matrix was applied
        // above.
        fan[i] = {v.x - 0.5f, v.y - 0.5f, v.z, 1.0f, i < 4 ? color1 : color2};
    }
    graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    graphic::texture_guard texture(0, nullptr);
    return SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(tl_vertex)));
}

// --------------------------------------------------------- balloon box

namespace {
// The balloon's module installs its access from a static initialiser.
dunvel::hook_slot<balloon_access_t*>& access_slot() {
    // Built on the first call, so it exists even when another file's static initialiser gets here
    // first.
    static dunvel::hook_slot<balloon_access_t*> slot{"ui/widget.balloon_access"};
    return slot;
}
}  // namespace

balloon_access_t* set_balloon_access(balloon_access_t* access) { return access_slot().set(access); }
balloon_access_t* balloon_access() { return access_slot().get(); }

// ------------------------------------------------------- placement

bool placement_cache_t::follow(const draw::draw_context& context) {
    D3DXVECTOR3 s, t;
    D3DXQUATERNION r;
    const draw::matrix_ptr m = context.transform ? context.transform : graphic::default_matrix();
    // The rotation is read but not compared, so a change in rotation alone doesn't count as a
    // move. On failure the last scale and translation stay in use.
    if (!draw::decompose(m, s, r, t)) return false;
    if (s == scale && t == translation) return false;
    scale = s;
    translation = t;
    return true;
}

pixel_rect_t pixel_rect_t::of(const rect_t& r, const placement_cache_t& p) noexcept {
    pixel_rect_t out;
    // Size and position are rounded separately, so the size stays constant while the box slides by
    // fractions of a pixel.
    out.width = std::nearbyint((r.right - r.left) * p.scale.x);
    out.height = std::nearbyint((r.bottom - r.top) * p.scale.y);
    out.x = std::nearbyint(p.scale.x * r.left + p.translation.x);
    out.y = std::nearbyint(p.scale.y * r.top + p.translation.y);
    return out;
}

balloon_box_t::balloon_box_t(const rect_t& r) {
    rect = r;
    shape_cache = stale(shape_revision);
    if (balloon_access_t* access = balloon_access()) {
        balloon = access->create(0x4010004u);
        owns_balloon = balloon != nullptr;
    }
}

balloon_box_t::~balloon_box_t() {
    if (balloon_access_t* access = balloon_access(); owns_balloon && balloon && access) access->destroy(balloon);
}

balloon_box_t& balloon_box_t::set_blur(bool on) {
    if (on != backdrop) {
        backdrop = on;
        bump(shape_revision);
    }
    return *this;
}

void balloon_box_t::prepare(const draw::draw_context& context) {
    // Called before the test, not inside it, because it also stores the new placement that the
    // pixel rectangle needs.
    const bool moved = placement.follow(context);
    if (!moved && shape_cache == shape_revision) return;
    shape_cache = shape_revision;
    pixels = pixel_rect_t::of(rect, placement);
    const float cx = std::nearbyint(pixels.width * 0.5f + pixels.x);
    const float cy = std::nearbyint(pixels.height * 0.5f + pixels.y);
    if (balloon_access_t* access = balloon_access(); balloon && access) {
        const auto [fw, fh] = access->frame_size(*balloon);
        // The area grows by a quarter of the frame size per margin. A 64 by 64 frame around 200 by
        // 50 pixels gives 232 by 82 with the flag set and 232 by 98 without.
        const int32_t m = fw / 4, n = fh / 4;
        const int32_t k = (access->flags(*balloon) & 0x4000000u) ? 2 : 3;
        const RECT area{0, 0, int32_t(pixels.width) + 2 * m, k * n + int32_t(pixels.height)};
        access->place(*balloon, area, int32_t(cx), int32_t(cy));
    }
    if (backdrop) {
        const int32_t e = int32_t(pixels.width * 0.5f + 12.0f), f = int32_t(pixels.height * 0.5f + 12.0f);
        backdrop_outer = {int32_t(cx) - e, int32_t(cy) - f, int32_t(cx) + e, int32_t(cy) + f};
        backdrop_inner = backdrop_outer;
    }
}

void balloon_box_t::draw(const draw::draw_context& context) {
    const double a = box_opacity(alpha, context);
    balloon_access_t* const registered = balloon_access();
    if (!(a > 0.0) || !balloon || !registered) return;
    // Drawn first so that it lies beneath the balloon.
    if (backdrop) menu2::DrawBokeh(backdrop_outer, backdrop_inner);
    balloon_access_t& access = *registered;
    access.set_flags(*balloon, access.flags(*balloon) & ~balloon_hidden_bit);
    access.set_colour(*balloon, (D3DCOLOR(int32_t(a * 255.0)) << 24) | 0xFFFFFFu);
    access.draw(*balloon);
    // The balloon ends up hidden whatever its flag was before, so it shows just for the draw call
    // above.
    access.set_flags(*balloon, access.flags(*balloon) | balloon_hidden_bit);
}

// ----------------------------------------------------------- frame box

namespace {
toolkit_state_scope::hook_t& state_hook() {
    static toolkit_state_scope::hook_t hook;
    return hook;
}
}  // namespace

toolkit_state_scope::toolkit_state_scope() {
    if (state_hook()) {
        token_ = state_hook()();
    } else {
        token_ = std::make_shared<menu2::UiDrawStateScope>(false);
    }
}

// An empty hook brings back the default scope; scopes already open keep the token they have.
void toolkit_state_scope::set_hook(hook_t hook) { state_hook() = std::move(hook); }

frame_box_t::frame_box_t(const rect_t& r) {
    rect = r;
    shape_cache = stale(shape_revision);
    auto standard = std::make_shared<menu2::CStandardFrameAppearance>(0.0f, 0.0f);
    if (frame_blur_flag) standard->blur = true;
    frame = std::move(standard);
}

void frame_box_t::prepare(const draw::draw_context& context) {
    const bool moved = placement.follow(context);
    if (!moved && shape_cache == shape_revision) return;
    shape_cache = shape_revision;
    pixels = pixel_rect_t::of(rect, placement);
    x = pixels.x;
    y = pixels.y;
    // An appearance of another type keeps its own size. A newly assigned frame gets its size when
    // the shape revision or placement next changes.
    if (auto* sized = dynamic_cast<menu2::CFrameAppearance*>(frame.get())) sized->SetSize(pixels.width, pixels.height);
}

void frame_box_t::draw(const draw::draw_context& context) {
    const double a = box_opacity(alpha, context);
    if (!(a > 0.0) || !frame) return;
    frame->SetOpacity(float(a));
    // The scale is 1 because the pixel rectangle already includes the context's scale.
    menu2::SAppearanceParam param(x, y, 1.0f, 1.0f);
    toolkit_state_scope scope;
    // Passed on once, and not before a visible draw: the early return above leaves the flag set.
    if (frame_dirty) {
        frame_dirty = false;
        frame->dirty = true;
    }
    menu2::DrawAppearance(*frame, param);
}

}  // namespace dunvel::widget
