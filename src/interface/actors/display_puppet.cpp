/*
 * Builds a sprite figure for a race and hands it to the engine core to be drawn. The race's record
 * is looked up, only kind 'S' goes on, and the constructor loads the sprite, starts an animation
 * and places it. The result then enters the core's draw list, and the advancer list too if the
 * race floats. The sprite pointer is the state everything depends on: while it is empty, drawing,
 * advancing and alpha changes do nothing.
 */
#include "interface/actors/display_puppet.h"

#include "device/sprite.h"
#include "engine/pre_shared.h"
#include "interface/hud/hud_panels.h"
#include "interface/implement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dunvel::Interface {

namespace display_puppet {

namespace {

// Clamped before the cast, because converting a double outside the range of uint32_t is undefined.
// 254.7 gives 254 and 300 gives 255.
uint32_t alpha_byte(double value) { return static_cast<uint32_t>(std::clamp(std::trunc(value), 0.0, 255.0)); }

void put_alpha(ISprite& sprite, uint32_t byte) { sprite.colour = (sprite.colour & 0x00FFFFFFu) | (byte << 24); }

}  // namespace

sprite_t::sprite_t(core::core_t*, actorinf_t record, D3DXVECTOR2 position, float scale, draw::priority_id priority,
                   double alpha)
    : draw::node_t(priority, 0.0f), advancer::node_t(0), base_position(position) {
    char path[260];
    // A missing record falls back to number 0; the number is padded to three digits, so 7 becomes
    // "ch007".
    std::snprintf(path, sizeof path, "unit\\ch%03d", record ? record.figure_number() : 0);
    sprite.reset(ISprite::Create(path, 1));
    if (!sprite) return;
    constexpr DWORD looping = ISprite::flag_playing | ISprite::flag_loop;
    for (const char* name : {"STAND_1", "RUN_1", "BASIC_1"})
        if (sprite->SetAnimation(name, looping)) break;
    sprite->x = position.x;
    sprite->y = position.y;
    sprite->z = 0.0f;
    sprite->scale_x = sprite->scale_y = scale;
    // Mode 2: the scaled figure is sampled linearly.
    sprite->filter = D3DTEXF_LINEAR;
    // Truncated here, rounded by set_alpha: a puppet made at 0.999 shows 254.
    put_alpha(*sprite, alpha_byte(alpha * 255.0));
}

sprite_t::~sprite_t() = default;

void sprite_t::draw(const draw::draw_context&) { draw(); }

void sprite_t::advance(const advance_info& info) {
    if (!sprite || !info.running) return;
    phase += 2.0 * info.dt;
    sprite->x = base_position.x;
    // Computed from the base position each time, not added to the last one, so no drift builds up.
    sprite->y = base_position.y + static_cast<float>(std::cos(phase) * 5.0 * hud_display_scale());
}

void sprite_t::set_alpha(double alpha) {
    // Adding 0.5 rounds to nearest: 0.5 gives 128 here, but 127 in the constructor.
    if (sprite) put_alpha(*sprite, alpha_byte(alpha * 255.0 + 0.5));
}

void sprite_t::draw() {
    if (!sprite || (sprite->colour >> 24) == 0) return;
    sprite->play_flags |= ISprite::flag_shown;
    sprite->Draw(true);
    sprite->play_flags &= ~ISprite::flag_shown;
}

}  // namespace display_puppet

std::shared_ptr<display_puppet::sprite_t> make_puppet_shared(core::core_t* core, actorinf_t record,
                                                             D3DXVECTOR2 position, float scale,
                                                             draw::priority_id priority, double alpha) {
    auto made = pre_shared::make<display_puppet::sprite_t>(core, record, position, scale, priority, alpha);
    // The caller still gets a usable object here, just one that no core list knows.
    if (!made->sprite || !core) return made;
    core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(made));
    if (record.flags() & actorinf_t::flag_floating)
        core->advancers().push(std::static_pointer_cast<advancer::node_t>(made));
    return made;
}

std::shared_ptr<puppet_t> interface_t::load_puppet(core::core_t* core, gameid::RACE_ID race, D3DXVECTOR2 position,
                                                   float scale, draw::priority_id priority, double alpha) {
    const actorinf_t record = find_actorinf(race);
    if (!record || record.figure_kind() != 'S') return nullptr;
    return make_puppet_shared(core, record, position, scale, priority, alpha);
}

}  // namespace dunvel::Interface
