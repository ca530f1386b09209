// Figures that stand in a field scene: `CSpriteObj` shows a frame-based
// sprite animation placed in 3D, choosing among the direction variants of its
// motion by the angle between its heading and the camera; `CModelObj` shows
// an animated X mesh (a field map with its model). Both take motions by name
// and copy the object's transform and colour into the figure on every update.
//
// Sprite directions. A requested motion whose next-to-last character is '%'
// (such as "WALK%d") names a direction set: the angle r of the heading
// relative to the camera's yaw snaps to one of eight directions, with
// hysteresis at the mirror line (a figure turning through 180 degrees keeps
// its side until it has left 160..200), and the object's `directions` gives
// the variant index and whether it is mirrored:
//
//   directions  index (A = snapped angle in degrees)              mirrored
//   1           1                                                 no
//   2           1                                                 A < 180
//   4           1 for A in 90..269, else 3                        A < 180
//   8           k = trunc((A + 22.5) / 45): 0,8 -> 4; 1 -> 3;     k in 1..3 and A < 180
//               2 -> 2; 3 -> 1; 4 -> 0; 5 -> 1; 6 -> 2; 7 -> 3
//   -8          k 0,8 -> 4; 1 -> 5; 2 -> 6; 3 -> 7; 4 -> 0;       no
//               5 -> 1; 6 -> 2; 7 -> 3
//   -4          trunc(A / 90) 1 -> 7; 2 -> 1; 3 -> 3; else 5      no
//   -2          trunc(A / 180) 1 -> 7; else 1                     no
//   other       0                                                 no
//
// The variant's name is the motion with its two-character placeholder
// replaced by the decimal index; nothing else of the name is interpreted (a
// '%' elsewhere stays as it is). A name without the placeholder plays as it
// is, mirrored while r < 180 degrees. When only the direction changed, the new
// variant starts at the present animation time.
//
// While a figure loads, textures load at 1 / 2^n of their size (n the
// "FieldReduce" setting, held to 0..8); the divisor is 1 again afterwards,
// whatever the outcome.
//
// Main thread only.
#pragma once

#include "field/field_map.h"
#include "field/field_object.h"

#include <memory>
#include <string>

class ISprite;

namespace dunvel::field {

class CSpriteObj : public CObject {
public:
    static constexpr float kPixelsPerUnit = 40.0f;
    static constexpr int32_t kDrawLayer = 1;

    CSpriteObj();
    ~CSpriteObj() override;

    void Release() override;
    // The sprite file `source` (by sprite name); false, keeping nothing, when
    // it cannot be made.
    bool Load(const char* source) override;
    void ClearMotion() override { currentMotion.clear(); }
    // Plays `name` (looping or once) from `start` seconds.
    void SetMotion(const char* name, bool loop, double start) override;
    // Seconds of the named animation, or of the one playing for no name; 0
    // when there is none.
    double GetMotionLength(const char* name) const override;
    void Update(double dt) override;
    // Only a visible sprite of draw layer `layer`: a translucent sprite draws
    // nothing in pass 0, modes 0 and 1 in pass 1; otherwise mode = pass.
    void DrawPass(int pass, int layer) override;

    std::shared_ptr<ISprite> sprite;
    float snappedAngle = 0.0f;  // radians
    std::string currentMotion;
    std::string requestedMotion;
};

class CModelObj : public CObject {
public:
    static constexpr double kBlendTime = 0.2;

    CModelObj();
    ~CModelObj() override;

    void Release() override;
    // The mesh `source` (relative: in the mesh folder) with its material
    // extension file, as a private copy; the object animates it itself.
    bool Load(const char* source) override;
    void ClearMotion() override { currentMotion.clear(); }
    void SetMotion(const char* name, bool loop, double start) override;
    // Seconds of the named set, or of the one playing for a null name; 0 for
    // a name the mesh does not have.
    double GetMotionLength(const char* name) const override;
    void Update(double dt) override;

    std::shared_ptr<CFieldMap> map;
    std::string currentMotion;
    std::string requestedMotion;
};

// The colour component c as a byte: 255 from 1, 0 up to 0, else trunc(c x 255 + 0.5).
uint8_t ColorByte(float c);
// The variant name of a direction set: `motion` with its last two characters
// replaced by the decimal `index`, at most 31 characters.
std::string DirectionName(const std::string& motion, int index);
// The snap of the sprite's relative angle: r and the previous snap in
// radians; the new snap in radians.
float SnapDirection(float r, float previous);
// The variant index and mirror flag of snapped angle `degrees` for a
// direction set.
int DirectionIndex(int directions, float degrees, bool* mirrored);

// Switches the model's mesh to the animation set `name`, blending over
// `blend` seconds; a failure is logged with the model's name and changes
// nothing.
HRESULT ModelSetAnimation(CModel* model, const char* name, double blend);

}  // namespace dunvel::field
