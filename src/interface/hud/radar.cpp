/*
 * Draws the floor map and lays coloured quads over it for visible actor markers and running pings.
 * advance() only moves the clocks and ping ages; draw() draws the map, collects the actors again
 * when the owner's revision has changed, rebuilds the vertex and index lists and submits them in
 * one call. The two share the ping clock, which advance() fills and draw() empties when a new
 * round of pings is due. A marker's kind picks its style and also its ping counter.
 */
#include "interface/hud/radar.h"

#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "data/bt_config.h"
#include "engine/graphic_services.h"
#include "engine/render_state.h"
#include "engine/string.h"
#include "interface/actors/actor.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/drawers.h"
#include "interface/implement.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace {

// Indexed by marker kind, in the order colour, size, ping count, shape, blinking. Colour 0 makes
// draw() skip the actor. The length of 14 is repeated in radar_style() and ping_counters, so the
// three must change together.
constexpr radar_style_t styles[14] = {
    {0x00000000u, 0.0f, 0, 0, false},          {0xFF00FF00u, 1.25f, 4, 1, false},
    {0xFFFFC000u, 0.75f, 0, 2, false},         {0xFF00FF00u, 0.75f, 0, 2, false},
    {0xFF00FF00u, 0.75f, 0, 3, false},         {0x60FF8000u, 0.75f, 0, 1, false},
    {0xFFFF8000u, 0.75f, 0, 1, false},         {0xFFFF0000u, 0.75f, 0, 1, false},
    {0xFFFF0000u, 0.75f, radar_t::unlimited, 1, false}, {0xFFFF0000u, 0.75f, 0, 1, false},
    {0xFFFF0000u, 2.0f, 0, 1, false},          {0xFFFF0000u, 3.0f, 0, 1, false},
    {0xFFFFFFFFu, 0.75f, 0, 1, false},         {0xFFFFFFFFu, 1.25f, 4, 1, true},
};

// Texture corners of the four quarters of the radar image, top-left,
// top-right, bottom-left, bottom-right.
struct shape_uv_t {
    float u0, v0, u1, v1;
};
constexpr shape_uv_t shapes[4] = {
    {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};

// The screen area: the 1280 x 720 design screen scaled to fit the back
// buffer and centred in it, as the radar map places itself.
struct display_t {
    double scale, left, top, right, bottom;
};
// A zero back buffer size falls back to the design size. For 1600 x 1200 the scale is min(1.25,
// 1.67) = 1.25 and top is (1200 - 900) / 2 = 150.
display_t display_area() {
    const auto& device = graphic_services::d3d();
    const double bw = device.back_buffer_width ? device.back_buffer_width : 1280.0;
    const double bh = device.back_buffer_height ? device.back_buffer_height : 720.0;
    const double s = std::min(bw / 1280.0, bh / 720.0);
    const double l = (bw - 1280.0 * s) / 2.0, t = (bh - 720.0 * s) / 2.0;
    return {s, l, t, l + 1280.0 * s, t + 720.0 * s};
}

// The map belongs to the floor, so the pointer is fetched for each use and not kept. It is null
// while any link to the floor is absent.
ROGUE::CRogueMap* radar_map(implement_t* owner) {
    if (!owner || !owner->second || !owner->second->map) return nullptr;
    return &owner->second->map->generator();
}

}  // namespace

// The result points into a constant table, so a ping can hold it for its whole life.
const radar_style_t* radar_style(int32_t kind) noexcept {
    return kind >= 0 && kind < 14 ? &styles[kind] : nullptr;
}

radar_t::radar_t(implement_t* owner)
    : draw::node_t(priority_id, 1.0f),
      advancer::node_t(0),
      owner(owner),
      corner_scale(static_cast<float>(btConfig::get_double(73, 5.0))),
      large_cap(static_cast<float>(btConfig::get_double(75, 8.0))),
      large_fill(static_cast<float>(btConfig::get_double(74, 0.75))) {}

// Type 1 leaves scale as it was, since draw() returns before using it.
void radar_t::set_type(int32_t requested) {
    const int32_t next = requested == 0 ? 2 : requested;
    if (next == type) return;
    const int32_t previous = type;
    type = next;
    if (type == 2) {
        scale = corner_scale;
    } else if (type == 3) {
        const float w = static_cast<float>(stratum::floor_width);
        const float h = static_cast<float>(stratum::floor_height);
        // The smallest of the two screen fits and the cap wins, in design pixels for each cell. A
        // floor of 120 x 90 cells with fill 0.75 and cap 8 has fits of 8 and 6, so the scale is 6.
        const float fit = std::min({1280.0f / w * large_fill, 720.0f / h * large_fill, large_cap});
        scale = round_half_even(fit);
    }
    if (previous == 1)
        if (ROGUE::CRogueMap* map = radar_map(owner)) map->RedrawOpenMap();
}

// While steps are not running the clocks stand still, so pings and blinking freeze where they are.
void radar_t::advance(const advance_info& info) {
    if (hidden || !info.running) return;
    ping_clock += info.dt;
    for (radar_ping_t& ping : pings) ping.age += info.dt;
    blink_clock += info.dt;
}

// An actor that is gone counts as kind -1 and sorts to the front.
bool radar_t::by_kind(const std::weak_ptr<actor_t>& a, const std::weak_ptr<actor_t>& b) {
    const auto la = a.lock(), lb = b.lock();
    const int32_t ka = la ? la->marker.kind : -1, kb = lb ? lb->marker.kind : -1;
    return ka < kb;
}

// The references are weak, so the list keeps no actor alive. Later entries are drawn over earlier
// ones, which puts higher kinds on top; the stable sort keeps the owner's order within a kind.
void radar_t::collect_actors() {
    actors.clear();
    if (!owner) return;
    actors.reserve(owner->actors.size());
    for (const auto& [unit, actor] : owner->actors) actors.push_back(actor);
    std::stable_sort(actors.begin(), actors.end(), by_kind);
}

void radar_t::add_vertex(float x, float y, D3DCOLOR colour, float u, float v) {
    vertices.push_back({x, y, 0.0f, 1.0f, colour, u, v});
}

void radar_t::draw(const draw::draw_context&) {
    if (hidden || type == 1) return;
    const display_t area = display_area();
    const bool centred = type == 3;
    if (ROGUE::CRogueMap* map = radar_map(owner)) map->DrawRadar(scale, centred ? 1 : 0);
    // Placed as the map places itself, so the blips land on its cells even
    // where the map has no texture to draw.
    const auto cell = static_cast<float>(static_cast<double>(scale) * area.scale);
    const float w = static_cast<float>(stratum::floor_width) * cell;
    const float h = static_cast<float>(stratum::floor_height) * cell;
    // Divides the free space to the left of and above the map: 1 leaves all of it there and pushes
    // the map into the bottom-right corner, 2 centres it. A map 300 wide in an area 1280 wide
    // starts at 980 or at 490.
    const double k = centred ? 2.0 : 1.0;
    const auto ox = static_cast<float>((area.right - area.left - w) / k + area.left);
    const auto oy = static_cast<float>((area.bottom - area.top - h) / k + area.top);

    // Later frames reuse the sorted list until the revision changes.
    if (owner && owner->actor_map_revision != actors_seen) {
        actors_seen = owner->actor_map_revision;
        collect_actors();
    }
    // The clock starts at 10, so the first draw ticks at once. It is set to zero rather than
    // lowered by one, so a long gap gives a single tick.
    const bool tick = ping_clock >= 1.0;
    if (tick) ping_clock = 0.0;
    vertices.clear();
    indices.clear();

    const auto quad = [&](float x0, float y0, float x1, float y1, D3DCOLOR colour, int32_t shape) {
        const auto n = static_cast<uint16_t>(vertices.size());
        const shape_uv_t& s = shapes[shape];
        add_vertex(x0, y0, colour, s.u0, s.v0);
        add_vertex(x1, y0, colour, s.u1, s.v0);
        add_vertex(x0, y1, colour, s.u0, s.v1);
        add_vertex(x1, y1, colour, s.u1, s.v1);
        // The two triangles wind in opposite directions, so culling has to be off for the draw
        // call below.
        for (const uint16_t i : {n, uint16_t(n + 1), uint16_t(n + 3), n, uint16_t(n + 2), uint16_t(n + 3)})
            indices.push_back(i);
    };
    const auto centre = [&](const D3DXVECTOR3& p, float& cx, float& cy) {
        // Half a cell is added to reach the middle of the cell.
        cx = (stratum::world_x_to_grid(p.x) + 0.5f) * cell + ox;
        cy = (stratum::world_z_to_grid(p.z) + 0.5f) * cell + oy;
    };

    for (const std::weak_ptr<actor_t>& entry : actors) {
        const auto actor = entry.lock();
        if (!actor || !actor->marker.visible) continue;
        std::vector<std::weak_ptr<const void>>& watched = actor->marker.watched;
        while (!watched.empty() && watched.back().expired()) watched.pop_back();
        // One live entry is enough to hide the blip; after the trimming, a list with entries ends
        // in a live one.
        if (!watched.empty()) continue;
        const radar_style_t* style = radar_style(actor->marker.kind);
        if (!style || style->colour == 0) continue;
        const actor_t::shown_t shown = actor->shown_position();
        if (!shown.valid || !shown.at) continue;
        D3DCOLOR colour = style->colour;
        if (style->blinks) {
            // The alpha follows |cos(3t)|, from full to zero and back in about 1.05 seconds.
            const auto alpha = static_cast<int32_t>(static_cast<double>(colour >> 24) *
                                                    std::fabs(std::cos(3.0 * blink_clock)));
            colour = (colour & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(std::clamp(alpha, 0, 255)) << 24);
        }
        // With size 1.25 and a cell of 5 pixels this is 4.53, rounded to 5, so the blip is 10
        // pixels wide.
        const float half = round_half_even(style->size * 0.725f * cell);
        float cx = 0.0f, cy = 0.0f;
        centre(*shown.at, cx, cy);
        quad(cx - half, cy - half, cx + half, cy + half, colour, style->shape);
        // A kind that has a style lies in 0..13, so it can index the counters.
        const auto kind = static_cast<size_t>(actor->marker.kind);
        // The count belongs to the kind and not to the actor: two actors of kind 1 use up its 4
        // pings in two ticks. Unlimited kinds are not counted and so do not run out.
        if (tick && style->ping_count != 0 && ping_counters[kind] < style->ping_count) {
            if (style->ping_count != unlimited) ++ping_counters[kind];
            pings.push_back({actor, 0.0, *shown.at, style});
        }
    }

    for (auto it = pings.begin(); it != pings.end();) {
        if (it->age >= 1.0) {
            it = pings.erase(it);
            continue;
        }
        if (const auto actor = it->actor.lock()) {
            const actor_t::shown_t shown = actor->shown_position();
            if (shown.valid && shown.at) it->position = *shown.at;
        }
        const radar_style_t& style = *it->style;
        // Age is below 1 here, so alpha falls from 192 towards 32 and needs no clamp. At age 0.5
        // it is 152 and the size is 2.8 times the style's.
        const auto alpha = static_cast<int32_t>(192.0 - it->age * it->age * 160.0);
        const D3DCOLOR colour = (static_cast<D3DCOLOR>(alpha) << 24) | (style.colour & 0x00FFFFFFu);
        const float size = (1.1f + 3.4f * static_cast<float>(it->age)) * style.size;
        const float half = size * 0.5f * cell;
        float cx = 0.0f, cy = 0.0f;
        centre(it->position, cx, cy);
        // Near edges round down in both maps; the far edges round up on the centred map and down
        // in the corner.
        const auto far_edge = [centred](float v) { return centred ? std::ceil(v) : std::floor(v); };
        quad(std::floor(cx - half) - 0.5f, std::floor(cy - half) - 0.5f, far_edge(cx + half) - 0.5f,
             far_edge(cy + half) - 0.5f, colour, 0);
        ++it;
    }

    if (indices.empty()) return;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    if (!texture) texture = make_picture_texture("battle\\radar");
    graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    graphic::sampler_filter_guard filter(D3DTEXF_LINEAR);
    graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, 0);
    graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, 1);
    graphic::render_state_guard cull(D3DRS_CULLMODE, D3DCULL_NONE);
    graphic::sampler_state_guard mip(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    graphic::sampler_state_guard address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    graphic::sampler_state_guard address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    graphic::texture_guard bound(0, texture.get());
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                   static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                   vertices.data(), sizeof(radar_vertex_t));
}

// The radar is both an advancer and a draw node, so it goes into both lists. Without a core it is
// made but joins neither.
void set_radar_type(cockpit_t& cockpit, int32_t type, bool hide) {
    if (!cockpit.radar) {
        cockpit.radar = std::make_shared<radar_t>(cockpit.implement);
        if (cockpit.core) {
            cockpit.core->advancers().push(std::static_pointer_cast<advancer::node_t>(cockpit.radar));
            cockpit.core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(cockpit.radar));
        }
    }
    cockpit.radar->set_type(type);
    // hide only sets the flag: passing false later does not clear it.
    if (hide) cockpit.radar->hidden = 1;
}

}  // namespace dunvel::Interface
