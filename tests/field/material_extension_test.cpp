/*
 * Feeds small material texts to the extension parser and checks the entries, flags and error lines
 * that come out. Most cases parse from memory through a subclass that keeps the printed lines, so
 * a test can compare both the stored values and the exact message. @texture and @material each
 * begin an entry, and the keywords after them fill that entry until the next one begins. The last
 * test goes through OpenMaterialExtension instead, which finds the text on disk from the path of a
 * mesh.
 */
#include "field/material_extension.h"

#include "engine/archive.h"
#include "engine/log.h"
#include "platform/testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace material_extension_test {

using namespace dunvel::field;

// Overriding PrintLine diverts the parser's messages into `lines`, so an empty vector means a
// parse without complaint. Each test makes a new object, which keeps entries and messages of one
// text out of the next.
class recording_extension final : public CXFileExtend {
public:
    void PrintLine(const char* line) override { lines.push_back(line); }
    bool run(const std::string& text) { return LoadFromMemory(text.data(), text.size()); }
    std::vector<std::string> lines;
};

// The message texts are spelled as byte escapes, so the comparison is byte for byte and does not
// depend on the encoding of this source. The parser puts the offending word straight after
// kBadWord and the rejected value after kLayer, while kNoName ends its line.
const std::string kBadWord =
    "\x8A\x67\x92\xA3\x83\x66\x81\x5B\x83\x5E\x82\xCC\x8B\x4C\x8F\x71\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xDC"
    "\x82\xB7\x81\x42";
const std::string kLayer =
    "\x83\x8C\x83\x43\x83\x84\x81\x5B\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xDC\x82\xB7"
    "\x81\x42";
const std::string kNoName =
    "\x96\xBC\x91\x4F\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";

TEST(MaterialExtension, DefaultsAndValuesOfEveryKeyword) {
    recording_extension x;
    // Keywords and their named values are written in mixed case on purpose: both must be matched
    // without regard to case, while the texture name has to keep the case it was written in.
    ASSERT_TRUE(x.run("@TEXTURE Floor.PNG\n"
                      " @Blend AlPhA2 @layer 15 @zenable usew @zwrite ONLY @cull ccw_cw\n"
                      " @trans 2.0 128 7 @bump b.png 99 @normalmap n.png 0.5 @multi m.png 0.25 0.75\n"
                      " @scroll 2 0.1 0.2 0.3 @anime 3 12.5 @caster 0 @receiver 0 @zbias 20 @trace 1 0 1\n"
                      " @cubemap c.dds @reflect @reflect_caster 0 @effect_only @normal_light @fog_disable\n"
                      " @light_disable @water\n"
                      "@material plain\n"));
    EXPECT_TRUE(x.lines.empty());
    ASSERT_EQ(x.entries.size(), 2u);
    const SMaterialExtendEntry& e = *x.entries[0];
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.name, "Floor.PNG");
    EXPECT_EQ(e.blend, 10);
    EXPECT_EQ(e.layer, 15);
    EXPECT_EQ(e.zEnable, 2);
    EXPECT_EQ(e.zWrite, 2);
    EXPECT_EQ(e.cull, 13);
    EXPECT_EQ(e.transValue1, 2.0f);
    // The text gives the alpha as a byte value and the entry holds it as a fraction: 128 becomes
    // 128 / 255, about 0.502.
    EXPECT_FLOAT_EQ(e.transMinAlpha, 128.0f / 255.0f);
    EXPECT_EQ(e.transValue3, 7);
    EXPECT_EQ(e.bumpMap, "b.png");
    EXPECT_EQ(e.bumpValue, 99);
    EXPECT_EQ(e.normalMap, "n.png");
    EXPECT_EQ(e.normalMapValue, 0.5f);
    EXPECT_EQ(e.multiMap, "m.png");
    EXPECT_EQ(e.multiValue1, 0.25f);
    EXPECT_EQ(e.multiValue2, 0.75f);
    EXPECT_EQ(e.scrollMode, 2);
    EXPECT_EQ(e.scrollValue3, 0.3f);
    EXPECT_EQ(e.animeFrames.size(), 3u);
    EXPECT_EQ(e.animeSpeed, 12.5f);
    // The text asks for 20, which is stored as the upper limit of 16.
    EXPECT_EQ(e.zBias, 16.0f);
    EXPECT_EQ(e.cubeMap, "c.dds");
    EXPECT_EQ(e.waterValue1, 0.06f);
    EXPECT_EQ(e.waterValue2, 0.02f);
    // The whole word is compared, so a stray bit fails as well as a missing one. "@trace 1 0 1"
    // shows up as the X and Z bits alone, and "@water" without values brings kMatWave along with
    // kMatWater.
    EXPECT_EQ(e.flags, kMatTrans | kMatBump | kMatNormalMap | kMatMulti | kMatTraceX | kMatTraceZ | kMatCubeMap |
                           kMatReflect | kMatReflectCasterOff | kMatEffectOnly | kMatNormalLight | kMatFogDisable |
                           kMatLightDisable | kMatWater | kMatWave);

    // A new entry starts from the defaults and takes nothing over from the one before it, however
    // many keywords that one had.
    const SMaterialExtendEntry& plain = *x.entries[1];
    EXPECT_EQ(plain.kind, 2);
    EXPECT_EQ(plain.blend, 1);
    EXPECT_EQ(plain.layer, 0);
    EXPECT_EQ(plain.flags, 0x3001u);
    // 0x7FFFFFFF is what these three hold when the text names no value for them.
    EXPECT_EQ(plain.zEnable, 0x7FFFFFFF);
    EXPECT_EQ(plain.zWrite, 0x7FFFFFFF);
    EXPECT_EQ(plain.cull, 0x7FFFFFFF);
    EXPECT_EQ(plain.bumpValue, 255);
    EXPECT_EQ(plain.transValue1, 4.0f);
    EXPECT_EQ(plain.transMinAlpha, 0.4f);
}

TEST(MaterialExtension, LookupsTakeTheFirstMatchWithoutRegardToCase) {
    recording_extension x;
    // Two texture entries differ only in case, so a lookup that ignores case could return either;
    // layer 1 instead of 2 proves that the earlier one wins. The third has the same name but kind
    // 2, and must be found only under that kind.
    ASSERT_TRUE(x.run("@texture tile.png @layer 1 @texture TILE.PNG @layer 2 @material tile.png @layer 3"));
    ASSERT_NE(x.FindEntry(1, "Tile.Png"), nullptr);
    EXPECT_EQ(x.FindEntry(1, "Tile.Png")->layer, 1);
    EXPECT_EQ(x.FindEntry(2, "TILE.png")->layer, 3);
    EXPECT_EQ(x.FindEntry(1, "tile"), nullptr);  // a texture is found by its name with extension
    EXPECT_EQ(x.FindEntry(2, "other"), nullptr);
}

TEST(MaterialExtension, OptionalValuesAndTheirFlags) {
    struct Case {
        std::string body;
        uint32_t flags;
        float water1, water2, trans1, trans_min;
    };
    // Optional values are told apart from a following keyword: in "@water 0.1 @layer 2" the second
    // value stays at 0.02 and the wave flag stays on, whereas an explicit 0 turns kMatWave off.
    // The defaults leave bit 0 set (0x3001); @trans, and @poket with @clip, leave it clear
    // (0x3000).
    const Case cases[] = {
        {"@water 0.1 0", kMatWater | 0x3001, 0.1f, 0.0f, 4.0f, 0.4f},
        {"@water", kMatWater | kMatWave | 0x3001, 0.06f, 0.02f, 4.0f, 0.4f},
        {"@water 0.1 @layer 2", kMatWater | kMatWave | 0x3001, 0.1f, 0.02f, 4.0f, 0.4f},
        {"@trans", kMatTrans | 0x3000, 0.06f, 0.02f, 4.0f, 0.4f},
        {"@poket @clip", kMatPoket | kMatClip | 0x3000, 0.06f, 0.02f, 4.0f, 0.4f},
    };
    for (const Case& c : cases) {
        recording_extension x;
        ASSERT_TRUE(x.run("@material m " + c.body)) << c.body;
        const SMaterialExtendEntry& e = *x.entries[0];
        EXPECT_EQ(e.flags, c.flags) << c.body;
        EXPECT_EQ(e.waterValue1, c.water1) << c.body;
        EXPECT_EQ(e.waterValue2, c.water2) << c.body;
        EXPECT_EQ(e.transValue1, c.trans1) << c.body;
        EXPECT_EQ(e.transMinAlpha, c.trans_min) << c.body;
    }
}

TEST(MaterialExtension, ErrorsStopTheParseKeepingWhatWasRead) {
    struct Case {
        std::string text;
        std::string line;  // after "CXFileExtend: error: file(*): "
        size_t entries;
    };
    const Case cases[] = {
        {"@texture a @layer 16", "line(1): " + kLayer + "16", 1},
        {"@texture a @layer -1", "line(1): " + kLayer + "-1", 1},
        {"@texture a\n@layer", "line(2): " + kLayer + "null", 1},
        {"@texture a @layer 1\n@texture", "line(2): " + kNoName, 2},
        {"@material a @fog 1", "line(1): " + kBadWord + "@fog", 1},
        {"@material a @bogus", "line(1): " + kBadWord + "@bogus", 1},
        {"@blend copy", "line(1): " + kBadWord + "@blend", 0},
    };
    for (const Case& c : cases) {
        recording_extension x;
        EXPECT_FALSE(x.run(c.text)) << c.text;
        // Exactly one line, since the parse ends at the first error.
        ASSERT_EQ(x.lines.size(), 1u) << c.text;
        EXPECT_EQ(x.lines[0], "CXFileExtend: error: file(*): " + c.line) << c.text;
        EXPECT_EQ(x.entries.size(), c.entries) << c.text;
    }
}

TEST(MaterialExtension, AnimationCountsAreChecked) {
    // The speed is missing here, so the parse fails, but the count of 4 was valid and the frames
    // were already sized by then.
    recording_extension four;
    EXPECT_FALSE(four.run("@texture a @anime 4"));
    ASSERT_EQ(four.entries.size(), 1u);
    EXPECT_EQ(four.entries[0]->animeFrames.size(), 4u);
    EXPECT_EQ(four.lines.size(), 1u);

    // A count no animation needs would make the mesh loader load that many
    // textures: refused before anything is sized.
    for (const char* count : {"5000", "-1", "2147483647"}) {
        recording_extension x;
        EXPECT_FALSE(x.run(std::string("@texture a @anime ") + count + " 1.0")) << count;
        EXPECT_TRUE(x.entries[0]->animeFrames.empty()) << count;
    }
    // 1024 is still accepted, so a tighter limit in the parser would fail here.
    recording_extension most;
    EXPECT_TRUE(most.run("@texture a @anime 1024 1.0"));
    EXPECT_EQ(most.entries[0]->animeFrames.size(), 1024u);
}

TEST(MaterialExtension, DepthBiasIsClamped) {
    // One value above the range, one below and one inside: 20 becomes 16, -3 becomes 0, and 2.5 is
    // kept.
    const std::pair<const char*, float> cases[] = {{"20", 16.0f}, {"-3", 0.0f}, {"2.5", 2.5f}};
    for (const auto& [value, stored] : cases) {
        recording_extension x;
        ASSERT_TRUE(x.run(std::string("@texture a @zbias ") + value));
        EXPECT_EQ(x.entries[0]->zBias, stored) << value;
    }
}

// The archives are reset on both sides of each test, so that no archive state passes from one test
// to another.
class MaterialExtensionFiles : public ::testing::Test {
protected:
    void SetUp() override { ResetArchives(); }
    void TearDown() override { ResetArchives(); }
    testsupport::temp_folder folder;
};

TEST_F(MaterialExtensionFiles, TheTextBesideTheMeshIsOpened) {
    folder.write("mesh/rock.txt", "@texture rock.png @blend add");
    // Only the .txt is written; the mesh need not exist, as its path merely has its extension
    // replaced.
    const std::string mesh = (folder.path() / "mesh" / "rock.x").string();
    auto x = OpenMaterialExtension(mesh.c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->entries.size(), 1u);
    EXPECT_EQ(x->entries[0]->blend, 13);
    EXPECT_EQ(x->Path(), (folder.path() / "mesh" / "rock.txt").string());

    EXPECT_EQ(OpenMaterialExtension((folder.path() / "mesh" / "none.x").string().c_str()), nullptr);

    // A file with an error still comes back with what it read.
    folder.write("mesh/bad.txt", "@texture a @layer 1 @texture b @layer 99");
    // This object is not the recording subclass, so its message goes to the debug output. Capture
    // has to be on before the file is opened, and the text is taken before capture is switched
    // off.
    platform::testing::capture_debug_output(true);
    auto bad = OpenMaterialExtension((folder.path() / "mesh" / "bad.x").string().c_str());
    const std::u16string log = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    ASSERT_NE(bad, nullptr);
    // The second entry stays although its layer of 99 was refused.
    EXPECT_EQ(bad->entries.size(), 2u);
    EXPECT_NE(log.find(u"CXFileExtend: error: file("), std::u16string::npos);
}

}  // namespace
