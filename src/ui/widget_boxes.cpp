/*
 * Turns filled boxes, gauges and line segments into Direct3D 9 calls. For boxes and gauges,
 * prepare turns the rectangle into four local corners when a watched counter has moved, and draw
 * sends those corners through the context's transform, pixel rules and opacity as a triangle fan.
 * Prepare therefore has to run before draw, or the corners are out of date. Colour and opacity are
 * read at draw time, so changing them rebuilds nothing. Lines keep no prepared geometry and go
 * through a D3DX line object that must follow device resets.
 */
#include "ui/widget_boxes.h"

#include "device/d3d_app.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"

#include <cmath>

namespace dunvel::widget {

// ------------------------------------------------------------ drawing rules

bool is_identity(const draw::draw_context& context) noexcept {
    // The default matrix lives as long as the program: its address is taken
    // once, not with a reference count per point.
    static const D3DXMATRIXA16* const identity = graphic::default_matrix().get();
    // Compares addresses, not contents: a separate matrix holding identity values still takes the
    // full transform path.
    return !context.transform || context.transform.get() == identity;
}

D3DXVECTOR2 transform_point(const draw::draw_context& context, float x, float y) noexcept {
    // Also covers a null transform, which the call below would dereference.
    if (is_identity(context)) return {x, y};
    const D3DXVECTOR3 local{x, y, 0.0f};
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &local, context.transform.get());
    return {out.x, out.y};
}

D3DXVECTOR2 place_point(const draw::draw_context& context, float x, float y, bool snap) noexcept {
    D3DXVECTOR2 p = transform_point(context, x, y);
    // Rounding comes before the shift, so a snapped point ends on a half: 10.3 becomes 10, then
    // 9.5. Direct3D 9 puts pixel centres at whole coordinates, and the shift lines edges up with
    // pixel borders.
    if (snap) {
        p.x = std::nearbyint(p.x);
        p.y = std::nearbyint(p.y);
    }
    return {p.x - 0.5f, p.y - 0.5f};
}

bool draw_fan(const tl_vertex_t* vertices, size_t count) {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    // Fewer than three vertices make no triangle, and count - 2 would wrap around for 0 or 1.
    if (!device || count < 3) return false;
    graphic::fvf_guard fvf(fvf_colour);
    graphic::texture_guard texture(0, nullptr);
    return SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, UINT(count - 2), vertices, sizeof(tl_vertex_t)));
}

bool draw_fan(const tex_vertex_t* vertices, size_t count, IDirect3DBaseTexture9* texture_object) {
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device || count < 3) return false;
    graphic::fvf_guard fvf(fvf_textured);
    graphic::texture_guard texture(0, texture_object);
    return SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, UINT(count - 2), vertices, sizeof(tex_vertex_t)));
}

linear_filter_scope_t::linear_filter_scope_t() : filters_(D3DTEXF_LINEAR) {}

D3DCOLOR scale_color_alpha(const draw::draw_context& context, D3DCOLOR colour, double alpha) noexcept {
    return scale_alpha(colour, alpha * context.alpha);
}

// ---------------------------------------------------------------- solid box

namespace detail {

void solid_box_t<void>::set_corners(float l, float t, float r, float b) noexcept {
    vertices = {{{l, t, 0.0f}, {r, t, 0.0f}, {r, b, 0.0f}, {l, b, 0.0f}}};
}

bool solid_box_t<void>::draw_corners(const draw::draw_context& context, D3DCOLOR colour, double alpha) const {
    // Tests the scaled colour, so a faint one is skipped too: alpha 255 at opacity 0.003 gives
    // 0.765, truncated to 0.
    const D3DCOLOR c = scale_color_alpha(context, colour, alpha);
    if ((c >> 24) == 0) return false;
    tl_vertex_t fan[4];
    for (size_t i = 0; i < 4; ++i) {
        const D3DXVECTOR2 p = place_point(context, vertices[i].x, vertices[i].y, context.point_filter);
        fan[i] = {p.x, p.y, 0.0f, 1.0f, c};
    }
    return draw_fan(fan, 4);
}

}  // namespace detail

solid_box_t::solid_box_t(const rect_t& r, D3DCOLOR colour, double a) {
    rect = r;
    color = colour;
    alpha = a;
    // The fields are assigned without their setters, so no counter moves; the stale cache makes
    // the first prepare build the corners.
    shape_cache = stale(shape_revision);
}

void solid_box_t::prepare(const draw::draw_context&) {
    if (shape_cache == shape_revision) return;
    shape_cache = shape_revision;
    set_corners(rect.left, rect.top, rect.right, rect.bottom);
}

void solid_box_t::draw(const draw::draw_context& context) { draw_corners(context, color, alpha); }

std::shared_ptr<solid_box_t> make_solid_box(const rect_t& rect, D3DCOLOR colour) {
    return std::make_shared<solid_box_t>(rect, colour, 1.0);
}

// -------------------------------------------------------------- solid gauge

solid_gauge_t::solid_gauge_t(const rect_t& r, directional_t d, D3DCOLOR colour, double a) {
    rect = r;
    dir = d;
    color = colour;
    alpha = a;
    shape_cache = stale(shape_revision);
    content_cache = stale(content_revision);
}

void solid_gauge_t::prepare(const draw::draw_context&) {
    // Rectangle and direction move the shape counter, value and range the content counter, so both
    // are compared.
    if (shape_cache == shape_revision && content_cache == content_revision) return;
    shape_cache = shape_revision;
    content_cache = content_revision;
    // An empty range counts as full, which avoids dividing by zero.
    const double d = maximum == minimum ? 1.0 : (value - minimum) / (maximum - minimum);
    float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // At or below the minimum the box collapses to its top-left corner; at or above the maximum
    // neither branch runs and the rectangle stays whole.
    if (d <= 0.0) {
        r = l;
        b = t;
    } else if (d < 1.0) {
        const float f = float(d);
        switch (dir) {
        // With top 0, bottom 100 and a fraction of 0.25, the top becomes 100 + (0 - 100) * 0.25 =
        // 75, filling the lowest quarter.
        case directional_t::up: t = b + (t - b) * f; break;
        case directional_t::right: r = l + (r - l) * f; break;
        case directional_t::down: b = t + (b - t) * f; break;
        case directional_t::left: l = r + (l - r) * f; break;
        }
    }
    // A NaN fraction compares false both ways and keeps the full box.
    set_corners(l, t, r, b);
}

void solid_gauge_t::draw(const draw::draw_context& context) { draw_corners(context, color, alpha); }

// --------------------------------------------------------------------- lines

aa_line_drawer_t::aa_line_drawer_t() {
    if (IDirect3DDevice9* device = graphic_services::d3d().device) {
        if (SUCCEEDED(D3DXCreateLine(device, &line_)) && line_) line_->SetAntialias(TRUE);
    }
    // Registered even when no line was created, since the callback accepts a null line. The same
    // function and pointer pair removes it in the destructor.
    D3DApp::AddResetCallback(&aa_line_drawer_t::on_reset, this);
}

aa_line_drawer_t::~aa_line_drawer_t() {
    // Unregistered before the release, so no reset can reach a released line.
    D3DApp::RemoveResetCallback(&aa_line_drawer_t::on_reset, this);
    if (line_) line_->Release();
}

void aa_line_drawer_t::on_reset(int phase, int, void* context) {
    auto* self = static_cast<aa_line_drawer_t*>(context);
    if (!self->line_) return;
    // D3DX needs the line's device resources dropped before a reset and restored after it; any
    // phase other than 0 counts as after.
    if (phase == 0)
        self->line_->OnLostDevice();
    else
        self->line_->OnResetDevice();
}

line_segment_t::line_segment_t(D3DXVECTOR2 a, D3DXVECTOR2 b, D3DCOLOR colour, float w, double al)
    : first(a), second(b) {
    color = colour;
    width = w;
    alpha = al;
}

void line_segment_t::draw(const draw::draw_context& context) {
    // Written as negated comparisons so that a NaN opacity is rejected as well.
    if (!(context.alpha > 0.0) || !(alpha > 0.0) || !line_) return;
    const D3DCOLOR c = scale_alpha(color, alpha * context.alpha);
    if ((c >> 24) == 0) return;
    if (points_.size() != 2) points_.resize(2);
    // Uses the plain transform, without the half-pixel shift that fans get. The width is not
    // scaled by the transform either.
    points_[0] = transform_point(context, first.x, first.y);
    points_[1] = transform_point(context, second.x, second.y);
    if (context.point_filter) {
        for (D3DXVECTOR2& p : points_) {
            p.x = std::nearbyint(p.x);
            p.y = std::nearbyint(p.y);
        }
    }
    line_->SetWidth(width);
    line_->Draw(points_.data(), 2, c);
}

}  // namespace dunvel::widget
