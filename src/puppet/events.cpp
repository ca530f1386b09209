/*
 * Carries out the events of a figure: a sound, a callback, or smoke at one of its points. Each
 * fire method starts its action and keeps no handle to it. The smoke event finds the point, works
 * out a size and calls smoke_column or smoke_puff, which fill a record for the effect catalogue.
 */
#include "puppet/events.h"

#include "device/sound_buffer.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "puppet/implement.h"

namespace dunvel::puppet {

namespace {

constexpr D3DCOLOR smoke_colour = 0xa0f0f0f0u;

// Sets the inherit-layer flag for a scope and puts the old value back.
class inherit_layer_scope {
public:
    // The old flag is read in the initialiser, before the body overwrites it.
    explicit inherit_layer_scope(bool on) : saved_(InheritLayerFlag()) { SetInheritLayerFlag(on); }
    ~inherit_layer_scope() { SetInheritLayerFlag(saved_); }
    inherit_layer_scope(const inherit_layer_scope&) = delete;
    inherit_layer_scope& operator=(const inherit_layer_scope&) = delete;

private:
    bool saved_;
};

}  // namespace

void smoke_column(const float position[3], float size) {
    EffectParam record;
    // The column starts a quarter of its size higher: size 2 at y = 1 gives y = 1.5.
    record.position = D3DXVECTOR3(position[0], position[1] + 0.25f * size, position[2]);
    record.scale = D3DXVECTOR3(size, size, size);
    EffectCreatorArgs args;
    args.colours[0] = smoke_colour;
    args.values[0] = 0.0f;
    args.values[1] = 0.015f;
    args.values[2] = 1.0f;
    args.values[3] = 0.0f;
    if (CEffect* effect = CreateEffectBy(EffectCreator::CSmoke, record, args)) effect->elapsed = 0.4;
}

void smoke_puff(const float position[3], float size) {
    EffectParam record;
    record.position = D3DXVECTOR3(position[0], position[1], position[2]);
    record.scale = D3DXVECTOR3(size, size, size);
    static_cast<void>(CreateEffectBy(EffectCreator::SmokePuff, record));  // its effects run by themselves
}

void sound_t::fire(puppet_t*, implement_t&) {
    // The handle is let go at once: the sound plays to its end by itself.
    static_cast<void>(sound::play(name.c_str(), volume, 0.0f, nullptr));
}

void callback_t::fire(puppet_t* owner, implement_t& figure) {
    if (figure.event_callback && owner) figure.event_callback(owner, key, value);
}

void smoke_t::fire(puppet_t*, implement_t& figure) {
    const std::unique_ptr<locater_t> where = figure.locater(point);
    if (!where) return;
    // Lives until the end of the method, so the smoke below is created with the flag on.
    const inherit_layer_scope layer(true);
    // The three scales multiply: 2, 0.5 and 3 give 3.
    const float size = figure.scale * figure.scale_x * scale;
    const D3DXVECTOR3 p = *where->position();
    const float position[3] = {p.x, p.y, p.z};
    if (rising)
        smoke_column(position, size);
    else
        smoke_puff(position, size);
}

}  // namespace dunvel::puppet
