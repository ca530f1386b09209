// The vocabulary and arithmetic of SpriteRig keys: the attribute tags, the
// interpolation types, the key curve, the rule that turns a key's text into a
// value, and the interpolation between two key values.
//
// Promises:
//   - Tag and type texts match exactly (case and blanks count); a text that is
//     no tag gives -1, a text that is no type gives 0 ("none").
//   - Interpolation is a pure function in 32-bit floats; the Bezier search
//     always takes eight bisection steps, so it never returns exactly a or b.
//   - Nothing here allocates, except a string value made by MakeSsValue.
#pragma once

#include "engine/any.h"

#include <cstdint>
#include <string_view>

// The animated attributes of a part; the numbers index a part's inheritance
// rates, so their order is fixed.
enum SrAttributeTag : int32_t {
    SR_TAG_INVALID = -1,
    SR_TAG_CELL = 0,
    SR_TAG_POSX,
    SR_TAG_POSY,
    SR_TAG_POSZ,
    SR_TAG_ROTX,
    SR_TAG_ROTY,
    SR_TAG_ROTZ,
    SR_TAG_SCLX,
    SR_TAG_SCLY,
    SR_TAG_ALPH,
    SR_TAG_PRIO,
    SR_TAG_FLPH,
    SR_TAG_FLPV,
    SR_TAG_HIDE,
    SR_TAG_VCOL,
    SR_TAG_VERT,
    SR_TAG_PVTX,
    SR_TAG_PVTY,
    SR_TAG_ANCX,
    SR_TAG_ANCY,
    SR_TAG_SIZX,
    SR_TAG_SIZY,
    SR_TAG_IFLH,
    SR_TAG_IFLV,
    SR_TAG_UVTX,
    SR_TAG_UVTY,
    SR_TAG_UVRZ,
    SR_TAG_UVSX,
    SR_TAG_UVSY,
    SR_TAG_BNDR,
    SR_TAG_USER,
};
constexpr int32_t kSrAttributeTagCount = 31;

enum SrInterpolationType : int32_t {
    SR_IP_INVALID = -1,  // interpolates like none
    SR_IP_NONE = 0,      // holds the first key's value
    SR_IP_LINEAR = 1,
    SR_IP_HERMITE = 2,        // tangents are the handle values less the key values
    SR_IP_BEZIER = 3,         // through the handles, found by bisection over frames
    SR_IP_ACCELERATION = 4,   // quadratic ease-in
    SR_IP_DECELERATION = 5,   // quadratic ease-out
};

// Handle offsets from the key's "curve" element; the two key frames are
// written by whoever interpolates, before a Bezier interpolation.
struct SrKeyCurve {
    float startHandleTime = 0.0f;
    float startHandleValue = 0.0f;
    float endHandleTime = 0.0f;
    float endHandleValue = 0.0f;
    float startKeyFrame = 0.0f;
    float endKeyFrame = 0.0f;
};

int32_t ParseAttributeTag(std::string_view text);
int32_t ParseInterpolationType(std::string_view text);
// The tag's text ("CELL" …), or null for a number that is no tag.
const char* AttributeTagText(int32_t tag);

// A float when every byte is a digit, '.', '-' or '+' (the empty text gives
// 0), read as a decimal number up to where it stops; else the whole text as a
// string.
any::CAny MakeSsValue(std::string_view text);

float InterpolateKeyValue(int32_t type, const SrKeyCurve& curve, float t, float a, float b);
float BezierInterpolate(const SrKeyCurve& curve, float a, float b, float t);

// Number reading of the SpriteRig files: leading white space skipped, an
// optional sign, digits (for a number also a fraction after '.' and an
// exponent), up to the first character that cannot continue; nothing
// readable gives 0, and whatever follows is ignored. Integers saturate.
int32_t SrReadInt(std::string_view text);
double SrReadNumber(std::string_view text);
