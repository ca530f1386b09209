/*
 * Reads a field's settings text word by word into the `FieldViewSettings` record given to the
 * constructor. `LoadFieldSettings` looks for the file and runs a `CFieldExtend` on it; `Parse`
 * takes each leading word as a keyword, and `parse_keyword` reads the arguments that belong to it,
 * until the words run out or one fails. The handlers share only the record and `pushBack`, which
 * returns a word read too far to the next `NextToken`. A keyword that comes twice is applied
 * twice, so the later values win.
 */
#include "field/field_settings.h"

#include "engine/archive.h"
#include "engine/core_services.h"
#include "engine/system.h"
#include "field/keyword_table.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"

#include <cmath>

namespace dunvel::field {

namespace {

// Messages for `Fail`. `@specular` and `@shadowmap` have none, because neither can fail.
constexpr const char16_t* kBadWord = u"拡張データの記述が間違ってます。%s";
constexpr const char16_t* kTitle = u"タイトルの指定が間違ってます。%s";
constexpr const char16_t* kBgImage = u"バックグラウンド画像の指定が間違ってます。%s";
constexpr const char16_t* kBgColor = u"バックグラウンド色の指定が間違ってます。%s";
constexpr const char16_t* kBgForm = u"バックグラウンド形状の指定が間違ってます。%s";
constexpr const char16_t* kSky = u"空の指定が間違ってます。%s";
constexpr const char16_t* kCamera = u"カメラの指定が間違ってます。%s";
constexpr const char16_t* kCameraPos = u"カメラ位置範囲の指定が間違ってます。%s";
constexpr const char16_t* kCameraAxis = u"カメラ方角範囲の指定が間違ってます。%s";
constexpr const char16_t* kCameraAngle = u"カメラ仰角範囲の指定が間違ってます。%s";
constexpr const char16_t* kCameraZoom = u"カメラズーム範囲の指定が間違ってます。%s";
constexpr const char16_t* kCameraSpeed = u"カメラ速度の指定が間違ってます。%s";
constexpr const char16_t* kCameraOffset = u"カメラオフセットの指定が間違ってます。%s";
constexpr const char16_t* kPerspective = u"パースの指定が間違ってます。%s";
constexpr const char16_t* kLight = u"ライトの指定が間違ってます。%s";
constexpr const char16_t* kLightDiffuse = u"ライトのディフューズの指定が間違ってます。%s";
constexpr const char16_t* kLightSpecular = u"ライトのスペキュラの指定が間違ってます。%s";
constexpr const char16_t* kLightAmbient = u"ライトのアンビエントの指定が間違ってます。%s";
constexpr const char16_t* kLightDir = u"ライトの方向の指定が間違ってます。%s";
constexpr const char16_t* kAmbient = u"アンビエントの指定が間違ってます。%s";
constexpr const char16_t* kFog = u"フォグの指定が間違ってます。%s";
constexpr const char16_t* kShadow = u"影の指定が間違ってます。%s";
constexpr const char16_t* kGlare = u"グレアの指定が間違ってます。%s";

constexpr double kTwoPi = 6.283185307179586;

// Keeps the low byte of each channel, so 300 becomes 44 instead of spilling into its neighbour.
// 255, 128, 0 gives 0xFFFF8000. Alpha is full in every result, which makes even black differ from
// 0.
uint32_t opaque_rgb(int32_t r, int32_t g, int32_t b) {
    return 0xFF000000u | (static_cast<uint32_t>(r) & 0xFF) << 16 | (static_cast<uint32_t>(g) & 0xFF) << 8 |
           (static_cast<uint32_t>(b) & 0xFF);
}

// Nothing is clamped: at scale 1, 255 gives 1.0 and 510 gives 2.0. `alpha` is not scaled.
D3DCOLORVALUE colour_value(int32_t r, int32_t g, int32_t b, float scale, float alpha) {
    return {scale * static_cast<float>(r) / 255.0f, scale * static_cast<float>(g) / 255.0f,
            scale * static_cast<float>(b) / 255.0f, alpha};
}

// Takes radians. 0, 0 gives (1, 0, 0), a yaw of 90 degrees gives (0, 0, 1), and a pitch of -90
// degrees gives (0, -1, 0).
D3DVECTOR light_direction(float yaw, float pitch) {
    D3DXVECTOR3 v(std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch));
    D3DXVec3Normalize(&v, &v);
    return {v.x, v.y, v.z};
}

}  // namespace

CFieldExtend::CFieldExtend(FieldViewSettings* target) : CTextLoader("CFieldExtend"), settings(target) {}

CFieldExtend::~CFieldExtend() = default;

// Each turn of the loop must begin on a keyword, so a handler has to consume exactly its own
// arguments, or set `pushBack` when it took one word too many.
bool CFieldExtend::Parse(const char* first) {
    for (const char* t = first; t; t = NextToken()) {
        const int32_t keyword = FindKeyword(t);
        if (keyword < kFirstFieldKeyword || keyword > kLastFieldKeyword) return Fail(kBadWord);
        if (!parse_keyword(keyword)) return false;
    }
    return true;
}

// @title: a title and six numbers, checked; nothing is kept.
bool CFieldExtend::parse_title() {
    int32_t i[6] = {};
    std::string title;
    if (!RequireName(title)) return Fail(kTitle);
    for (int32_t& v : i)
        if (!RequireInteger(v)) return Fail(kTitle);
    for (int k = 0; k < 6; ++k) {
        // Up to six more integers may follow. All of them land in `i[0]`, since only their form
        // matters.
        const int r = OptionalInteger(i[0]);
        if (r < 0) return Fail(kTitle);
        if (r == 0) return true;
    }
    // Reached only after twelve numbers: a keyword here is handed back to `Parse`, while another
    // kind of word is swallowed.
    if (const char* t = NextToken(); t && IsKeyword(t)) pushBack = 1;
    return true;
}

// @camera_axis: the camera's turn range in degrees.
bool CFieldExtend::parse_camera_axis() {
    FieldViewSettings& s = *settings;
    float f[2] = {};
    if (!RequireReal(f[0]) || !RequireReal(f[1])) return Fail(kCameraAxis);
    const float low = f[0] * kDegree, high = f[1] * kDegree;
    // A range that is not finite has no turn that brings it into order.
    if (!std::isfinite(low) || !std::isfinite(high)) return Fail(kCameraAxis);
    s.cameraMin.yaw = low;
    if (high >= low) {
        s.cameraMax.yaw = high;
    } else {
        // The maximum raised by whole turns until it is not below the
        // minimum, in one step.
        double turn = std::fmod(static_cast<double>(high) - low, kTwoPi);
        // For 170 to -170 degrees the difference is -340; adding a turn makes it 20, so the
        // maximum becomes 190.
        if (turn < 0) turn += kTwoPi;
        s.cameraMax.yaw = static_cast<float>(low + turn);
    }
    return true;
}

// @shadowmap: the shadow map's density and bias; what is not a number is the next keyword.
bool CFieldExtend::parse_shadowmap() {
    FieldViewSettings& s = *settings;
    float* values[] = {&s.shadowMapDensity, &s.shadowMapBias};
    const float defaults[] = {0.7f, 0.01f};
    // With no numbers at all, the same word is read twice: the first turn hands it back, the
    // second meets it again, and both values take their defaults, replacing whatever the record
    // held.
    for (int k = 0; k < 2; ++k) {
        const char* t = NextToken();
        if (t && IsNumber(t)) {
            *values[k] = ToReal(t);
        } else {
            if (t) pushBack = 1;
            *values[k] = defaults[k];
        }
    }
    return true;
}

// @glare: the glare's intensity, fifth value, length, rays and steps, each optional in turn.
bool CFieldExtend::parse_glare() {
    FieldViewSettings& s = *settings;
    // Read into locals, so an error leaves the record's glare as it was. The first absent value
    // clears `open`, and the rest keep these defaults: `@glare 0.5` gives 0.5, 0, 0.06, 4 and 2.
    float glare[3] = {0.3f, 0.0f, 0.06f};  // intensity, value 5, length
    int32_t counts[2] = {4, 2};           // rays, steps
    bool open = true;
    for (float& v : glare) {
        if (!open) break;
        const int r = OptionalReal(v);
        if (r < 0) return Fail(kGlare);
        open = r > 0;
    }
    for (int32_t& v : counts) {
        if (!open) break;
        const int r = OptionalInteger(v);
        if (r < 0) return Fail(kGlare);
        open = r > 0;
    }
    s.glareIntensity = glare[0];
    s.glareValue5 = glare[1];
    s.glareLength = glare[2];
    s.glareRays = counts[0];
    s.glareSteps = counts[1];
    return true;
}

// Both readers fill their array from index 0, so in `@fog` the colour is `i[0]` to `i[2]` although
// two reals come before it. In a condition with `||` the left side consumes its words first, so
// swapping the sides would change the grammar.
bool CFieldExtend::parse_keyword(int32_t keyword) {
    FieldViewSettings& s = *settings;
    int32_t i[6] = {};
    float f[6] = {};
    const auto reals = [&](int n) {
        for (int k = 0; k < n; ++k)
            if (!RequireReal(f[k])) return false;
        return true;
    };
    const auto integers = [&](int n) {
        for (int k = 0; k < n; ++k)
            if (!RequireInteger(i[k])) return false;
        return true;
    };
    switch (keyword) {
    case 51:  // @title
        return parse_title();
    case 52: {  // @bg_image
        std::string image;
        if (!RequireName(image) || !reals(2)) return Fail(kBgImage);
        s.bgImage = image;
        s.bgImageValue1 = f[0];
        s.bgImageValue2 = f[1];
        // 0 counts as no colour, and the image then gets opaque white. A black from `@bg_color` is
        // 0xFF000000, so it survives whichever of the two keywords comes first.
        if (s.bgColor == 0) s.bgColor = 0xFFFFFFFF;
        return true;
    }
    case 53:  // @bg_color
        if (!integers(3)) return Fail(kBgColor);
        s.bgColor = opaque_rgb(i[0], i[1], i[2]);
        return true;
    case 54: {  // @bg_form
        const int32_t form = FindKeyword(NextToken());
        if (form < 55 || form > 58) return Fail(kBgForm);
        // Keywords 55 to 58 become forms 0 to 3, and only form 3 takes a value. The form is stored
        // first, so an error in that value leaves the new form in place.
        s.bgForm = form - 55;
        if (form == 58) {
            const int r = OptionalReal(f[0]);
            if (r < 0) return Fail(kBgForm);
            if (r > 0) s.bgFormValue = f[0];
        }
        return true;
    }
    case 59: {  // @sky
        std::string image;
        if (!RequireName(image) || !reals(2)) return Fail(kSky);
        s.skyImage = image;
        s.skyScrollU = f[0];
        s.skyScrollV = f[1];
        return true;
    }
    case 60:  // @camera
        if (!reals(6)) return Fail(kCamera);
        s.camera = {f[0], f[1], f[2], f[3] * kDegree, f[4] * kDegree, f[5]};
        return true;
    case 61:  // @camera_pos
        if (!reals(6)) return Fail(kCameraPos);
        s.cameraMin.targetX = f[0];
        s.cameraMin.targetY = f[1];
        s.cameraMin.targetZ = f[2];
        s.cameraMax.targetX = f[3];
        s.cameraMax.targetY = f[4];
        s.cameraMax.targetZ = f[5];
        return true;
    case 62:  // @camera_axis
        return parse_camera_axis();
    case 63:  // @camera_angle
        if (!reals(2)) return Fail(kCameraAngle);
        // Unlike in `@camera_axis`, the ends are stored as given, without being brought into
        // order.
        s.cameraMin.pitch = f[0] * kDegree;
        s.cameraMax.pitch = f[1] * kDegree;
        return true;
    case 64:  // @camera_zoom
        if (!reals(2)) return Fail(kCameraZoom);
        s.cameraMin.distance = f[0];
        s.cameraMax.distance = f[1];
        return true;
    case 65:  // @camera_speed
        if (!reals(6)) return Fail(kCameraSpeed);
        s.cameraSpeed = {f[0], f[1], f[2], f[3], f[4], f[5]};
        return true;
    case 66:  // @camera_offset
        if (!reals(3)) return Fail(kCameraOffset);
        std::copy(f, f + 3, s.cameraOffset);
        return true;
    case 67: {  // @perspective
        if (!reals(3)) return Fail(kPerspective);
        const core_services::screen_size_t screen = core_services::shell().screen_size();
        // The screen's own ratio stands unless a fourth number is given; 1280 by 720 gives about
        // 1.78. The file has the aspect last, the record has it second.
        float aspect = static_cast<float>(screen.width) / static_cast<float>(screen.height);
        const int r = OptionalReal(f[3]);
        if (r < 0) return Fail(kPerspective);
        if (r > 0) aspect = f[3];
        s.perspective = {f[0] * kDegree, aspect, f[1], f[2]};
        return true;
    }
    case 68:  // @light
        if (!integers(3) || !reals(2)) return Fail(kLight);
        // Diffuse and specular get the full colour, ambient a tenth of it: 255 gives 0.1. This
        // overwrites what the narrower light keywords set before, so they count only when they
        // come after `@light`.
        s.lights[0].Diffuse = s.lights[0].Specular = colour_value(i[0], i[1], i[2], 1.0f, 1.0f);
        s.lights[0].Ambient = colour_value(i[0], i[1], i[2], 0.1f, 0.1f);
        s.lights[0].Direction = light_direction(f[0] * kDegree, f[1] * kDegree);
        s.lightEnabled[0] = 1;
        return true;
    case 69:  // @light_diffuse
        if (!integers(3)) return Fail(kLightDiffuse);
        s.lights[0].Diffuse = colour_value(i[0], i[1], i[2], 1.0f, 1.0f);
        // Switches the light on, as `@light` does; the specular, ambient and direction keywords
        // leave the switch alone.
        s.lightEnabled[0] = 1;
        return true;
    case 70:  // @light_specular
        if (!integers(3)) return Fail(kLightSpecular);
        s.lights[0].Specular = colour_value(i[0], i[1], i[2], 1.0f, 1.0f);
        return true;
    case 71:  // @light_ambient
        if (!integers(3)) return Fail(kLightAmbient);
        s.lights[0].Ambient = colour_value(i[0], i[1], i[2], 1.0f, 1.0f);
        return true;
    case 72:  // @light_dir
        if (!reals(2)) return Fail(kLightDir);
        s.lights[0].Direction = light_direction(f[0] * kDegree, f[1] * kDegree);
        return true;
    case 73:  // @ambient
        if (!integers(3)) return Fail(kAmbient);
        s.ambientColor = opaque_rgb(i[0], i[1], i[2]);
        return true;
    case 74:  // @specular
        s.specularEnable = 1;
        return true;
    case 75:  // @fog
        if (!reals(2) || !integers(3)) return Fail(kFog);
        s.fogStart = f[0];
        s.fogEnd = f[1];
        s.fogColor = opaque_rgb(i[0], i[1], i[2]);
        s.fogEnable = 1;
        return true;
    case 76: {  // @shadow
        if (!reals(2)) return Fail(kShadow);
        s.shadowValue1 = f[0];
        s.shadowValue2 = f[1];
        const int r = OptionalReal(f[2]);
        if (r < 0) return Fail(kShadow);
        // Without a third number the old value stays, unlike in `@shadowmap`, which writes its
        // defaults.
        if (r > 0) s.shadowValue3 = f[2];
        return true;
    }
    case 77:  // @shadowmap
        return parse_shadowmap();
    case 78:  // @glare
        return parse_glare();
    default:
        // A form word (55 to 58) that does not follow `@bg_form` has no case of its own and ends
        // here.
        return Fail(kBadWord);
    }
}

bool LoadFieldSettings(FieldViewSettings* settings, const char* path) {
    if (!settings || !path) return false;
    // The search needs a wide path, converted from the ANSI code page; the loader gets the narrow
    // one.
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, CP_ACP);
    if (!FindFile(wide.c_str(), nullptr, nullptr)) return false;
    CFieldExtend loader(settings);
    return loader.Load(path);
}

}  // namespace dunvel::field
