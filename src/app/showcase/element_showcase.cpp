/*
 * Turns a key into a small group of effects. The key picks a table of rows, and each row is made
 * into an effect record and played by its catalogue number. Keys without a table do nothing and
 * return false, so the caller can offer them elsewhere.
 */
#include "app/showcase/element_showcase.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "engine/log.h"

#include <initializer_list>

namespace dunvel::startup {
namespace element_showcase_detail {

struct play_t {
    int32_t number;
    float x, y, value, value2;
};

// Row {116, -5, 2, 0, 8} becomes effect 116 at (-5, 2, 0), aimed at (-5, 2, 12), with value 0 and
// value2 8.
void play(std::initializer_list<play_t> plays) {
    for (const play_t& p : plays) {
        // A new record for each row keeps one row's values from reaching the next.
        EffectParam record;
        record.number = p.number;
        record.position = D3DXVECTOR3(p.x, p.y, 0.0f);
        record.target = D3DXVECTOR3(p.x, p.y, 12.0f);
        record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
        record.rotation.x = 1.0f;
        record.value = EffectValue::FromFloat(p.value);
        record.value2 = EffectValue::FromFloat(p.value2);
        // A null result is passed over, and the flag is tested first so that an effect already
        // registered is not registered again.
        if (CEffect* made = play_effect_by_number(record); made && !(made->flags & CEffect::flag_registered))
            made->Register(1);  // the table ends it
    }
}

}  // namespace element_showcase_detail

bool PlayElementShowcaseKey(uint32_t vk) {
    using element_showcase_detail::play;
    // Virtual key codes of letters equal their capital ASCII codes, so the cases can be written as
    // characters.
    switch (vk) {
        case 'W':
            DebugPrintA("Element showcase: a tornado, a drifting tornado and a wind sonic");
            play({{59, -4.0f, -3.0f, 0.0f, 0.0f}, {341, 0.0f, -3.0f, 0.0f, 0.0f}, {58, 4.0f, 0.0f, 0.0f, 0.0f}});
            return true;
        case 'D':
            DebugPrintA("Element showcase: a fire shot, a fire ball, a breath and a burst");
            play({{116, -5.0f, 2.0f, 0.0f, 8.0f},
                  {110, -2.0f, 4.0f, -0.5f, 0.0f},
                  {462, 0.0f, 0.0f, 0.4f, 0.0f},
                  {121, 4.0f, 4.0f, 0.5f, 0.0f}});
            return true;
        case 'I':
            DebugPrintA("Element showcase: ice needles and the special ice");
            play({{99, -4.0f, -2.0f, 3.0f, 0.0f}, {149, 3.0f, -2.0f, 0.0f, 0.0f}});
            return true;
        case 'L':
            DebugPrintA("Element showcase: a glaciation, an ice row, an ice cluster and falling ice");
            play({{49, 0.0f, -2.0f, 0.0f, 0.0f},
                  {536, -4.0f, -2.0f, 0.0f, 0.0f},
                  {337, 4.0f, -2.0f, 0.0f, 0.0f},
                  {664, 0.0f, -2.0f, 0.0f, 0.0f}});
            return true;
        default: return false;
    }
}

}  // namespace dunvel::startup
