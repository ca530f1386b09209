/*
 * Makes callbacks that start a battle effect at a place worked out beforehand. The makers work in
 * two stages: at once they compute a world point from cells and a unit's height, and later the
 * returned callback starts the effect there. Points and records are captured by value, so later
 * changes to the unit do not reach them. The starts go through cb_on_battle_layer and hand their
 * result to drop_unkept_effect.
 */
#include "interface/effects/effect_callbacks.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "engine/core_services.h"
#include "interface/effects/effect_player.h"
#include "interface/implement.h"

#include <cmath>
#include <limits>

namespace dunvel::Interface {

namespace {

// Runs `play` with the inherit-layer flag set, then puts the flag back.
template <class F> void cb_on_battle_layer(F&& play) {
    // Putting back the saved value instead of false keeps the flag right when one play runs inside
    // another.
    const bool saved = InheritLayerFlag();
    SetInheritLayerFlag(true);
    play();
    SetInheritLayerFlag(saved);
}

// The rectangle's centre raised by the unit's figure height plus `extra`.
D3DXVECTOR3 cb_over_unit(implement_t* implement, const h_rect_t<int>& cells, uint32_t unit, float extra) {
    D3DXVECTOR3 p = stratum::point_to_world(h_rect_center(cells));
    p.y = 0.0f;
    // `extra` is handed to actor_extent, so when the height is NaN neither part is added and the
    // point stays at y = 0.
    const float height = implement->actor_extent(unit, extra).height;
    if (!std::isnan(height)) p.y += height;
    return p;
}

}  // namespace

EffectParam popup_record(const D3DXVECTOR3& at, double amount, bool zero_flag) {
    EffectParam record;
    // NaN fails both comparisons and is treated like 0 here. An amount of -12.7 gives number 701
    // and a value of 12.
    record.number = amount < 0.0 ? 701 : amount > 0.0 ? 700 : zero_flag ? 701 : 700;
    record.start = 0.0;
    record.position = at;
    record.scale.x = 1.0f;
    const int32_t truncated = effect_int(amount);
    // The lowest integer has no positive counterpart: it saturates too.
    record.value = EffectValue::FromInt(truncated >= 0                                    ? truncated
                                        : truncated == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                                                           : -truncated);
    return record;
}

std::shared_ptr<callback_t> interface_t::levelup_effect(const h_rect_t<int>& cells, uint32_t unit,
                                                        bool sound) const {
    const D3DXVECTOR3 p = cb_over_unit(implement_raw, cells, unit, 0.0f);
    return callback_with([p, sound] {
        cb_on_battle_layer([&] {
            drop_unkept_effect(play_effect_at(697, p));
            if (sound) core_services::sound().play("se076", 1.0f);
        });
    });
}

std::shared_ptr<callback_t> interface_t::hp_popup(const h_rect_t<int>& cells, uint32_t unit, double amount,
                                                  bool zero_flag) const {
    const D3DXVECTOR3 p = cb_over_unit(implement_raw, cells, unit, 0.0f);
    // The record is built now, so the amount is fixed together with the place.
    return callback_with([record = popup_record(p, amount, zero_flag)] {
        cb_on_battle_layer([&] { drop_unkept_effect(play_effect_by_number(record)); });
    });
}

std::shared_ptr<callback_t> interface_t::pair_popup(const h_rect_t<int>& cells, const h_rect_t<int>& second,
                                                    uint32_t unit, double amount, bool zero_flag) const {
    // Only the ground point is a midpoint; the height is that of `unit` alone, and it replaces the
    // y of the converted point.
    D3DXVECTOR3 p = stratum::point_to_world(stratum::rects_midpoint(cells, second));
    const float height = implement_raw->actor_extent(unit, 0.0f).height;
    p.y = std::isnan(height) ? 0.0f : height;
    return callback_with([record = popup_record(p, amount, zero_flag)] {
        cb_on_battle_layer([&] { drop_unkept_effect(play_effect_by_number(record)); });
    });
}

std::shared_ptr<callback_t> interface_t::subject_effect_place(const h_rect_t<int>& cells, uint32_t unit,
                                                              float extra_height) const {
    const D3DXVECTOR3 p = cb_over_unit(implement_raw, cells, unit, extra_height);
    return callback_with([p] { cb_on_battle_layer([&] { drop_unkept_effect(play_effect_at(696, p)); }); });
}

}  // namespace dunvel::Interface
