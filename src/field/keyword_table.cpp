/*
 * Looks words up in one fixed list by a linear, case-insensitive scan, and turns an index back
 * into its word.
 */
#include "field/keyword_table.h"

#include "platform/win32.h"

namespace dunvel::field {

namespace {

// The position is the meaning: "@title" must stay at 51 and "@glare" at 78 to match the header's
// ranges. A list shorter than kKeywordCount would still compile, with null entries at its end.
constexpr const char* kWords[kKeywordCount] = {
    "@texture", "@material", "@blend", "none", "copy", "alpha", "add", "sub", "anti", "alpha2",
    "alpha3", "mask", "copym", "copya", "multi", "step", "alpha0", "add0", "@layer", "@zenable",
    "true", "false", "usew", "@zwrite", "only", "@cull", "cw", "ccw", "cw_ccw", "ccw_cw",
    "@poket", "@clip", "@trans", "@water", "@reflect", "@reflect_caster", "@bump", "@bumpmap", "@cubemap",
    "@normalmap", "@multi", "@scroll", "@anime", "@caster", "@receiver", "@zbias", "@trace", "@effect_only",
    "@normal_light", "@fog_disable", "@light_disable", "@title", "@bg_image", "@bg_color", "@bg_form", "flat",
    "pipe", "sphere", "landscape", "@sky", "@camera", "@camera_pos", "@camera_axis", "@camera_angle",
    "@camera_zoom", "@camera_speed", "@camera_offset", "@perspective", "@light", "@light_diffuse",
    "@light_specular", "@light_ambient", "@light_dir", "@ambient", "@specular", "@fog", "@shadow", "@shadowmap",
    "@glare",
};

}  // namespace

// Whole words are compared, so "@Texture" gives 0 but "texture" gives -1.
int32_t FindKeyword(const char* word) {
    if (!word) return -1;
    for (int32_t i = 0; i < kKeywordCount; ++i)
        if (lstrcmpiA(word, kWords[i]) == 0) return i;
    return -1;
}

// An index out of range, such as the -1 of a failed lookup, gives an empty string and not null.
const char* KeywordText(int32_t index) { return index >= 0 && index < kKeywordCount ? kWords[index] : ""; }

}  // namespace dunvel::field
