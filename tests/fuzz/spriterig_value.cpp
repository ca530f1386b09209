// SpriteRig key texts and interpolation on arbitrary input: the first byte
// picks an interpolation type, the next 24 bytes are the curve's six floats
// and the two key values and t take 12 more; the rest is a key text.
#include "puppet/articulated/sr_values.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 37) return 0;
    const int32_t type = static_cast<int8_t>(data[0]) % 8;
    float f[9];
    std::memcpy(f, data + 1, sizeof f);
    const SrKeyCurve curve{f[0], f[1], f[2], f[3], f[4], f[5]};
    const float v = InterpolateKeyValue(type, curve, f[8], f[6], f[7]);
    // A held key gives the first value exactly, whatever else is given.
    if ((type <= 0 || type > 5) && std::memcmp(&v, &f[6], sizeof v) != 0) __builtin_trap();
    (void)BezierInterpolate(curve, f[6], f[7], f[8]);

    const std::string_view text(reinterpret_cast<const char*>(data + 37), size - 37);
    const any::CAny value = MakeSsValue(text);
    if (value.kind() != any::CAny::kFloat && value.kind() != any::CAny::kText) __builtin_trap();
    if (value.kind() == any::CAny::kText && *value.text() != text) __builtin_trap();
    const int32_t tag = ParseAttributeTag(text);
    if (tag < -1 || tag >= kSrAttributeTagCount) __builtin_trap();
    const int32_t ip = ParseInterpolationType(text);
    if (ip < -1 || ip > 5) __builtin_trap();
    (void)SrReadInt(text);
    (void)SrReadNumber(text);
    return 0;
}
