// The field settings file of a 3D field ("<folder>\<base>_env.txt"): how the
// field is viewed (background, sky, camera and its ranges and speeds,
// perspective, light 0, ambient colour, specular switch, fog, shadow, shadow
// map and glare), read into a `FieldViewSettings` record. Angles are degrees
// in the file and radians in the record.
#pragma once

#include "engine/field_view.h"
#include "field/text_loader.h"

namespace dunvel::field {

class CFieldExtend : public CTextLoader {
public:
    explicit CFieldExtend(FieldViewSettings* target);
    ~CFieldExtend() override;
    bool Parse(const char* first) override;

    FieldViewSettings* settings;  // not owned

private:
    bool parse_keyword(int32_t keyword);
    bool parse_title();
    bool parse_camera_axis();
    bool parse_shadowmap();
    bool parse_glare();
};

// Reads the file at `path` into `settings` without resetting it first (the
// caller resets, so that absent keywords keep their defaults). False, with
// nothing logged and the record untouched, when the file does not exist;
// false after a grammar error, keeping what was read before it.
bool LoadFieldSettings(FieldViewSettings* settings, const char* path);

// The degree-to-radian factor of the file's angles.
constexpr float kDegree = 0.017453292f;

}  // namespace dunvel::field
