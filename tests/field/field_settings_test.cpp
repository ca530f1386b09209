/*
 * Feeds settings text to the field settings loader and checks the record it fills, the defaults it
 * supplies and the error lines it prints. Most tests go through parse, which runs a loader over a
 * string in memory and returns the record, the success flag and the printed lines together. The
 * loader writes straight into the caller's FieldViewSettings, so values read before an error stay
 * there. The last two tests load by path instead: one file that does not exist, and the demo
 * field's files from a mounted archive.
 */
#include "field/field_settings.h"

#include "engine/archive.h"
#include "field/material_extension.h"
#include "platform/testing.h"
#include "support/temp_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dunvel::field;

// Catches the loader's messages by overriding PrintLine, so a test can compare the exact text. The
// settings pointer is the caller's and must stay valid while run is working.
class recording_settings final : public CFieldExtend {
public:
    explicit recording_settings(FieldViewSettings* s) : CFieldExtend(s) {}
    void PrintLine(const char* line) override { lines.push_back(line); }
    // The length is passed along with the pointer, so the text is bounded by its size.
    bool run(const std::string& text) { return LoadFromMemory(text.data(), text.size()); }
    std::vector<std::string> lines;
};

struct parsed {
    FieldViewSettings settings;
    bool ok = false;
    std::vector<std::string> lines;
};

// Each call starts from a fresh default record, so nothing carries over between two parses in the
// same test.
parsed parse(const std::string& text) {
    parsed p;
    recording_settings loader(&p.settings);
    p.ok = loader.run(text);
    p.lines = loader.lines;
    return p;
}

// The message is spelled out in byte escapes, which keeps the comparison independent of the
// encoding the source file is read in. The loader appends the offending word directly after it.
const std::string kCameraAxis =
    "\x83\x4A\x83\x81\x83\x89\x95\xFB\x8A\x70\x94\xCD\x88\xCD\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1"
    "\x82\xC4\x82\xDC\x82\xB7\x81\x42";
const std::string kBadWord =
    "\x8A\x67\x92\xA3\x83\x66\x81\x5B\x83\x5E\x82\xCC\x8B\x4C\x8F\x71\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xDC"
    "\x82\xB7\x81\x42";

TEST(FieldSettings, AnEmptyFileChangesNothing) {
    FieldViewSettings s;
    // These values are deliberately unusual, so a loader that reset the record to defaults would
    // be noticed.
    s.bgColor = 0x11223344;
    s.camera.yaw = 1.5f;
    s.glareRays = 9;
    s.shadowValue3 = 7.0f;
    s.perspective.aspect = 3.0f;
    recording_settings loader(&s);
    EXPECT_TRUE(loader.run("// nothing here\r\n"));
    EXPECT_EQ(s.bgColor, 0x11223344u);
    EXPECT_EQ(s.camera.yaw, 1.5f);
    EXPECT_EQ(s.glareRays, 9);
    EXPECT_EQ(s.shadowValue3, 7.0f);
    EXPECT_EQ(s.perspective.aspect, 3.0f);
    EXPECT_TRUE(loader.lines.empty());
}

TEST(FieldSettings, KeywordsFillTheRecord) {
    // Keywords match in any letter case, as @TITLE and @Camera show, and several may share a line.
    // The words after the title's twelve numbers are passed over, although a stray word after
    // @ambient is an error.
    const parsed p = parse(
        "@TITLE t 1 2 3 4 5 6 7 8 9 10 11 12 extra\n"
        "@Camera 1 2 3 90 45 100 @camera_pos -1 -2 -3 1 2 3 @camera_angle 10 50 @camera_zoom 5 50\n"
        "@camera_speed 1 2 3 4 5 6 @camera_offset 0.5 1.5 2.5\n"
        "@sky sky.png 0.1 0.2 @bg_form LANDSCAPE 0.75\n"
        "@light 255 0 51 0 90 @light_specular 0 255 0 @ambient 1 2 3 @specular\n"
        "@fog 10 100 256 257 -1 @shadow 1 2 @shadowmap @glare 0.5 0.25 0.125 8 3\n");
    ASSERT_TRUE(p.ok) << (p.lines.empty() ? "" : p.lines[0]);
    const FieldViewSettings& s = p.settings;
    EXPECT_EQ(s.camera.targetX, 1.0f);
    // Angles are written in degrees and stored in radians; the factor is pi / 180.
    EXPECT_FLOAT_EQ(s.camera.yaw, 90 * 0.017453292f);
    EXPECT_FLOAT_EQ(s.camera.pitch, 45 * 0.017453292f);
    EXPECT_EQ(s.camera.distance, 100.0f);
    // Range keywords list the three minimum values first and the three maximum values after them,
    // so -3 is the lowest target z and the second 2 the highest target y.
    EXPECT_EQ(s.cameraMin.targetZ, -3.0f);
    EXPECT_EQ(s.cameraMax.targetY, 2.0f);
    EXPECT_FLOAT_EQ(s.cameraMax.pitch, 50 * 0.017453292f);
    EXPECT_EQ(s.cameraMin.distance, 5.0f);
    EXPECT_EQ(s.cameraSpeed.distance, 6.0f);
    EXPECT_EQ(s.cameraOffset[2], 2.5f);
    EXPECT_EQ(s.skyImage, "sky.png");
    EXPECT_EQ(s.skyScrollV, 0.2f);
    EXPECT_EQ(s.bgForm, 3);
    EXPECT_EQ(s.bgFormValue, 0.75f);
    EXPECT_EQ(s.lightEnabled[0], 1);
    EXPECT_EQ(s.lights[0].Diffuse.r, 1.0f);
    // Light colours are divided by 255, so 51 becomes 0.2.
    EXPECT_EQ(s.lights[0].Diffuse.b, 0.2f);
    // @light derives the ambient colour as a tenth of the diffuse one, alpha included.
    EXPECT_FLOAT_EQ(s.lights[0].Ambient.r, 0.1f);
    EXPECT_FLOAT_EQ(s.lights[0].Ambient.a, 0.1f);
    EXPECT_EQ(s.lights[0].Specular.g, 1.0f);  // @light_specular came later
    EXPECT_NEAR(s.lights[0].Direction.y, 1.0f, 1e-6);
    EXPECT_EQ(s.ambientColor, 0xFF010203u);
    EXPECT_EQ(s.specularEnable, 1);
    EXPECT_EQ(s.fogEnable, 1);
    // Only the low eight bits count: 256 becomes 00, 257 becomes 01 and -1 becomes FF, below an
    // alpha of FF.
    EXPECT_EQ(s.fogColor, 0xFF0001FFu);  // components wrap modulo 256
    EXPECT_EQ(s.fogEnd, 100.0f);
    EXPECT_EQ(s.shadowValue2, 2.0f);
    EXPECT_EQ(s.shadowValue3, 0.1f);
    // A bare @shadowmap still switches the shadow map on, with density 0.7 and bias 0.01.
    EXPECT_EQ(s.shadowMapDensity, 0.7f);
    EXPECT_EQ(s.shadowMapBias, 0.01f);
    EXPECT_EQ(s.glareIntensity, 0.5f);
    EXPECT_EQ(s.glareValue5, 0.25f);
    EXPECT_EQ(s.glareLength, 0.125f);
    EXPECT_EQ(s.glareRays, 8);
    EXPECT_EQ(s.glareSteps, 3);
}

TEST(FieldSettings, DefaultsOfBareKeywordsAndOrderRules) {
    // The next keyword ends a value list, so @glare has no values here and takes its defaults.
    parsed p = parse("@glare @bg_color 0 0 0");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.settings.glareRays, 4);
    EXPECT_EQ(p.settings.glareSteps, 2);
    EXPECT_EQ(p.settings.glareLength, 0.06f);
    EXPECT_EQ(p.settings.glareIntensity, 0.3f);
    EXPECT_EQ(p.settings.glareValue5, 0.0f);
    EXPECT_EQ(p.settings.bgColor, 0xFF000000u);

    p = parse("@bg_color 1 2 3 @bg_image back.png 0.5 2");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.settings.bgColor, 0xFF010203u);
    EXPECT_EQ(p.settings.bgImage, "back.png");
    EXPECT_EQ(p.settings.bgImageValue2, 2.0f);
    // An image without a background colour gets white. A colour given before or after the image
    // wins over that, as the neighbouring cases show.
    p = parse("@bg_image back.png 0.5 2");
    EXPECT_EQ(p.settings.bgColor, 0xFFFFFFFFu);
    p = parse("@bg_image back.png 0.5 2 @bg_color 1 2 3");
    EXPECT_EQ(p.settings.bgColor, 0xFF010203u);

    // The fourth value is optional; without it the aspect is 1280 / 720, about 1.78.
    p = parse("@perspective 45 2 500");
    EXPECT_FLOAT_EQ(p.settings.perspective.aspect, 1280.0f / 720.0f);
    EXPECT_EQ(p.settings.perspective.nearZ, 2.0f);
    p = parse("@perspective 45 2 500 1.25");
    EXPECT_EQ(p.settings.perspective.aspect, 1.25f);

    // The second @shadow gives two values, so the third keeps the 3 from the first.
    p = parse("@shadow 1 2 3 @shadow 4 5");
    EXPECT_EQ(p.settings.shadowValue3, 3.0f);
    p = parse("@shadowmap 0.5 @fog 1 2 3 4 5");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.settings.shadowMapDensity, 0.5f);
    EXPECT_EQ(p.settings.shadowMapBias, 0.01f);
    EXPECT_EQ(p.settings.fogEnable, 1);
}

TEST(FieldSettings, CameraYawRangeIsBroughtIntoOrder) {
    // A maximum below the minimum is raised by whole turns: 30 + 360 = 390 lies above 300. A pair
    // already in order is left alone, so 1000 is not folded back below 360.
    parsed p = parse("@camera_axis 300 30");
    ASSERT_TRUE(p.ok);
    EXPECT_FLOAT_EQ(p.settings.cameraMin.yaw, 300 * 0.017453292f);
    EXPECT_FLOAT_EQ(p.settings.cameraMax.yaw, 390 * 0.017453292f);
    p = parse("@camera_axis 10 1000");
    EXPECT_FLOAT_EQ(p.settings.cameraMax.yaw, 1000 * 0.017453292f);

    // A huge negative maximum takes one step, not billions of turns.
    p = parse("@camera_axis 0 -1e30");
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.settings.cameraMax.yaw, 0.0f);
    EXPECT_LT(p.settings.cameraMax.yaw, 6.2832f);

    // Infinity has no turn that orders it: the keyword's error.
    p = parse("@camera_axis 0 -1e999");
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0], "CFieldExtend: error: file(*): line(1): " + kCameraAxis + "-1e999");
}

TEST(FieldSettings, ErrorsKeepWhatCameBefore) {
    struct Case {
        std::string text;
        std::string tail;
    };
    // The first two cases end in the word the loader stopped at: a keyword it does not know, and a
    // word that is no keyword. The third runs out of text, so only the start of its message is
    // compared here.
    const Case cases[] = {
        {"@ambient 1 2 3\n@blend copy", "line(2): " + kBadWord + "@blend"},
        {"@ambient 1 2 3\nword", "line(2): " + kBadWord + "word"},
        {"@ambient 1 2 3\n@camera 1 2 3", "line(2): "},  // values missing at the end: breaks + 1
    };
    for (const Case& c : cases) {
        const parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.settings.ambientColor, 0xFF010203u) << c.text;
        ASSERT_EQ(p.lines.size(), 1u) << c.text;
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // check.
        EXPECT_EQ(p.lines[0].rfind("CFieldExtend: error: file(*): " + c.tail, 0), 0u) << p.lines[0];
    }
    EXPECT_NE(parse("@ambient 1 2 3\n@camera 1 2 3").lines[0].find("null"), std::string::npos);
}

TEST(FieldSettings, AMissingFileIsSilentAndTouchesNothing) {
    testsupport::temp_folder folder;
    FieldViewSettings s;
    s.ambientColor = 0x12345678;
    // Capture has to be on before the load, or a message printed by it would be missed. It is
    // switched off again for the tests that follow.
    platform::testing::capture_debug_output(true);
    EXPECT_FALSE(LoadFieldSettings(&s, (folder.path() / "none_env.txt").string().c_str()));
    EXPECT_TRUE(platform::testing::take_debug_output().empty());
    platform::testing::capture_debug_output(false);
    EXPECT_EQ(s.ambientColor, 0x12345678u);
}

// The demo field's two files, read from the packed demo archive.
TEST(FieldSettings, TheDemoFieldReadsFromItsArchive) {
    // The archive must be mounted first, since the paths below are looked up inside it.
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());

    FieldViewSettings s;
    EXPECT_TRUE(LoadFieldSettings(&s, "mesh\\map\\field01\\field01_env.txt"));
    EXPECT_EQ(s.bgColor, 0xFF101830u);
    EXPECT_EQ(s.lightEnabled[0], 1);
    EXPECT_EQ(s.fogEnable, 1);
    EXPECT_EQ(s.glareRays, 6);
    EXPECT_EQ(s.shadowMapDensity, 0.6f);

    auto x = OpenMaterialExtension("mesh\\map\\field01\\field01.x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->entries.size(), 4u);
    ASSERT_NE(x->FindEntry(1, "WATER01.png"), nullptr);
    // Names are compared without regard to case, so both spellings of the water texture find an
    // entry in material 1.
    EXPECT_EQ(x->FindEntry(1, "water01.png")->blend, 9);
    EXPECT_EQ(x->FindEntry(2, "lamp_glass")->blend, 13);
    // Undoes the mount, so later tests do not find the demo files.
    ResetArchives();
}

}  // namespace
