/*
 * Keeps one catalogued effect alive while its figure is visible. update does the work:
 * param.number is the pending effect, cleared once creation has been tried and restored from
 * saved_number when the figure fades, which lets it play again. A null effect with a number of 0
 * therefore means that nothing is tried until the next fade.
 */
#include "puppet/effect_body.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"

namespace dunvel::puppet {

effect_t::effect_t(int number, bool own_layer, int variant, float value, float value2)
    : saved_number(number), own_layer(own_layer) {
    param.number = number;
    param.variant = variant;
    param.value = EffectValue::FromFloat(value);
    param.value2 = EffectValue::FromFloat(value2);
}

effect_t::~effect_t() { release(); }

void effect_t::release() {
    if (!effect) return;
    // The effect leaves the table before it is deleted, so the table is not left with a freed
    // pointer.
    effect->Unregister();
    delete effect;
    effect = nullptr;
}

void effect_t::update(const render::prepare_info_t*, const float position[3], const float scale[2], uint32_t,
                      uint32_t, float, D3DCOLOR colour) {
    const uint32_t alpha = colour >> 24;
    if (alpha <= 16) {
        release();
        param.number = saved_number;
        return;
    }
    const D3DXVECTOR3 at(position[0], position[1], position[2]);
    if (effect) {
        // A NaN component differs, so a figure at a NaN place keeps telling.
        if (!(at.x == param.position.x && at.y == param.position.y && at.z == param.position.z)) {
            param.position = at;
            effect->SetPosition(&param.position.x);
        }
        if (!(scale[1] == param.scale.x)) {
            param.scale.x = scale[1];
            effect->SetParam1(scale[1]);
        }
        return;
    }
    if (param.number == 0) return;
    param.position = at;
    param.scale = D3DXVECTOR3(scale[1], scale[1], scale[1]);
    param.rotation = D3DXVECTOR3(facing, 0.0f, 0.0f);
    saved_number = param.number;
    // The layer flag is shared with other code, so it is changed only around the creation and then
    // put back.
    const bool saved_flag = InheritLayerFlag();
    SetInheritLayerFlag(!own_layer);
    effect = play_effect_by_number(param);
    SetInheritLayerFlag(saved_flag);
    param.number = 0;
    if (!effect) return;
    if (!(effect->flags & CEffect::flag_registered)) effect->Register(1);
    effect->flags |= CEffect::flag_keep;
    effect->SetPosition(&param.position.x);
    effect->SetParam1(param.scale.x);
}

}  // namespace dunvel::puppet
