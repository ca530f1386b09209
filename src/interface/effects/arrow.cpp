/*
 * Builds a ribbon along a parabola once, in the constructor, and later draws it from stored
 * arrays. The constructor projects each curve sample to the screen, widens it there by a number of
 * pixels and unprojects the result, so the shape depends on the shared view at that moment. `fill`
 * and `edge` hold the same vertices in two colours and share `indices`, while `outline` walks the
 * same points as a closed line. The reset callback touches `line` alone and stays registered from
 * the constructor until the destructor.
 */
#include "interface/effects/arrow.h"

#include "device/d3d_app.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "engine/view_snapshot.h"
#include "interface/actors/arcs.h"
#include "interface/hud/hud_panels.h"

#include <cmath>
#include <deque>

namespace dunvel::Interface {

namespace {

constexpr DWORD vertex_format = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DXMATRIX combined_view(const graphic::view_snapshot_t& view) {
    const D3DXMATRIX v(view.captured.view), p(view.captured.projection);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &v, &p);
    return m;
}

}  // namespace

// The mask drops the bit that the shift moves from one channel into the next: 0xffff0000 shifts to
// 0x7fff8000, is masked to 0x007f0000 and becomes 0xff7f0000.
arrow_t::arrow_t(uint32_t colour, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float height)
    : render::node_t(1.0f), edge_colour(((colour >> 1) & 0x007f7f7fu) | 0xff000000u) {
    const uint32_t fill_colour = (colour & 0x00ffffffu) | ((colour >> 1) & 0x7f000000u);
    const float scale = static_cast<float>(hud_display_scale());

    const D3DXVECTOR3 d = end - start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Without a length the profile fit divides by zero and every vertex
    // would be NaN.
    if (length >= 1e-6f) {
        const bool toward_positive_z = d.z > 0.0f;
        const bool along_z = std::fabs(d.z) > 3.0f * std::fabs(d.x);
        // The curve runs over the straight 3D distance, not the ground distance, and peaks
        // `height` above the chord at its middle. With length 20, d.y 4 and height 6 it passes
        // through (0, 0), (10, 8) and (20, 4).
        const arc_t arc = fit_parabola3(0.0f, 0.0f, length / 2.0f, d.y / 2.0f + height, length, d.y);

        const float rise = std::fabs(arc.at(length * 30.1f / 30.0f) - arc.at(length * 29.9f / 30.0f));
        const float theta = std::atan2(rise, 0.2f);
        // A flat arc (theta 0) of length 20 gives 2500 / 20 / 30 = 4.17, so n = 4 and h = 26; at
        // length 100 the cast gives 0, raised to 1 below. The 1e-6 floor on the length keeps the
        // quotient under about 84 million, inside the range of int.
        int n = static_cast<int>(((1.0f / (std::sqrt(theta) + 1.0f)) * 2500.0f) / length / 30.0f);
        n = std::max(n, 1);
        // h stays within 1 to 29. The width formulas below divide by h and by h - samples, so both
        // bounds are needed.
        const int h = std::max(samples - n, 1);
        head_start = h;

        const graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
        const D3DXMATRIX m = combined_view(view);
        const D3DVIEWPORT9& viewport = view.captured.viewport;
        const auto at = [&](float u) {
            return D3DXVECTOR3(start.x + u * d.x, start.y + arc.at(u * length), start.z + u * d.z);
        };
        const auto append = [&](const D3DXVECTOR3& plus, const D3DXVECTOR3& minus) {
            // The order within a pair sets the triangle winding, and so which colour faces the
            // viewer. For a run mainly along z, x settles it: the smaller x goes first toward
            // positive z, the larger otherwise.
            const bool swap = along_z && (toward_positive_z ? plus.x > minus.x : minus.x > plus.x);
            const D3DXVECTOR3& a = swap ? minus : plus;
            const D3DXVECTOR3& b = swap ? plus : minus;
            fill.push_back({a.x, a.y, a.z, fill_colour});
            fill.push_back({b.x, b.y, b.z, fill_colour});
        };
        for (int i = 0; i <= samples; ++i) {
            const float fi = static_cast<float>(i);
            const D3DXVECTOR3 points[3] = {at((fi - 0.1f) / 30.0f), at(fi / 30.0f), at((fi + 0.1f) / 30.0f)};
            D3DXVECTOR3 screen[3];
            D3DXVec3ProjectArray(screen, sizeof(D3DXVECTOR3), points, sizeof(D3DXVECTOR3), &viewport, &m, nullptr,
                                 nullptr, 3);
            const float phi = std::atan2(screen[2].y - screen[0].y, screen[2].x - screen[0].x);
            const float alpha = phi - 1.5707964f;
            float f;
            // Half the width in pixels is scale * 10 * (f + 0.05). The shaft grows from 0.5 to 10
            // at sample h, and the head shrinks from 30 to 0.5 at the last sample. With h = 26,
            // sample 27 has f = 2.95 * 3 / 4 = 2.21, so 22.6 before scaling.
            if (i <= h)
                f = 0.95f * fi / static_cast<float>(h);
            else
                f = 2.95f * (h == samples ? 1.0f : (fi - 30.0f) / static_cast<float>(h - samples));
            const D3DXVECTOR3& s = screen[1];
            const auto pair = [&](float w, D3DXVECTOR3 (&out)[2]) {
                const D3DXVECTOR3 across(w * std::cos(alpha), w * std::sin(alpha), 0.0f);
                out[0] = s + across;
                out[1] = s - across;
            };
            D3DXVECTOR3 cross[4];
            D3DXVECTOR3 first[2], second[2];
            pair(scale * 10.0f * (f + 0.05f), first);
            cross[0] = first[0];
            cross[1] = first[1];
            UINT count = 2;
            // Sample h gets two pairs, the shaft's end and the head's broad base, which makes the
            // step in the outline. So 31 samples give 32 pairs, or 64 vertices.
            if (i == h) {
                pair(scale * 10.0f * 3.0f, second);
                cross[2] = second[0];
                cross[3] = second[1];
                count = 4;
            }
            D3DXVECTOR3 scene[4];
            if (!D3DXVec3UnprojectArray(scene, sizeof(D3DXVECTOR3), cross, sizeof(D3DXVECTOR3), &viewport, &m,
                                        nullptr, nullptr, count)) {
                // A view that cannot be inverted places nothing.
                fill.clear();
                break;
            }
            append(scene[0], scene[1]);
            if (count == 4) append(scene[2], scene[3]);
        }
        if (!fill.empty()) {
            edge = fill;
            for (vertex_t& v : edge) v.colour = edge_colour;
            for (int i = 0; i <= samples; ++i) {
                // Quads join pair i to pair i + 1. Pairs h and h + 1 lie on the same sample, so
                // the quad between them would have no area; 30 quads remain, 180 indices.
                if (i == h) continue;
                const auto base = static_cast<uint16_t>(2 * i);
                if (static_cast<size_t>(base) + 3 >= fill.size()) break;
                for (int k : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<uint16_t>(base + k));
            }
            std::deque<D3DXVECTOR3> ring;
            // First points go to the back and second points to the front, so the ring runs down
            // one side from tip to tail and up the other.
            for (size_t v = 0; v + 1 < fill.size(); v += 2) {
                ring.push_back({fill[v].x, fill[v].y, fill[v].z});
                ring.push_front({fill[v + 1].x, fill[v + 1].y, fill[v + 1].z});
            }
            outline.assign(ring.begin(), ring.end());
            outline.push_back(outline.front());
        } else {
            head_start = 0;
        }
    }

    if (IDirect3DDevice9* device = graphic_services::d3d().device) {
        const HRESULT hr = D3DXCreateLine(device, &line);
        if (FAILED(hr)) {
            DebugPrintA("%s: %s", "D3DXCreateLine", GetErrorText(static_cast<DWORD>(hr)));
            line = nullptr;
        }
    }
    if (line) {
        (void)line->SetAntialias(TRUE);
        (void)line->SetWidth(1.5f * scale);
    }
    D3DApp::AddResetCallback(&arrow_reset_callback, this);
}

// The callback is removed first, so that a reset cannot reach a released line.
arrow_t::~arrow_t() {
    (void)D3DApp::RemoveResetCallback(&arrow_reset_callback, this);
    if (line) line->Release();
}

void arrow_reset_callback(int phase, int, void* context) {
    ID3DXLine* line = static_cast<arrow_t*>(context)->line;
    if (!line) return;
    if (phase == 0)
        (void)line->OnLostDevice();
    else
        (void)line->OnResetDevice();
}

void arrow_t::render(const render::pass_info_t& pass) {
    if (pass.pass != 7 || indices.empty()) return;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    (void)device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    graphic::fvf_guard format(vertex_format);
    graphic::texture_guard texture(0, nullptr);
    graphic::stream_source_guard stream;
    graphic::world_transform_guard world(identity);
    graphic::render_state_guard source_blend(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    graphic::render_state_guard dest_blend(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    graphic::render_state_guard blend_op(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    graphic::render_state_guard blending(D3DRS_ALPHABLENDENABLE, TRUE);
    graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, FALSE);
    graphic::render_state_guard depth(D3DRS_ZENABLE, TRUE);
    graphic::render_state_guard depth_write(D3DRS_ZWRITEENABLE, TRUE);
    graphic::render_state_guard depth_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
    graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    // Both draws use the same triangles. This one culls the clockwise ones and shows the edge
    // colour; the second culls the opposite way and puts the fill on the other face.
    graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_CW);
    const auto triangles = static_cast<UINT>(indices.size() / 3);
    const auto vertices = static_cast<UINT>(fill.size());
    (void)device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertices, triangles, indices.data(), D3DFMT_INDEX16,
                                         edge.data(), sizeof(vertex_t));
    (void)device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    (void)device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertices, triangles, indices.data(), D3DFMT_INDEX16,
                                         fill.data(), sizeof(vertex_t));
    (void)device->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (line && SUCCEEDED(line->Begin())) {
        const D3DXMATRIX m = combined_view(pass.view ? *pass.view : graphic::shared_view_snapshot());
        (void)line->DrawTransform(outline.data(), static_cast<DWORD>(outline.size()), &m, edge_colour);
        (void)line->End();
    }
}

std::shared_ptr<arrow_t> make_arrow(core::has_3d_t& layer, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                    float height) {
    auto made = std::make_shared<arrow_t>(0xffff0000u, start, end, height);
    if (layer.renders) layer.renders->push(std::static_pointer_cast<render::node_t>(made));
    return made;
}

}  // namespace dunvel::Interface
