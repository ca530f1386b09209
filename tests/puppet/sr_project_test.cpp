/*
 * Checks the readers of three XML formats: animation packs, cell maps and projects that refer to
 * both. Each test writes small files into a temporary data folder, loads them by path and inspects
 * the resulting objects. The shared rules are that fields absent from the file keep their first
 * values, unknown enumeration texts become -1 or the "none" type, and a file that is missing or
 * malformed gives null. Project loading also joins folder names, so those tests look at which copy
 * of a pack was read and at what was logged.
 */
#include "puppet/articulated/sr_project.h"

#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sr_project_test {

// A pack file around `body` (the elements inside the root).
std::string pack_file(const std::string& body) {
    // Joins the text without escaping, so the body must already be well-formed XML.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SpriteRigAnimePack>" + body + "</SpriteRigAnimePack>";
}

// One animation "a" with one part animation of `part` holding `attributes`.
std::string anime_with(const std::string& attributes, const std::string& part = "body") {
    // Builds exactly the chain that first_attribute walks: one animation, one part animation, one
    // attribute list.
    return "<animeList><anime><name>a</name><partAnimes><partAnime><partName>" + part +
           "</partName><attributes>" + attributes + "</attributes></partAnime></partAnimes></anime></animeList>";
}

// at() throws when a level is missing, so a pack that was read short fails the test instead of
// reading out of bounds. The reference is good only as long as the pack lives.
const SrAttribute& first_attribute(const SrAnimePack& pack) {
    return *pack.animeList.at(0)->partAnimes.at(0)->attributes.at(0);
}

class SrProjectRead : public ::testing::Test {
protected:
    testsupport::data_folder folder;

    // Writes over the same file on each call. It is written with a forward slash and loaded with a
    // backslash, so the path handling has to treat them alike.
    std::unique_ptr<SrAnimePack> pack(const std::string& body) {
        folder.folder().write("fig/p.srpk", pack_file(body));
        return LoadSsAnimePack("fig\\p.srpk");
    }
};

TEST_F(SrProjectRead, PackEdgeCases) {
    const struct {
        const char* what;
        std::string body;
        std::function<void(const SrAnimePack&)> check;
    } cases[] = {
        {"a stray sibling after two items is a third part",
         "<Model><partList><value><name>a</name></value><value><name>b</name><arrayIndex>1</arrayIndex></value>"
         "<stray><name>c</name></stray></partList></Model>",
         [](const SrAnimePack& p) {
             // List children are taken whatever their element name, so the stray one counts too. A
             // missing arrayIndex reads as 0 and is not filled in from the position.
             ASSERT_EQ(p.Model.partList.size(), 3u);
             EXPECT_EQ(p.Model.partList[2]->name, "c");
             EXPECT_EQ(p.Model.partList[0]->arrayIndex, 0);
             EXPECT_EQ(p.Model.partList[1]->arrayIndex, 1);
         }},
        {"keys after a comment are read",
         anime_with("<attribute tag=\"POSX\"><!-- keys --><key time=\"3\"><value>1</value></key><key time=\"4\"/></attribute>"),
         [](const SrAnimePack& p) {
             // The comment node takes up no slot in the keys, and a key without a value is kept
             // with an empty one.
             const SrAttribute& a = first_attribute(p);
             EXPECT_EQ(a.tag, SR_TAG_POSX);
             ASSERT_EQ(a.keys.size(), 2u);
             EXPECT_EQ(a.keys[0]->time, 3);
             EXPECT_FLOAT_EQ(a.keys[0]->value.real(), 1.0f);
             EXPECT_EQ(a.keys[1]->value.kind(), any::CAny::kEmpty);
         }},
        {"an attribute without keys",
         anime_with("<attribute tag=\"nope\"></attribute>"),
         [](const SrAnimePack& p) {
             // An unknown tag gives -1, but the attribute itself stays in the list.
             EXPECT_EQ(first_attribute(p).tag, -1);
             EXPECT_TRUE(first_attribute(p).keys.empty());
             EXPECT_TRUE(first_attribute(p).keyByTime.empty());
         }},
        {"keys at 0, 5, 5, 10: four keys, three times, the later 5 wins",
         anime_with("<attribute tag=\"ALPH\"><key time=\"0\"/><key time=\"5\"><value>1</value></key>"
                    "<key time=\"5\"><value>2</value></key><key time=\"10\"/></attribute>"),
         [](const SrAnimePack& p) {
             const SrAttribute& a = first_attribute(p);
             EXPECT_EQ(a.keys.size(), 4u);
             ASSERT_EQ(a.keyByTime.size(), 3u);
             // keys owns the objects in file order, while keyByTime only points into it. Of the
             // two keys at time 5 the second, at index 2, overwrites the first in the map; both
             // remain in keys.
             EXPECT_EQ(a.keyByTime.at(5), a.keys[2].get());
         }},
        {"interpolation types and curves",
         anime_with("<attribute tag=\"POSY\"><key time=\"0\"/><key ipType=\"bezier\"/>"
                    "<key ipType=\"hermite\"><curve>1 2 3</curve></key>"
                    "<key ipType=\"bezier\"><curve>1 -2 3.5 4 9</curve></key>"
                    "<key ipType=\"linear\"><curve>1 2 3 4</curve></key></attribute>"),
         [](const SrAnimePack& p) {
             // A curve needs a hermite or bezier key and at least four numbers, read as start
             // time, start value, end time and end value. Three numbers leave all at zero, and the
             // 9 in fifth place is ignored.
             const auto& k = first_attribute(p).keys;
             ASSERT_EQ(k.size(), 5u);
             EXPECT_EQ(k[0]->ipType, SR_IP_NONE);
             EXPECT_EQ(k[1]->ipType, SR_IP_BEZIER);
             EXPECT_EQ(k[1]->curve.startHandleTime, 0.0f);
             EXPECT_EQ(k[2]->curve.startHandleTime, 0.0f) << "three numbers leave the curve";
             EXPECT_EQ(k[3]->curve.startHandleTime, 1.0f);
             EXPECT_EQ(k[3]->curve.startHandleValue, -2.0f);
             EXPECT_EQ(k[3]->curve.endHandleTime, 3.5f);
             EXPECT_EQ(k[3]->curve.endHandleValue, 4.0f);
             EXPECT_EQ(k[4]->curve.startHandleTime, 0.0f) << "only hermite and bezier keys read a curve";
         }},
        {"points: one token, three tokens, two blanks",
         "<settings><pivot>0.5</pivot><canvasSize>320  240</canvasSize><fps>30</fps><sortMode>z</sortMode></settings>"
         "<animeList><anime><settings><pivot>0.5 -0.5 7</pivot><sortMode>Z</sortMode></settings></anime></animeList>",
         [](const SrAnimePack& p) {
             // One token is not enough for a point, so even x keeps its 0 instead of taking the
             // 0.5.
             EXPECT_EQ(p.settings.pivot.x, 0.0f);
             EXPECT_EQ(p.settings.pivot.y, 0.0f);
             EXPECT_EQ(p.settings.canvasSize.x, 320.0f);
             // Two blanks split into "320", an empty text and "240". The empty second token
             // becomes y, so the 240 is never used.
             EXPECT_EQ(p.settings.canvasSize.y, 0.0f);
             EXPECT_EQ(p.settings.fps, 30);
             EXPECT_EQ(p.settings.sortMode, SR_SORT_Z);
             const SrAnimationSettings& s = p.animeList.at(0)->settings;
             // Tokens after the second are ignored, so the 7 has no effect.
             EXPECT_EQ(s.pivot.x, 0.5f);
             EXPECT_EQ(s.pivot.y, -0.5f);
             // Enumeration texts are matched with their case: "z" is known, "Z" is not.
             EXPECT_EQ(s.sortMode, -1);
         }},
        {"part fields, enumerations and inheritance rates",
         "<Model><partList><value><name>p</name><parentIndex>-1</parentIndex><type>normal</type>"
         "<boundsType>circle_smax</boundsType><inheritType>self</inheritType><alphaBlendType>Add</alphaBlendType>"
         "<show>1</show><locked>yes</locked>"
         "<ineheritRates><ALPH>0.5</ALPH><WHAT>0.25</WHAT><FLPH>1</FLPH><POSX/></ineheritRates></value></partList></Model>",
         [](const SrAnimePack& p) {
             const SrPart& part = *p.Model.partList.at(0);
             EXPECT_EQ(part.parentIndex, -1);
             EXPECT_EQ(part.type, SR_PART_NORMAL);
             EXPECT_EQ(part.boundsType, SR_BOUNDS_CIRCLE_SMAX);
             EXPECT_EQ(part.inheritType, SR_INHERIT_SELF);
             // "Add" with a capital is not a known blend type and gives -1.
             EXPECT_EQ(part.alphaBlendType, -1);
             EXPECT_EQ(part.show, 1);
             // The flag is read as a number, and "yes" has no digits, so it gives 0.
             EXPECT_EQ(part.locked, 0);
             // Goes through all tags, so the ones the file leaves out are checked as well. Those
             // start at 1 except for the four listed, which start at 0. FLPH is not among them
             // because the file sets it to 1, and the unknown WHAT changes nothing.
             for (int32_t tag = 0; tag < kSrAttributeTagCount; ++tag) {
                 float expected = tag == SR_TAG_HIDE || tag == SR_TAG_IFLH || tag == SR_TAG_IFLV || tag == SR_TAG_FLPV ? 0.0f : 1.0f;
                 if (tag == SR_TAG_ALPH) expected = 0.5f;
                 if (tag == SR_TAG_POSX) expected = 0.0f;  // a rate without text
                 EXPECT_EQ(part.inheritRates[static_cast<size_t>(tag)], expected) << AttributeTagText(tag);
             }
         }},
        {"value trees",
         anime_with("<attribute tag=\"CELL\"><key><value><mapId>0</mapId><name>face01</name><deep><x>1</x></deep>"
                    "<empty/><name>face02</name></value></key><key><value>text<b>2</b></value></key></attribute>"),
         [](const SrAnimePack& p) {
             // A value with child elements becomes a map from element name to value, nested to the
             // same rule; a numeric leaf becomes a float.
             const any::CAny& v = first_attribute(p).keys.at(0)->value;
             ASSERT_EQ(v.kind(), any::CAny::kMap);
             EXPECT_EQ(v.lookup("mapId").kind(), any::CAny::kFloat);
             EXPECT_EQ(*v.lookup("name").text(), "face02") << "a later child replaces an earlier one";
             EXPECT_FLOAT_EQ(v.lookup("deep").lookup("x").real(), 1.0f);
             // An element without content is present with an empty value, which the count tells
             // apart from a name that is absent.
             EXPECT_EQ(v.map()->count("empty"), 1u);
             EXPECT_EQ(v.lookup("empty").kind(), any::CAny::kEmpty);
             const any::CAny& mixed = first_attribute(p).keys.at(1)->value;
             ASSERT_EQ(mixed.kind(), any::CAny::kMap) << "text beside children is dropped";
             EXPECT_FLOAT_EQ(mixed.lookup("b").real(), 2.0f);
         }},
        {"wrong root: first values",
         "",
         [](const SrAnimePack& p) {
             // The root holds nothing here, so each field shows the value it had before reading.
             EXPECT_TRUE(p.name.empty());
             EXPECT_EQ(p.settings.sortMode, -1);
             EXPECT_TRUE(p.animeList.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = pack(c.body);
        // Ends the whole test if loading fails, whereas an ASSERT inside a check returns from that
        // lambda only and the remaining cases still run.
        ASSERT_NE(p, nullptr);
        c.check(*p);
    }
}

TEST_F(SrProjectRead, CellMapFieldsAndFlags) {
    folder.folder().write("fig/m.srcm",
                          "<SpriteRigCellMap><name>m</name><imagePath>img/m.png</imagePath><pixelSize>128 64</pixelSize>"
                          "<wrapMode>Clamp</wrapMode><filterMode>linear</filterMode><overrideTexSettings>1</overrideTexSettings>"
                          "<cells><cell><name>a</name><pos>1 2</pos><size>3 4</size><rotated>1</rotated></cell>"
                          "<cell><rotated>true</rotated></cell><cell><rotated>2</rotated></cell><cell/></cells>"
                          "</SpriteRigCellMap>");
    const auto map = LoadSsCellMap("fig\\m.srcm");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->imagePath, "img/m.png");
    EXPECT_EQ(map->pixelSize.x, 128.0f);
    // "Clamp" has a capital, so it is unknown and gives -1, while the lower-case "linear" is
    // recognised.
    EXPECT_EQ(map->wrapMode, -1);
    EXPECT_EQ(map->filterMode, SR_FILTER_LINEAR);
    EXPECT_TRUE(map->overrideTexSettings);
    ASSERT_EQ(map->cells.size(), 4u);
    EXPECT_EQ(map->cells[0]->size.y, 4.0f);
    // Only the text "1" sets the flag: "true", "2" and a missing element all read as false.
    const bool rotated[] = {true, false, false, false};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(map->cells[i]->rotated, rotated[i]) << i;
    // Reading a cell map records the image path but does not load the image.
    EXPECT_EQ(map->texture, nullptr);
}

// Japanese text: element content is stored in code page 932, attribute texts
// and element names stay UTF-8.
TEST_F(SrProjectRead, ElementTextIsCp932AttributesStayUtf8) {
    const std::string kana = "\xE3\x81\x82";  // HIRAGANA A in UTF-8
    const std::string kana932 = "\x82\xA0";
    // Puts the same character in five places: the name text, the tag, the ipType, a child
    // element's name and that child's text. Only the two element texts are converted.
    const auto p = pack("<name>" + kana + "</name>" +
                        anime_with("<attribute tag=\"" + kana + "\"><key ipType=\"" + kana + "\"><value><" + kana +
                                   ">" + kana + "</" + kana + "></value></key></attribute>"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, kana932);
    const SrAttribute& a = first_attribute(*p);
    EXPECT_EQ(a.tag, -1);
    EXPECT_EQ(a.keys.at(0)->ipType, SR_IP_NONE);
    const any::CAny& v = a.keys.at(0)->value;
    ASSERT_NE(v.map(), nullptr);
    ASSERT_EQ(v.map()->count(kana), 1u) << "the key stays UTF-8";
    EXPECT_EQ(*v.lookup(kana).text(), kana932);
}

TEST_F(SrProjectRead, BrokenFilesGiveNull) {
    // The name element is never closed, so the document is malformed. This differs from a
    // well-formed file with another root, which still gives an object.
    folder.folder().write("fig/bad.srpk", "<SpriteRigAnimePack><name>x</SpriteRigAnimePack>");
    folder.folder().write("fig/empty.srpk", "");
    EXPECT_EQ(LoadSsAnimePack("fig\\bad.srpk"), nullptr);
    EXPECT_EQ(LoadSsAnimePack("fig\\empty.srpk"), nullptr);
    EXPECT_EQ(LoadSsCellMap("fig\\none.srcm"), nullptr);
    EXPECT_EQ(LoadSsProject("fig\\none.srpj"), nullptr);
}

// Either list may be empty; its enclosing element is written all the same.
std::string project_file(const std::string& settings, const std::string& packs, const std::string& maps = "") {
    return "<SpriteRigProject><settings>" + settings + "</settings><cellmapNames>" + maps +
           "</cellmapNames><animepackNames>" + packs + "</animepackNames></SpriteRigProject>";
}

TEST_F(SrProjectRead, ProjectJoinsItsFolders) {
    // Two packs share the file name b and differ in their inner name, so the name that was read
    // tells which folder was searched.
    folder.folder().write("data/fig/b", pack_file("<name>here</name>"));
    folder.folder().write("data/anim/b", pack_file("<name>there</name>"));
    folder.folder().write("data/anim/sub/c", pack_file("<name>deeper</name>"));
    folder.folder().write("data/maps/m", "<SpriteRigCellMap><name>map</name></SpriteRigCellMap>");
    const struct {
        const char* what;
        const char* path;
        std::string settings;
        std::string packs;
        std::vector<std::string> names;
    } cases[] = {
        {"no base folder", "data\\fig\\a.srpj", "", "<value>b</value>", {"here"}},
        {"a relative base folder", "data\\fig\\a.srpj", "<animeBaseDirectory>..\\anim</animeBaseDirectory>",
         "<value>b</value><value>sub\\c</value>", {"there", "deeper"}},
        {"forward slashes", "data/fig/a.srpj", "<animeBaseDirectory>../anim/</animeBaseDirectory>",
         "<value>b</value>", {"there"}},
        {"a missing pack is left out", "data\\fig\\a.srpj", "", "<value>gone</value><value>b</value>", {"here"}},
        {"a join past the path limit is left out", "data\\fig\\a.srpj",
         "<animeBaseDirectory>" + std::string(300, 'x') + "</animeBaseDirectory>", "<value>b</value>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case, always with the same cell map folder, so the map must load
        // whatever happens to the packs.
        folder.folder().write("data/fig/a.srpj",
                              project_file(c.settings + "<cellMapBaseDirectory>..\\maps</cellMapBaseDirectory>", c.packs,
                                           "<value>m</value>"));
        // Empties the log so that only messages from this load are counted below.
        folder.take_log();
        const auto project = LoadSsProject(c.path);
        ASSERT_NE(project, nullptr);
        std::vector<std::string> names;
        for (const auto& p : project->animePacks) names.push_back(p->name);
        // Without a base folder, packs are looked up beside the project file. A relative one is
        // joined to that folder, and a separator is supplied when it does not end in one. Packs
        // that fail to load leave no gap or null entry.
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(project->cellMaps.size(), 1u);
        EXPECT_EQ(project->cellMaps[0]->name, "map");
        // Nine characters cover "data\fig\" with its last separator, in whichever slash style the
        // path was given.
        EXPECT_EQ(project->projectDirectory, std::string(c.path).substr(0, 9));
        const std::string log = folder.take_log();
        size_t found = 0;
        for (size_t at = log.find("File not found."); at != std::string::npos; at = log.find("File not found.", at + 1))
            ++found;
        // The expected count hangs on the word "missing" in the case label, so rewording a label
        // can change the outcome. The overlong join is expected to log no such message, as no file
        // is looked up for it.
        EXPECT_EQ(found, std::string(c.what).find("missing") != std::string::npos ? 1u : 0u) << log;
    }
}

TEST_F(SrProjectRead, ProjectFirstValuesAndSettings) {
    folder.folder().write("w.srpj", "<Other/>");
    auto project = LoadSsProject("w.srpj");
    // A well-formed file with a foreign root still gives a project, with its first values in
    // place.
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->animeBaseDirectory.empty());
    EXPECT_EQ(project->wrapMode, -1);
    EXPECT_TRUE(project->animePacks.empty());
    EXPECT_TRUE(project->projectDirectory.empty()) << "no separator, no folder";

    folder.folder().write("s.srpj", project_file("<imageBaseDirectory>img</imageBaseDirectory><wrapMode>mirror</wrapMode>"
                                                 "<queryExportBaseDirectory>1</queryExportBaseDirectory>",
                                                 "<value>a</value><odd>b</odd>", "<value/>"));
    project = LoadSsProject("s.srpj");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->imageBaseDirectory, "img");
    EXPECT_EQ(project->wrapMode, SR_WRAP_MIRROR);
    EXPECT_TRUE(project->queryExportBaseDirectory);
    // The names are kept as written although neither file exists here, and the element name around
    // them does not matter.
    EXPECT_EQ(project->animepackNames, (std::vector<std::string>{"a", "b"}));
    // An empty element counts as one empty name, not as none.
    EXPECT_EQ(project->cellmapNames, (std::vector<std::string>{""}));
}

// Each single space ends a token, so a doubled or trailing one yields an empty token, and empty
// input yields one empty token. A tab is ordinary text. This is what makes "320  240" lose its
// second number in a point.
TEST(SrProjectText, SplitAndDirectory) {
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } splits[] = {{"", {""}}, {"1  2", {"1", "", "2"}}, {"a ", {"a", ""}}, {"a\tb", {"a\tb"}}};
    for (const auto& c : splits) EXPECT_EQ(SplitAtSpace(c.text), c.tokens) << '"' << c.text << '"';
    const struct {
        const char* path;
        const char* folder;
    } folders[] = {{"data\\fig\\a.srpj", "data\\fig\\"}, {"data/fig/a.srpj", "data/fig/"}, {"a\\b/c", "a\\b/"},
                   {"a/b\\c", "a/b\\"}, {"a.srpj", ""}};
    // Cuts after the last separator of either kind and keeps it, so mixed paths work; without a
    // separator the folder is empty.
    for (const auto& c : folders) EXPECT_EQ(DirectoryOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(Utf8ToCp932(nullptr), "");
    // The literal is in two pieces because the hex escape would otherwise take in the letter a as
    // another digit.
    EXPECT_EQ(Utf8ToCp932("\xFF" "a"), "?a") << "a broken sequence becomes a character the code page lacks";
}

}  // namespace sr_project_test
