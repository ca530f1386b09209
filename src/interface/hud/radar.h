// The battle screen's radar: the floor's radar map with a blip for every
// actor whose marker is shown, and short expanding pings that announce some
// marker kinds.
//
// Types: 1 off, 2 the small map in the bottom-right corner of the screen
// area, 3 the large map centred on it; 0 asks for 2. The cockpit holds the
// only radar and makes it on the first type request. Once hidden (the floor
// is cleared) it neither advances nor draws again, whatever type is set.
//
// Blips, by the actor's marker kind (a kind outside 0..13 gets none):
//
// | kind | colour     | size | pings (per kind, until reset) | shape | blinks |
// |------|------------|------|-------------------------------|-------|--------|
// | 0    | none       |      |                               |       |        |
// | 1    | 0xFF00FF00 | 1.25 | 4                             | 1     |        |
// | 2    | 0xFFFFC000 | 0.75 | 0                             | 2     |        |
// | 3    | 0xFF00FF00 | 0.75 | 0                             | 2     |        |
// | 4    | 0xFF00FF00 | 0.75 | 0                             | 3     |        |
// | 5    | 0x60FF8000 | 0.75 | 0                             | 1     |        |
// | 6    | 0xFFFF8000 | 0.75 | 0                             | 1     |        |
// | 7, 9 | 0xFFFF0000 | 0.75 | 0                             | 1     |        |
// | 8    | 0xFFFF0000 | 0.75 | every second                  | 1     |        |
// | 10   | 0xFFFF0000 | 2.0  | 0                             | 1     |        |
// | 11   | 0xFFFF0000 | 3.0  | 0                             | 1     |        |
// | 12   | 0xFFFFFFFF | 0.75 | 0                             | 1     |        |
// | 13   | 0xFFFFFFFF | 1.25 | 4                             | 1     | yes    |
//
// A ping grows from 1.1 to 4.5 times its style's size and fades over one
// second; it follows its actor while the actor lives and stays where it was
// last seen afterwards.
//
// Main thread only: advanced in the core's sub-steps, drawn in its draw walk.
#pragma once

#include "engine/graphic.h"
#include "engine/node.h"
#include "platform/d3d9.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace dunvel::Interface {

class cockpit_t;
class implement_t;
class actor_t;

struct radar_style_t {
    D3DCOLOR colour = 0;
    float size = 0.0f;
    int32_t ping_count = 0;  // 0x7FFFFFFF: without limit
    int32_t shape = 0;       // 0 the ping ring, 1..3 the blip shapes
    bool blinks = false;
};

// The style of a marker kind; kinds outside the table have none.
[[nodiscard]] const radar_style_t* radar_style(int32_t kind) noexcept;

struct radar_ping_t {
    std::weak_ptr<actor_t> actor;
    double age = 0.0;
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    const radar_style_t* style = nullptr;
};

struct radar_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(radar_vertex_t) == 28);

class radar_t final : public draw::node_t, public advancer::node_t {
public:
    static constexpr draw::priority_id priority_id = 0x7fff8009;
    static constexpr int32_t unlimited = 0x7fffffff;

    explicit radar_t(implement_t* owner);

    // Type 0 means 2; the current type again changes nothing. Leaving type 1
    // redraws the radar map's cells.
    void set_type(int32_t type);
    void advance(const advance_info& info) override;
    void draw(const draw::draw_context& context) override;

    // The owner's actors, ordered by marker kind.
    void collect_actors();
    static bool by_kind(const std::weak_ptr<actor_t>& a, const std::weak_ptr<actor_t>& b);
    void add_vertex(float x, float y, D3DCOLOR colour, float u, float v);

    implement_t* owner;
    uint8_t hidden = 0;
    int32_t type = 1;
    float scale = 0.0f;
    double ping_clock = 10.0;
    double blink_clock = 0.0;
    float corner_scale;
    float large_cap;
    float large_fill;
    std::array<int32_t, 14> ping_counters{};
    std::shared_ptr<graphic::file_texture_t> texture;
    uint32_t actors_seen = 0xffffffffu;
    std::vector<std::weak_ptr<actor_t>> actors;
    std::deque<radar_ping_t> pings;
    std::vector<radar_vertex_t> vertices;
    std::vector<uint16_t> indices;
};

// The cockpit's radar, made on first use (into the core's advancer and draw
// lists), set to `type`; `hide` then hides it for good.
void set_radar_type(cockpit_t& cockpit, int32_t type, bool hide);

}  // namespace dunvel::Interface
