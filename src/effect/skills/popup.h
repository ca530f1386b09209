// The short texts that pop up over a unit in battle: the miss and level-up
// word pictures, and numbers (damage, healing and other values) drawn digit
// by digit from the "bt_number" sheet (320 × 192, cells 32 × 40, digit d in
// column d, one row per number kind).
//
// A popup is one-shot: its first Update makes its billboards (pass 8, no
// depth test) and ends; they rise, grow or shrink and fade on their own.
// Words jump and leave echoes; numbers rise, or with the big flag slam in
// from three times their size. Popups keep their screen size when the camera
// is further than 40 away.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include <cstdint>

namespace efEffect {

class CPopup : public CSkillEffect {
public:
    enum : int32_t { kind_miss = 10, kind_level_up = 11 };
    static constexpr int kMaxDigits = 10;

    // A word popup (kind_miss or kind_level_up).
    CPopup(const D3DXVECTOR3& position, int32_t kind);
    // A number popup in digit row `kind` (0 to 4); kinds 5 to 9 show nothing.
    // The magnitude of any int fits the ten digits.
    CPopup(const D3DXVECTOR3& position, int32_t value, int32_t kind, bool big);

    bool Update(double dt) override;

    // The unit vector the digits are laid along, to the right of the
    // camera's horizontal view.
    static D3DXVECTOR3 RowDirection();

    D3DXVECTOR3 position;
    uint32_t magnitude = 0;
    int32_t kind;
    int32_t digits[kMaxDigits];
    int32_t digit_count = 0;
    int32_t next_digit = 0;
    int32_t row = 0;
    uint8_t big = 0;

private:
    void SpawnWord(float scale) const;
    void SpawnDigits(float scale);
};

}  // namespace efEffect
