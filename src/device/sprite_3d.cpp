// ISprite::Draw3D: the current frame's cells as camera-facing quads in the
// 3D scene.
#include "device/sprite.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The world-space vertex of the plane mode: FVF 0x112.
struct NVertex {
    // The member order follows the fixed-function layout that the FVF below declares: position,
    // normal, then one pair of texture coordinates. Reordering members would make the device read
    // the wrong values.
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The vertex size is passed as the stride: 12 bytes of position, 12 of normal and 8 of texture
// coordinates make 32.
static_assert(sizeof(NVertex) == 32);
constexpr DWORD NVertex_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A light that reaches the sprite: a direction of travel already blended with the view direction,
// and a weight above zero.
struct weighted_light {
    D3DXVECTOR3 direction;
    float weight;
};

// One light direction from the device's enabled lights 0 to 7, each blended
// half-way with the view direction, the strongest first.
D3DXVECTOR3 derived_light(IDirect3DDevice9* d, const D3DXVECTOR3& at, const D3DXVECTOR3& view) {
    std::vector<weighted_light> lights;
    for (DWORD i = 0; i < 8; ++i) {
        BOOL on = FALSE;
        D3DLIGHT9 light{};
        if (FAILED(d->GetLightEnable(i, &on)) || !on || FAILED(d->GetLight(i, &light))) continue;
        const float hi = std::max({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b});
        const float lo = std::min({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b});
        // The weight is the midpoint of the strongest and weakest diffuse channel: (1.0, 0.5, 0.2)
        // gives 0.6.
        float weight = (hi + lo) / 2;
        D3DXVECTOR3 direction;
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            direction = light.Direction;
        } else {
            const D3DXVECTOR3 position = light.Position;
            // The direction runs from the light to the point, the same sense as a directional
            // light's. Spot lights also come this way, with their cone ignored.
            direction = at - position;
            const float distance = D3DXVec3Length(&direction);
            if (light.Range > 0 && distance > light.Range) continue;
            const float falloff =
                light.Attenuation0 + light.Attenuation1 * distance + light.Attenuation2 * distance * distance;
            weight = falloff > 0 ? weight / falloff : 0;
        }
        // Written as a negation so that a NaN weight is dropped along with zero and negative ones.
        if (!(weight > 0)) continue;
        D3DXVec3Normalize(&direction, &direction);
        direction = (direction + view) * 0.5f;
        D3DXVec3Normalize(&direction, &direction);
        lights.push_back({direction, weight});
    }
    // Without a usable light the view direction itself is returned, which Draw3D turns into full
    // brightness: 0.4 + 0.6 * 1.
    if (lights.empty()) return view;
    // The stable sort keeps lights of equal weight in device order, so the result doesn't flicker
    // between equals.
    std::stable_sort(lights.begin(), lights.end(),
                     [](const weighted_light& a, const weighted_light& b) { return a.weight > b.weight; });
    D3DXVECTOR3 result = lights[0].direction;
    float running = lights[0].weight;
    for (size_t i = 1; i < lights.size(); ++i) {
        running += lights[i].weight;
        // Each further light gets half its share of the weight summed so far, so it stays below
        // one half. With two equal lights the second counts for 0.25 and the first for 0.75.
        const float f = lights[i].weight / running / 2;
        result = result * (1 - f) + lights[i].direction * f;
        D3DXVec3Normalize(&result, &result);
    }
    return result;
}

}  // namespace

// Projects every matching cell of the current frame to the screen, then draws it either as screen
// vertices or, in plane mode, as lit world vertices. `mode` selects cells by their texture's blend
// mode; the blend states themselves are not set here.
void ISprite::Draw3D(int mode) {
    D3DApp* app = D3DApp::instance();
    IDirect3DDevice9Ex* d = app ? app->device : nullptr;
    if (!data || !d || (colour >> 24) == 0) return;
    D3DVIEWPORT9 viewport{};
    D3DXMATRIX view, projection, world;
    d->GetViewport(&viewport);
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    d->GetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    // The camera's axes in world space, from the view matrix's columns.
    D3DXVECTOR3 right(view._11, view._21, view._31), up(view._12, view._22, view._32),
        forward(view._13, view._23, view._33);
    // Normalizing removes any scale held in the view matrix, so the offsets below are in world
    // units.
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Normalize(&up, &up);
    D3DXVec3Normalize(&forward, &forward);
    const D3DXVECTOR3 position = D3DXVECTOR3(x, y, z) + spx_offset;
    // The quads are built around a point pulled towards the camera by camera_offset, while
    // lighting and the plane use the unshifted position.
    const D3DXVECTOR3 centre = position - forward * camera_offset;

    // Shading: ambient 0.4 and 0.6 of the derived light's cosine to the
    // quad's normal, which faces the camera.
    float brightness = 1.0f;
    const bool lit = play_flags & flag_lit;
    if (lit) {
        const D3DXVECTOR3 light = derived_light(d, position, forward);
        const D3DXVECTOR3 normal = -forward;
        // The light vector points the way the light travels and the normal points back at the
        // camera, hence the minus sign. A cosine of 0.5 gives 0.4 + 0.3 = 0.7.
        brightness = 0.4f + 0.6f * std::max(0.0f, -D3DXVec3Dot(&light, &normal));
    }
    const float a = float(colour >> 24) / 255.0f;
    const float factor = lit ? light_factor * brightness : 1.0f;
    // Unlit sprites skip light_factor altogether. Lit channels are clamped at 1, since a larger
    // value would spill into the neighbouring byte when packed: 0x80 with factor 1.5 becomes 192,
    // 0xFF stays 255.
    auto channel = [&](int shift) { return std::min(1.0f, float((colour >> shift) & 0xFF) / 255.0f * factor); };
    const float r = channel(16), g = channel(8), b = channel(0);
    const D3DCOLOR shaded = (colour & 0xFF000000) | (DWORD(r * 255.0f + 0.5f) << 16) |
                            (DWORD(g * 255.0f + 0.5f) << 8) | DWORD(b * 255.0f + 0.5f);

    // These states are put back after the loop, so nothing in between may return early.
    DWORD saved_cull = 0, saved_mip = 0, saved_lighting = 0;
    d->GetRenderState(D3DRS_CULLMODE, &saved_cull);
    d->GetRenderState(D3DRS_LIGHTING, &saved_lighting);
    d->GetSamplerState(0, D3DSAMP_MIPFILTER, &saved_mip);
    D3DMATERIAL9 saved_material{};
    d->GetMaterial(&saved_material);
    DWORD mip = D3DTEXF_NONE;
    if (dunvel::graphic_services::settings().mipmap_enabled && filter > D3DTEXF_POINT)
        mip = (play_flags & flag_point_mip) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
    // Mirroring, cell turns and negative scales can reverse a quad's winding, and culling would
    // then hide it.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    const bool mirror_x = play_flags & flag_mirror_x, mirror_y = play_flags & flag_mirror_y;
    D3DXMATRIX view_projection = view * projection;
    // Plane mode needs the way back from the screen.
    D3DXMATRIX full = view_projection;
    float determinant = 0;
    D3DXMATRIX inverse;
    // A view-projection matrix that can't be inverted leaves no way back from the screen, so the
    // sprite falls back to screen vertices.
    const bool plane_mode = (play_flags & flag_fractional) && D3DXMatrixInverse(&inverse, &determinant, &full);
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &position, &forward);

    int index = -1;
    for (const SpriteCell& cell : data->cells) {
        if (cell.frame != current_frame) continue;
        // Counted before the blend mode test, so a cell keeps the same layer depth whichever mode
        // is being drawn.
        ++index;
        const int cell_mode = data->blend_modes[cell.texture];
        // Mode 5 takes every cell whose blend mode is below 5; another mode takes exact matches.
        if (mode == 5 ? cell_mode >= 5 : cell_mode != mode) continue;
        D3DTexture* texture = data->textures[cell.texture];
        const float width = float(cell.source.right - cell.source.left);
        const float height = float(cell.source.bottom - cell.source.top);
        float left = float(cell.offset_x), top = float(cell.offset_y);
        float u0 = float(cell.source.left), u1 = float(cell.source.right);
        float v0 = float(cell.source.top), v1 = float(cell.source.bottom);
        // Mirroring flips the picture and also reflects the cell about the sprite's origin: a cell
        // from 10 to 30 moves to -30 to -10.
        if (mirror_x) {
            std::swap(u0, u1);
            left = -width - left;
        }
        if (mirror_y) {
            std::swap(v0, v1);
            top = -height - top;
        }
        const float tw = texture && texture->texture_width ? float(texture->texture_width) : 1.0f;
        const float th = texture && texture->texture_height ? float(texture->texture_height) : 1.0f;
        // Triangle strip order: top left, top right, bottom left, bottom right. The texture
        // coordinates below must keep the same order.
        const float corners_px[4][2] = {{left, top}, {left + width, top}, {left, top + height},
                                        {left + width, top + height}};
        const float uv[4][2] = {{u0 / tw, v0 / th}, {u1 / tw, v0 / th}, {u0 / tw, v1 / th}, {u1 / tw, v1 / th}};
        D3DXMATRIX turn, roll_all;
        D3DXMatrixRotationYawPitchRoll(&turn, cell.yaw, cell.pitch, cell.roll);
        D3DXMatrixRotationZ(&roll_all, -angle);
        // Row vectors take the left matrix first, so the cell's own turn is applied before the
        // roll of the whole sprite.
        turn *= roll_all;
        D3DXVECTOR3 corners[4];
        for (int k = 0; k < 4; ++k) {
            // Pixel offsets run downwards and world y runs up, hence the negated y. At 64 pixels
            // per unit, 32 pixels become 0.5 units before scaling.
            D3DXVECTOR3 local(corners_px[k][0] / pixels_per_unit * scale_x * cell.scale_x,
                              -corners_px[k][1] / pixels_per_unit * scale_y * cell.scale_y, 0);
            D3DXVec3TransformCoord(&local, &local, &turn);
            // Layering: higher corners and later cells come nearer the camera.
            const float depth = (0.15f * depth_factor * local.y - 1.75f * depth_factor * float(index)) /
                                pixels_per_unit;
            // With depth_factor 1 and 64 pixels per unit, each later cell sits 1.75 / 64, about
            // 0.027 units, nearer, which keeps overlapping cells from tying in depth.
            corners[k] = centre + right * local.x + up * local.y + forward * (local.z + depth);
        }
        D3DXVECTOR3 screen[4];
        // The corners are already in world space, so the world matrix used here is the identity.
        D3DXVec3ProjectArray(screen, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &viewport, &projection,
                             &view, &identity, 4);
        // A corner behind the camera has no meaningful screen position, so one corner outside the
        // depth range drops the whole cell rather than clipping it. The negated test also catches
        // NaN.
        const bool outside = std::any_of(screen, screen + 4, [&](const D3DXVECTOR3& s) {
            return !(s.z >= viewport.MinZ && s.z <= viewport.MaxZ);
        });
        if (outside) continue;
        d->SetTexture(0, texture ? texture->texture : nullptr);
        HRESULT hr;
        if (plane_mode) {
            NVertex v[4];
            for (int k = 0; k < 4; ++k) {
                // The screen point at the nearest and farthest depth gives a line of sight; where
                // it crosses the plane is the vertex. The outline on screen stays the same while
                // the depth becomes the plane's. If unprojecting fails, the corner keeps its own
                // position.
                D3DXVECTOR3 near_far[2] = {{screen[k].x, screen[k].y, viewport.MinZ},
                                           {screen[k].x, screen[k].y, viewport.MaxZ}};
                D3DXVECTOR3 line[2];
                D3DXVECTOR3 on_plane = corners[k];
                if (D3DXVec3UnprojectArray(line, sizeof(D3DXVECTOR3), near_far, sizeof(D3DXVECTOR3), &viewport,
                                           &projection, &view, &identity, 2))
                    D3DXPlaneIntersectLine(&on_plane, &plane, &line[0], &line[1]);
                v[k] = {on_plane.x, on_plane.y, on_plane.z, -forward.x, -forward.y, -forward.z, uv[k][0], uv[k][1]};
            }
            // These vertices carry no colour, so the shaded colour goes in as emission and the
            // alpha through the diffuse term. With black diffuse, the device's lights don't add to
            // it a second time.
            D3DMATERIAL9 material{};
            material.Emissive = {r, g, b, a};
            material.Diffuse = {0, 0, 0, a};
            d->SetMaterial(&material);
            d->SetRenderState(D3DRS_LIGHTING, TRUE);
            d->SetTransform(D3DTS_WORLD, &identity);
            d->SetFVF(NVertex_FVF);
            hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NVertex));
            d->SetTransform(D3DTS_WORLD, &world);
        } else {
            TVertex v[4];
            for (int k = 0; k < 4; ++k) v[k] = {screen[k].x, screen[k].y, screen[k].z, 1.0f, shaded, uv[k][0], uv[k][1]};
            d->SetFVF(TVertex_FVF);
            hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
        }
        // A failed draw is only logged, so the remaining cells and the state restore below still
        // run.
        if (FAILED(hr)) DebugPrintA("%s: %s", "ISprite::Draw3D", GetErrorText(hr));
    }
    d->SetMaterial(&saved_material);
    d->SetRenderState(D3DRS_LIGHTING, saved_lighting);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, saved_mip);
    d->SetRenderState(D3DRS_CULLMODE, saved_cull);
    // Set even when no cell matched the mode or all were skipped; only the early return at the top
    // leaves it alone.
    drawn = 1;
}
