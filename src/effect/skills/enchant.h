// Buff and casting visuals: the enchant aura and its sparks, the enchant
// flash and charge, the aria (casting circle) and the combo flash.
//
//   CEffectEnchant   an endless aura kept by its holder (never in the
//                    table): a spark every 0.05 s; a colour whose RGB is 0
//                    takes the next of seven palette colours, the palette
//                    index shared by every aura
//   CAria            circles every 0.2 s between 0.3 s and 0.1 s before its
//                    end, rays every 0.03 s in colours A, B and F; its
//                    holder moves it (SetPosition), scales it (SetParam1),
//                    dims it (SetParam3, 0 .. 255) and switches its circles
//                    (SetParam2: 0 off)
//   CCombo           a ground glow (always opaque), streaks every 0.02 s,
//                    four cones every 0.1 s and three pulses every 0.07 s,
//                    each on its own clock; ends in the update making the
//                    fourth cone
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// sqrt(t / 0.15) below 0.15, 1 below 0.6, then 1 - (t - 0.6) / 0.4.
float EaseFlashEnvelope(double t);

// The shared palette index of the enchant sparks (0 .. 6).
int& EnchantPaletteIndex();
D3DCOLOR EnchantPaletteColour(int index);

void SpawnEnchantSpark(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float size);
void SpawnEnchantFlash(const D3DXVECTOR3& position, D3DCOLOR colour, float size);
// Variants 1 to 6 pick a colour; any other white.
D3DCOLOR EnchantChargeColour(int32_t variant);
void SpawnEnchantCharge(const D3DXVECTOR3& position, int32_t variant);

class CEffectEnchant : public CSkillEffect {
public:
    CEffectEnchant(const D3DXVECTOR3& position, D3DCOLOR colour, float size);
    void SetPosition(const float* xyz) override;
    bool Update(double dt) override;

    D3DXVECTOR3 position;
    float size;
    D3DCOLOR colour;
};

class CAria : public CSkillEffect {
public:
    CAria(const D3DXVECTOR3& position, int32_t ignored, D3DCOLOR a, D3DCOLOR b, D3DCOLOR f, double duration,
          float size);
    void SetPosition(const float* xyz) override;
    void SetParam1(float value) override { SetScale(value); }
    void SetParam2(uint32_t value) override { circles = value != 0; }
    void SetParam3(uint32_t value) override { SetAlpha(static_cast<int32_t>(value)); }
    void SetScale(float value) { scale = value; }
    void SetAlpha(int32_t value) { alpha = value; }
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 position;  // the constructor's with z lowered by 1
    float ring_size;       // 0.75 × the size
    float scale = 1.0f;
    D3DCOLOR colour_a, colour_b, colour_f;
    int32_t alpha = 255;
    bool circles = true;

private:
    void Ray(D3DCOLOR colour, float length, float width);
};

// The colours (A, B, F) of an aria variant: 1 to 7, any other white.
void AriaColours(int32_t variant, D3DCOLOR* a, D3DCOLOR* b, D3DCOLOR* f);
CAria* CreateAria(const D3DXVECTOR3& position, int32_t variant, float size, double duration);
// Variant = int(value), size = scale.x, duration = value2 (1.2 for 0).
CAria* CreateAriaFromParam(const EffectParam& record);

// A flat "circle_18" widening from start to end size; the quad or null.
CPrimitive* SpawnFlatCircle(const D3DXVECTOR3& position, double life, float start_size, float end_size,
                            D3DCOLOR colour, int32_t pass);

class CCombo : public CSkillEffect {
public:
    CCombo(const D3DXVECTOR3& position, D3DCOLOR colour_a, D3DCOLOR colour_b, int32_t sound, int32_t pass,
           float size);
    bool Update(double dt) override;

    double unit = 0.35;
    D3DXVECTOR3 centre;
    float size;
    D3DCOLOR colour_a, colour_b;
    int32_t piece_pass;
    int32_t cones = 0;
    int32_t pulses = 0;
    bool sound;
    bool started = false;

private:
    void Streak();
    void Cone();
    void Pulse();
};

}  // namespace efEffect
