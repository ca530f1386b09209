/*
 * Turns the text of SpriteRig keys into tags, types, numbers and values, and blends two key
 * values. Tags and type names go through exact table lookups, numbers through two hand-written
 * readers, and MakeSsValue uses the floating-point reader when a text looks numeric.
 * InterpolateKeyValue picks a formula by type and hands the Bezier case to BezierInterpolate,
 * which needs the key frames already written into the curve. No state outlives a call.
 */
#include "puppet/articulated/sr_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The position of a text is its tag number, so the order must follow SrAttributeTag: "POSX" at
// index 1 is SR_TAG_POSX. A missing text would leave a null pointer at the end for the lookup to
// compare with.
constexpr const char* kTagTexts[kSrAttributeTagCount] = {
    "CELL", "POSX", "POSY", "POSZ", "ROTX", "ROTY", "ROTZ", "SCLX", "SCLY", "ALPH", "PRIO",
    "FLPH", "FLPV", "HIDE", "VCOL", "VERT", "PVTX", "PVTY", "ANCX", "ANCY", "SIZX", "SIZY",
    "IFLH", "IFLV", "UVTX", "UVTY", "UVRZ", "UVSX", "UVSY", "BNDR", "USER",
};

struct type_text {
    const char* text;
    int32_t type;
};
// The text "invalid" gives -1, while a text absent from this table gives 0 through the fallback of
// ParseInterpolationType.
constexpr type_text kTypeTexts[] = {
    {"invalid", SR_IP_INVALID},     {"none", SR_IP_NONE},
    {"linear", SR_IP_LINEAR},       {"hermite", SR_IP_HERMITE},
    {"bezier", SR_IP_BEZIER},       {"acceleration", SR_IP_ACCELERATION},
    {"deceleration", SR_IP_DECELERATION},
};

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ParseAttributeTag(std::string_view text) {
    for (int32_t i = 0; i < kSrAttributeTagCount; ++i)
        if (text == kTagTexts[i]) return i;
    return SR_TAG_INVALID;
}

const char* AttributeTagText(int32_t tag) {
    return tag >= 0 && tag < kSrAttributeTagCount ? kTagTexts[tag] : nullptr;
}

int32_t ParseInterpolationType(std::string_view text) {
    for (const type_text& t : kTypeTexts)
        if (text == t.text) return t.type;
    return SR_IP_NONE;
}

int32_t SrReadInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // One above the largest int32_t, so that -2147483648 can still be reached once the sign is
    // applied; a positive value is cut back by one below. Clamping at each digit keeps value * 10
    // far inside int64_t however long the text is.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && is_digit(text[i]); ++i) value = std::min(limit, value * 10 + (text[i] - '0'));
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

double SrReadNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return 0.0;
    size_t end = i;
    // An exponent counts only when at least one digit follows its sign.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead while end stays put, so "2e+" reads as 2 and "2e+3" as 2000.
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            end = j;
        }
    }
    // from_chars takes no '+' in the exponent.
    std::string number(text.substr(start, end - start));
    if (const size_t e = number.find_first_of("eE"); e != std::string::npos && e + 1 < number.size() &&
                                                      number[e + 1] == '+')
        number.erase(e + 1, 1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small zero, as a C reader gives.
        const size_t e = number.find_first_of("eE");
        const bool small = e != std::string::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = small ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

any::CAny MakeSsValue(std::string_view text) {
    // One other byte makes the whole text a string, so "1e5" stays text although SrReadNumber
    // could read it; "1-2" passes the test and reads as 1.
    for (const char c : text)
        if (!is_digit(c) && c != '.' && c != '-' && c != '+') return any::CAny(std::string(text));
    return any::CAny(static_cast<float>(SrReadNumber(text)));
}

float InterpolateKeyValue(int32_t type, const SrKeyCurve& curve, float t, float a, float b) {
    switch (type) {
    case SR_IP_LINEAR: return a + (b - a) * t;
    // Here the handle values are absolute, and a handle equal to its key gives a flat tangent; the
    // Bezier case adds them to the keys as offsets.
    case SR_IP_HERMITE: {
        const float t2 = t * t;
        const float t3 = t2 * t;
        return (2.0f * t3 - 3.0f * t2 + 1.0f) * a + (3.0f * t2 - 2.0f * t3) * b +
               (t3 - 2.0f * t2 + t) * (curve.startHandleValue - a) + (t3 - t2) * (curve.endHandleValue - b);
    }
    case SR_IP_BEZIER: return BezierInterpolate(curve, a, b, t);
    // From 0 to 10 at t = 0.5 this gives 2.5, and the deceleration below gives 7.5.
    case SR_IP_ACCELERATION: return a + (b - a) * t * t;
    case SR_IP_DECELERATION: return a + (b - a) * (1.0f - (1.0f - t) * (1.0f - t));
    default: return a;
    }
}

float BezierInterpolate(const SrKeyCurve& curve, float a, float b, float t) {
    const float p0 = curve.startKeyFrame;
    const float p1 = curve.startKeyFrame + curve.startHandleTime;
    const float p2 = curve.endKeyFrame + curve.endHandleTime;
    const float p3 = curve.endKeyFrame;
    const float target = (curve.endKeyFrame - curve.startKeyFrame) * t + curve.startKeyFrame;
    float u = 0.5f;
    float step = 0.25f;
    // The steps run from 1/4 down to 1/512, so u ends between 1/512 and 511/512. The search relies
    // on x growing with u, which handles that fold time back would break.
    for (int i = 0; i < 8; ++i) {
        const float v = 1.0f - u;
        const float x = v * v * v * p0 + 3.0f * v * v * u * p1 + 3.0f * v * u * u * p2 + u * u * u * p3;
        u = x > target ? u - step : u + step;  // a NaN never compares greater
        step *= 0.5f;
    }
    const float v = 1.0f - u;
    return v * v * v * a + 3.0f * v * v * u * (a + curve.startHandleValue) +
           3.0f * v * u * u * (b + curve.endHandleValue) + u * u * u * b;
}
