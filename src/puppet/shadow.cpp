/*
 * Places a figure's shadow quad and feeds it to a draw batch found through one process-wide weak
 * reference. The figure's set_shadow collects the anchor points and builds the shadow; after that
 * set_alpha supplies the colour and layer count, and update moves the quad and appends it. The
 * transform is recomputed only when the centre or the scale changes, while appending depends on
 * the batch's generation number. set_alpha multiplies by a factor that update derives from the
 * scale, so update replays the last alpha whenever the scale changes.
 */
#include "puppet/shadow.h"

#include "engine/graphic.h"
#include "engine/path.h"

#include <algorithm>
#include <cmath>

namespace dunvel::puppet {

namespace {

// Held weakly, so this memory does not keep the batch alive once the last shadow has gone.
std::weak_ptr<core::ROUND_SHADOW::shadow_t>& remembered_batch() {
    static std::weak_ptr<core::ROUND_SHADOW::shadow_t> batch;
    return batch;
}

std::shared_ptr<core::ROUND_SHADOW::shadow_t> shared_batch(figure_scene_t* scene) {
    // A live batch is returned before the scene is looked at, so a shadow from another scene joins
    // it without a second registration.
    if (std::shared_ptr<core::ROUND_SHADOW::shadow_t> live = remembered_batch().lock()) return live;
    auto batch = std::make_shared<core::ROUND_SHADOW::shadow_t>();
    batch->texture = std::make_shared<graphic::file_texture_t>(string_t(implement_t::shadow_t::texture_name()));
    batch->texture->load();
    remembered_batch() = batch;
    if (scene && scene->shadows) scene->shadows->push_back(std::weak_ptr<core::SHADOW::shadow_t>(batch));
    return batch;
}

}  // namespace

const std::array<implement_t::shadow_t::vertex_t, 4>& implement_t::shadow_t::unit_quad() {
    static const std::array<vertex_t, 4> quad = [] {
        std::array<vertex_t, 4> q{};
        // Each row is x, z, u, v. Corners 1 and 2 form the diagonal that both triangles of
        // quad_indices share.
        const float corners[4][4] = {{-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 1, 1}};
        for (size_t i = 0; i < 4; ++i) {
            q[i].x = corners[i][0];
            q[i].y = 0.0f;
            q[i].z = corners[i][1];
            q[i].diffuse = 0;
            q[i].u = corners[i][2];
            q[i].v = corners[i][3];
        }
        return q;
    }();
    return quad;
}

const char* implement_t::shadow_t::texture_name() { return MakePathA(17, "battle\\shadow"); }

std::shared_ptr<core::ROUND_SHADOW::shadow_t> implement_t::shadow_t::live_batch() { return remembered_batch().lock(); }

implement_t::shadow_t::shadow_t(figure_scene_t* scene, const float* given_offset,
                                std::vector<std::unique_ptr<locater_t>> points, float percent, float side)
    : batch(shared_batch(scene)), anchors(std::move(points)), opacity(percent), size(side), vertices(unit_quad()) {
    // update writes this scratch array by index, so its length has to match the anchors.
    if (anchors.size() >= 3) anchor_positions.resize(anchors.size());
    if (given_offset) offset = D3DXVECTOR3(given_offset[0], given_offset[1], given_offset[2]);
    offset_set = offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f;
    D3DXMatrixIdentity(&matrix);
}

void implement_t::shadow_t::set_alpha(int a) {
    alpha_in = a;
    // With a = 255 and factor 1.5, v is 382, which gives 2 layers of 191 each. A v of exactly 255
    // already gives 2 layers, of 127 each.
    const int v = std::max(0, static_cast<int>(static_cast<float>(a) * factor));
    layers = v / 255 + 1;
    const D3DCOLOR next = (static_cast<uint32_t>(v / layers) << 24) | 0x00FFFFFFu;
    // The layer count is stored before this return because it can change while the colour does
    // not.
    if (next == colour) return;
    colour = next;
    for (vertex_t& vertex : vertices) vertex.diffuse = colour;
}

void implement_t::shadow_t::update(const float at[3], float figure_scale) {
    D3DXVECTOR3 c(at[0], at[1], at[2]);
    // One anchor replaces the whole position, two replace only x and z with their midpoint. With
    // three or more, a failed sphere computation leaves the given position in use.
    if (anchors.size() == 1) {
        c = *anchors[0]->position();
    } else if (anchors.size() == 2) {
        const D3DXVECTOR3 a = *anchors[0]->position();
        const D3DXVECTOR3 b = *anchors[1]->position();
        c.x = (a.x + b.x) * 0.5f;
        c.z = (a.z + b.z) * 0.5f;
    } else if (anchors.size() >= 3) {
        for (size_t i = 0; i < anchors.size(); ++i) anchor_positions[i] = *anchors[i]->position();
        D3DXVECTOR3 sphere_centre;
        float radius = 0.0f;
        if (SUCCEEDED(D3DXComputeBoundingSphere(anchor_positions.data(), static_cast<DWORD>(anchor_positions.size()),
                                                sizeof(D3DXVECTOR3), &sphere_centre, &radius)))
            c = sphere_centre;
    }
    if (offset_set) {
        c.x += offset.x;
        c.z += offset.z;
    }
    bool changed = false;
    if (c.x != centre.x || c.y != centre.y || c.z != centre.z) {
        centre = c;
        changed = true;
    }
    if (figure_scale != last_scale) {
        last_scale = figure_scale;
        // The factor must be ready before set_alpha reads it. A scale times size of 8 has cube
        // root 2, capped to 1.5; at opacity 50 the factor is 0.75.
        factor = std::min(std::cbrt(figure_scale * size), 1.5f) * opacity / 100.0f;
        set_alpha(alpha_in);
        changed = true;
    }
    if (changed) {
        const float s = figure_scale * size;
        D3DXMATRIX scaling, translation;
        D3DXMatrixScaling(&scaling, s, 0.0f, s);
        D3DXMatrixTranslation(&translation, centre.x, 0.2f, centre.z);
        D3DXMatrixMultiply(&matrix, &scaling, &translation);
        const auto& quad = unit_quad();
        // The transform below works in place, so positions restart from the unit quad; otherwise
        // each change would be applied on top of the last.
        for (size_t i = 0; i < 4; ++i) {
            vertices[i].x = quad[i].x;
            vertices[i].y = quad[i].y;
            vertices[i].z = quad[i].z;
        }
        auto* first = reinterpret_cast<D3DXVECTOR3*>(&vertices[0].x);
        D3DXVec3TransformCoordArray(first, sizeof(vertex_t), first, sizeof(vertex_t), &matrix, 4);
        if (offset_set)
            for (vertex_t& vertex : vertices) vertex.y += offset.y;
    }
    // The stamp keeps a second update in the same generation from appending again. The layers
    // share four vertices and repeat only the indices: with base 8, each layer adds 8, 10, 9, 11,
    // 9, 10.
    if ((colour >> 24) > 8 && batch && stamp != batch->generation) {
        stamp = batch->generation;
        const size_t base = batch->vertices.size();
        for (int layer = 0; layer < layers; ++layer)
            for (const uint16_t index : quad_indices) batch->indices.push_back(static_cast<uint16_t>(base + index));
        batch->vertices.insert(batch->vertices.end(), vertices.begin(), vertices.end());
    }
}

// The figure's side: the anchors come from its record's point names.
void implement_t::set_shadow(const float* shadow_offset, float shadow_size, float opacity) {
    // Written as a negation so that a NaN size also removes the shadow.
    if (!(shadow_size > 0.0f) || !scene) {
        shadow.reset();
        return;
    }
    std::vector<std::unique_ptr<locater_t>> anchors;
    for (const int32_t index : figure->shadow_anchors) {
        // The cast turns a negative index into a huge one, so one comparison rejects both ends.
        if (static_cast<uint32_t>(index) >= figure->locater_names.size()) continue;
        if (std::unique_ptr<locater_t> point = get_locater(figure->locater_names[static_cast<size_t>(index)]))
            anchors.push_back(std::move(point));
    }
    // The new shadow is built before the old one is released, so a batch held only by the old one
    // survives the replacement.
    shadow = std::make_shared<shadow_t>(scene, shadow_offset, std::move(anchors), opacity, shadow_size);
}

}  // namespace dunvel::puppet
