/*
 * Checks how keyframes of an articulated figure become drawable quads. The string helpers build
 * small XML pieces, the fixture writes them as project, cell map and pack files and creates a
 * figure from them, and a test then picks a frame and has the keyframes converted. Results are
 * read back from the figure's parts and from its draw list, which holds just the parts to be
 * drawn, in drawing order. The last two tests need no figure and call the vertex colour functions
 * directly. Expected numbers depend on the cell sizes and the 10-frame animation the fixture
 * writes, so changing those shifts many of them.
 */
#include "puppet/articulated/frame_evaluation.h"

#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace articulated_frame_test {

using articulated::AnimationPair;
using articulated::CArticulated;

// A parent of -1 makes a root part. The extra text lands inside the part's own value element,
// which is how a test adds settings such as an inheritType.
std::string part(const std::string& name, int index, int parent, const std::string& extra = "") {
    return "<value><name>" + name + "</name><arrayIndex>" + std::to_string(index) + "</arrayIndex><parentIndex>" +
           std::to_string(parent) + "</parentIndex><type>normal</type><show>1</show>" + extra + "</value>";
}

// An empty type leaves the ipType attribute out altogether. Such a key holds its value until the
// next one, as the "none holds" case below expects.
std::string key(int time, const std::string& value, const std::string& type = "") {
    return "<key time=\"" + std::to_string(time) + "\"" + (type.empty() ? "" : " ipType=\"" + type + "\"") +
           "><value>" + value + "</value></key>";
}

std::string attribute(const std::string& tag, const std::string& keys) {
    return "<attribute tag=\"" + tag + "\">" + keys + "</attribute>";
}

// The cell "a" of the first cell map, shown from frame 0.
std::string shown(const std::string& cell = "a", int mapId = 0) {
    // The HIDE key with value 0 is as necessary as the cell: a part that has a CELL key but no
    // HIDE key is not drawn.
    return attribute("CELL", key(0, "<mapId>" + std::to_string(mapId) + "</mapId><name>" + cell + "</name>")) +
           attribute("HIDE", key(0, "0"));
}

// The part is matched by name, so the name must equal the one given to part(). A part may also be
// left without any such element, as "mid" is further down.
std::string part_anime(const std::string& name, const std::string& attributes) {
    return "<partAnime><partName>" + name + "</partName><attributes>" + attributes + "</attributes></partAnime>";
}

class ArticulatedFrame : public ::testing::Test {
protected:
    // The counter behind the file names restarts at 0 for each test, so names such as f0 come back
    // with other contents. Clearing the caches on both sides keeps one test from seeing data
    // loaded by another.
    void SetUp() override { articulated::shared::ResetCaches(); }
    void TearDown() override { articulated::shared::ResetCaches(); }

    // A figure of one pack whose first animation (10 frames at 10 per
    // second, sorted by "prio") has `animes`; the cell map "m" holds
    // a (10 x 20 at 0, 0) and b (10 x 20 at 10, 0, rotated).
    CArticulated::Handle figure(const std::string& parts, const std::string& animes, const std::string& more = "") {
        // A new name for each call lets one test build several figures, as the placement cases do
        // in a loop, without two of them sharing a project or pack name.
        const std::string name = "f" + std::to_string(serial++);
        folder.folder().write("articulated/" + name + ".srpj",
                              "<SpriteRigProject><cellmapNames><value>m.srcm</value><value>n.srcm</value></cellmapNames>"
                              "<animepackNames><value>" + name + ".srpk</value></animepackNames></SpriteRigProject>");
        folder.folder().write("articulated/m.srcm",
                              "<SpriteRigCellMap><name>m</name><imagePath>none.png</imagePath><cells>"
                              "<cell><name>a</name><pos>0 0</pos><size>10 20</size></cell>"
                              "<cell><name>b</name><pos>10 0</pos><size>10 20</size><rotated>1</rotated></cell>"
                              "</cells></SpriteRigCellMap>");
        // The second map has no image path, and its one cell has a name not found in the first
        // map, so a lookup by name can end only here.
        folder.folder().write("articulated/n.srcm",
                              "<SpriteRigCellMap><name>n</name><cells><cell><name>c</name><size>4 4</size></cell>"
                              "</cells></SpriteRigCellMap>");
        // The order of the cell map names gives the map ids: 0 is m and 1 is n. Text passed as
        // `more` goes behind the animation "go" and so must consist of whole anime elements.
        folder.folder().write("articulated/" + name + ".srpk",
                              "<SpriteRigAnimePack><name>" + name + "</name><settings><sortMode>prio</sortMode></settings>"
                              "<Model><partList>" + parts + "</partList></Model><cellmapNames><value>m</value>"
                              "<value>n</value></cellmapNames><animeList><anime><name>go</name><settings><fps>10</fps>"
                              "<frameCount>10</frameCount></settings><partAnimes>" + animes + "</partAnimes></anime>" +
                              more + "</animeList></SpriteRigAnimePack>");
        auto f = CArticulated::Create(name.c_str());
        EXPECT_NE(f, nullptr);
        // This function returns a value, so the ASSERT macros, which return nothing, can't be
        // used. The failure is recorded above and the figure is touched only if there is one.
        if (f) {
            EXPECT_TRUE(f->Play({f->currentPack, f->currentAnimation}, true, 0.0));
        }
        return f;
    }

    static void evaluate(CArticulated& f, int frame) {
        // The frame is set by hand instead of by letting time pass, so a test can ask for any
        // frame in any order, even frame 10 of an animation whose frames run from 0 to 9.
        f.frame = frame;
        articulated::ConvertKeyframes(f, {f.currentPack, f.currentAnimation});
    }

    testsupport::data_folder folder;
    int serial = 0;
};

// Before its first HIDE key a part counts as hidden: "late" has its key at frame 10 and is missing
// from frames 0 to 9, while "never" has no such key and is still missing at frame 10.
TEST_F(ArticulatedFrame, HideKeysDecideWhatIsDrawn) {
    const auto f = figure(part("late", 0, -1) + part("never", 1, -1),
                          part_anime("late", attribute("CELL", key(0, "<mapId>0</mapId><name>a</name>")) +
                                                 attribute("HIDE", key(10, "0"))) +
                              part_anime("never", attribute("CELL", key(0, "<mapId>0</mapId><name>a</name>"))));
    // Hidden parts keep their records; only the draw list leaves them out.
    ASSERT_EQ(f->parts.size(), 2u);
    for (int frame = 0; frame < 10; ++frame) {
        evaluate(*f, frame);
        EXPECT_TRUE(f->drawList.empty()) << frame;
    }
    evaluate(*f, 10);
    ASSERT_EQ(f->drawList.size(), 1u);
    EXPECT_EQ(f->drawList[0]->part->name, "late");
    // The conversion settles the frame but leaves the vertices marked as changed.
    EXPECT_FALSE(f->frameDirty);
    EXPECT_TRUE(f->verticesDirty);
}

TEST_F(ArticulatedFrame, PlacementFromKeys) {
    // Each case: the part's extra attributes, the frame, and the corners LT
    // and RT it gives (a 10 x 20 cell about its centre, y upward).
    const struct {
        const char* what;
        std::string attributes;
        int frame;
        // Half of 10 x 20 gives LT (-5, -10) in the plain case. POSY counts upward while the
        // vertex y grows downward, so POSY 10 takes -10 to -20. ROTZ 90 maps (x, y) to (y, -x), so
        // LT lands on (-10, 5) and RT (5, -10) on (-10, -5). Halfway between the linear keys the
        // offset is 50, hence 45 and 55.
        float lt[2], rt[2];
    } cases[] = {
        {"plain", "", 0, {-5, -10}, {5, -10}},
        {"POSY 10 is 10 up", attribute("POSY", key(0, "10")), 0, {-5, -20}, {5, -20}},
        {"ROTZ 90 turns by -pi/2", attribute("ROTZ", key(0, "90")), 0, {-10, 5}, {-10, -5}},
        {"linear 0 to 100, frame 5", attribute("POSX", key(0, "0", "linear") + key(10, "100")), 5, {45, -10}, {55, -10}},
        {"linear 0 to 100, frame 10", attribute("POSX", key(0, "0", "linear") + key(10, "100")), 10, {95, -10}, {105, -10}},
        {"none holds", attribute("POSX", key(0, "0") + key(10, "100")), 9, {-5, -10}, {5, -10}},
        {"IFLV mirrors about the centre", attribute("IFLV", key(0, "1")), 0, {-5, 10}, {5, 10}},
        {"a value that is no number keeps the field", attribute("POSX", key(0, "abc")), 0, {-5, -10}, {5, -10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = figure(part("p", 0, -1), part_anime("p", shown() + c.attributes));
        evaluate(*f, c.frame);
        ASSERT_EQ(f->drawList.size(), 1u);
        const articulated::PartRecord& r = *f->drawList[0];
        // Without corner offsets the quad needs just its four corners and no centre vertex.
        EXPECT_EQ(r.hasCentre, 0);
        EXPECT_NEAR(r.vertices[0].x, c.lt[0], 1e-4f);
        EXPECT_NEAR(r.vertices[0].y, c.lt[1], 1e-4f);
        EXPECT_NEAR(r.vertices[1].x, c.rt[0], 1e-4f);
        EXPECT_NEAR(r.vertices[1].y, c.rt[1], 1e-4f);
    }
}

TEST_F(ArticulatedFrame, CellsAndTextureCoordinates) {
    // mapId 7 is past both cell maps: "c" is found by name in the second.
    const auto f = figure(part("p", 0, -1) + part("q", 1, -1) + part("r", 2, -1),
                          part_anime("p", shown("b")) + part_anime("q", shown("c", 7)) + part_anime("r", shown("a")));
    SrCellMap* m = f->currentPack->resolvedCellMaps.at(0);
    ASSERT_NE(m, nullptr);
    // The scale turns image pixels into texture coordinates, so 10 pixels become 0.1. It has to be
    // set before the evaluation, which computes the coordinates from it.
    m->uvScale[0] = m->uvScale[1] = 0.01f;
    evaluate(*f, 0);
    ASSERT_EQ(f->drawList.size(), 3u);
    const articulated::PartRecord& rotated = *f->drawList[0];
    // In the order LT, RT, LB, RB. Cell b covers x 10 to 20 and y 0 to 20 in the image but lies
    // there turned: its top edge, LT to RT, runs up the left side from v 0.2 to 0.
    const float uv[4][2] = {{0.1f, 0.2f}, {0.1f, 0.0f}, {0.2f, 0.2f}, {0.2f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rotated.vertices[i].u, uv[i][0]) << i;
        EXPECT_FLOAT_EQ(rotated.vertices[i].v, uv[i][1]) << i;
    }
    const articulated::PartRecord& byName = *f->drawList[1];
    EXPECT_EQ(byName.cell->name, "c");
    EXPECT_EQ(byName.cellMap, f->currentPack->resolvedCellMaps.at(1));
    // The record keeps the id written in the key, even though the cell came from map 1.
    EXPECT_EQ(byName.cellMapId, 7);
    // The cell is 4 wide, so a scale other than 0 would give the left and right corners different
    // values.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(byName.vertices[i].u, 0.0f) << "the map without texture";
    // Cell a is not rotated, so its RB corner is simply 10 pixels across: 10 * 0.01.
    EXPECT_FLOAT_EQ(f->drawList[2]->vertices[3].u, 0.1f);
}

TEST_F(ArticulatedFrame, PrioritiesSortStablyByTheirFloor) {
    const auto f = figure(part("two", 0, -1) + part("almost", 1, -1) + part("one", 2, -1) + part("child", 3, 0),
                          part_anime("two", shown() + attribute("PRIO", key(0, "2"))) +
                              part_anime("almost", shown() + attribute("PRIO", key(0, "1.9995"))) +
                              part_anime("one", shown() + attribute("PRIO", key(0, "1"))) +
                              part_anime("child", shown() + attribute("PRIO", key(0, "2"))));
    evaluate(*f, 0);
    std::vector<std::string> order;
    for (const auto* r : f->drawList) order.push_back(r->part->name);
    // 1.9995 ranks as 2, not as 1: a plain floor would put "almost" ahead of "two". The three
    // parts of priority 2 then keep their index order 0, 1, 3.
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "almost", "child"}));
}

// An unstable sort can look stable on a handful of entries, because library sorts often treat
// short ranges differently. Forty parts with only three priorities give long runs of ties.
TEST_F(ArticulatedFrame, LongDrawListsSortStablyToo) {
    std::string parts, animes;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i);
        parts += part(name, i, -1);
        // 7 * i leaves the same remainder as i, so the priorities run 0, 1, 2, 0, 1, 2 and
        // neighbours in the list never start out tied.
        animes += part_anime(name, shown() + attribute("PRIO", key(0, std::to_string((7 * i) % 3))));
    }
    const auto f = figure(parts, animes);
    evaluate(*f, 0);
    ASSERT_EQ(f->drawList.size(), 40u);
    for (size_t i = 1; i < 40; ++i) {
        const auto priority = [](const articulated::PartRecord* r) { return (7 * r->index) % 3; };
        const auto* a = f->drawList[i - 1];
        const auto* b = f->drawList[i];
        // Equal priorities must come in rising index order. Checking neighbours is enough to prove
        // the order of the whole list.
        EXPECT_TRUE(priority(a) < priority(b) || (priority(a) == priority(b) && a->index < b->index)) << i;
    }
}

TEST_F(ArticulatedFrame, ParentsPassOnPlacementAlphaAndHide) {
    const std::string parentFirst = "<inheritType>parent</inheritType>";
    // The grandchild's parent has no part animation.
    const auto f = figure(part("grand", 2, 1, parentFirst) + part("root", 0, -1) + part("mid", 1, 0),
                          part_anime("grand", shown()) +
                              part_anime("root", shown() + attribute("POSX", key(0, "100")) +
                                                     attribute("ALPH", key(0, "0.5"))));
    // "mid" gets no record because it has no part animation, which leaves two records for three
    // parts.
    ASSERT_EQ(f->parts.size(), 2u);
    EXPECT_EQ(f->parts[0].part->name, "root") << "parent first";
    // The grandchild is linked to the root's record, reaching past "mid", which has none. Having
    // the parent earlier in the list means its placement is known when the child's turn comes.
    EXPECT_EQ(f->parts[1].parent, 0);
    evaluate(*f, 0);
    ASSERT_EQ(f->drawList.size(), 2u);
    const articulated::PartRecord& grand = f->parts[1];
    // The root's POSX of 100 less half the cell width of 10.
    EXPECT_NEAR(grand.vertices[0].x, 95.0f, 1e-4f);
    EXPECT_FLOAT_EQ(grand.alpha, 0.5f);
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(grand.vertices[0].diffuse >> 24, 128u);
}

TEST_F(ArticulatedFrame, VertexOffsetsAndColours) {
    const auto f = figure(part("flat", 0, -1) + part("bent", 1, -1),
                          part_anime("flat", shown() + attribute("VERT", key(0, "<LT>0 0</LT><RT>0 0</RT><LB>0 0</LB><RB>0 0</RB>"))) +
                              part_anime("bent", shown() +
                                                     attribute("VERT", key(0, "<LT>-2 2</LT><RT>2 2</RT><LB>0 0</LB><RB>0 0</RB>")) +
                                                     attribute("VCOL", key(0, "<target>vertex</target><blendType>add</blendType>"
                                                                              "<LT><rgba>FF400000</rgba><rate>1</rate></LT>"
                                                                              "<RT><rgba>FF000000</rgba><rate>1</rate></RT>"
                                                                              "<LB><rgba>FF000000</rgba><rate>1</rate></LB>"
                                                                              "<RB><rgba>FF000000</rgba><rate>1</rate></RB>"))));
    // An opaque black base makes the added vertex colours show up unchanged.
    f->colour = 0xFF000000;
    evaluate(*f, 0);
    ASSERT_EQ(f->drawList.size(), 2u);
    EXPECT_EQ(f->drawList[0]->hasCentre, 0) << "all-zero offsets leave the quad as it is";
    const articulated::PartRecord& bent = *f->drawList[1];
    EXPECT_EQ(bent.hasCentre, 1);
    // LT moved left 2 and up 2 (offsets' y is turned upward).
    EXPECT_NEAR(bent.vertices[0].x, -7.0f, 1e-4f);
    // From the plain corner (-5, -10): 2 further left gives -7, 2 further up gives -12.
    EXPECT_NEAR(bent.vertices[0].y, -12.0f, 1e-4f);
    // Added to a black base: 0x40 red at LT; the centre is the average of the four.
    EXPECT_EQ(bent.vertices[0].diffuse, 0xFF400000u);
    EXPECT_EQ(bent.vertices[1].diffuse, 0xFF000000u);
    // Vertex 4 is the centre. Only one corner has red, so the average is 0x40 / 4 = 0x10.
    EXPECT_EQ(bent.vertices[4].diffuse, 0xFF100000u);
}

TEST_F(ArticulatedFrame, ColourOfAPartWithoutVertexColour) {
    const auto f = figure(part("p", 0, -1), part_anime("p", shown()));
    f->colour = 0x80FFFFFF;
    f->alpha = 0.5f;
    evaluate(*f, 0);
    ASSERT_EQ(f->drawList.size(), 1u);
    // The figure's alpha scales just the alpha of its colour: 0x80 * 0.5 = 0x40, with the white
    // kept.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f->drawList[0]->vertices[i].diffuse, 0x40FFFFFFu) << i;
}

TEST(ArticulatedColours, BlendsAgainstTheBase) {
    // (0.5, 0.5, 0.5, 1) at rate 1 against (0.25, 0.25, 0.25, 1), alpha then halved.
    const articulated::VertexColourEntry entry{0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    const float base[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const struct {
        int32_t type;
        // Worked through for red and alpha: add gives 0.25 + 0.5 = 0.75 and (1 + 1) / 2 = 1;
        // subtract gives 0.25 - 0.5 = -0.25 and (1 - 1) / 2 = 0. The result is not clamped here,
        // so a caller may receive a negative component.
        float r, a;
    } cases[] = {{articulated::BLEND_ADD, 0.75f, 1.0f},
                 {articulated::BLEND_SUB, -0.25f, 0.0f},
                 {articulated::BLEND_MUL, 0.125f, 0.5f},
                 {articulated::BLEND_MIX, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        float out[4];
        // The factor 0.5 touches the alpha alone, after the blend; at rate 1 a mix takes the
        // entry's colour entirely.
        articulated::BlendVertexColour(entry, base, c.type, 0.5f, out);
        EXPECT_FLOAT_EQ(out[0], c.r) << c.type;
        EXPECT_FLOAT_EQ(out[3], c.a) << c.type;
    }
}

any::CAny map_of(std::initializer_list<std::pair<const char*, any::CAny>> entries) {
    any::CAny m = any::CAny::make_map();
    // A key given twice keeps its last value. Values may be maps themselves, which is how the
    // nested colour entries are built.
    for (const auto& [k, v] : entries) (*m.map())[k] = v;
    return m;
}

TEST(ArticulatedColours, WholeTowardVertexTakesTheLargestComponents) {
    SrKeyframe k, n;
    k.ipType = SR_IP_LINEAR;
    n.time = 10;
    // No rate is given for the whole colour, and it then counts as 1.
    k.value = map_of({{"target", any::CAny("whole")}, {"color", map_of({{"rgba", any::CAny("FF000000")}})}});
    n.value = map_of({{"target", any::CAny("vertex")},
                      {"LT", map_of({{"rgba", any::CAny("80FF0000")}, {"rate", any::CAny(0.5f)}})},
                      {"RT", map_of({{"rgba", any::CAny("0000FF00")}, {"rate", any::CAny(0.25f)}})},
                      {"LB", map_of({{"rgba", any::CAny("000000FF")}, {"rate", any::CAny(0.0f)}})},
                      {"RB", map_of({{"rgba", any::CAny("00000000")}, {"rate", any::CAny(0.0f)}})}});
    // No single corner has all the maxima: red, alpha and rate come from LT, green from RT and
    // blue from LB.
    const articulated::VertexColourKey mid = articulated::InterpolateVertexColour(k, n, 0.5f);
    EXPECT_EQ(mid.target, 0);
    // Halfway from (0, 0, 0, 1, rate 1) to the maxima (1, 1, 1, 0.502, rate 0.5).
    EXPECT_NEAR(mid.entries[0].r, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.entries[0].g, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.entries[0].b, 0.5f, 1e-6f);
    EXPECT_NEAR(mid.entries[0].a, (1.0f + 128.0f / 255.0f) / 2.0f, 1e-5f);
    // Halfway between rate 1 and the largest corner rate 0.5.
    EXPECT_NEAR(mid.entries[0].rate, 0.75f, 1e-6f);
}

}  // namespace articulated_frame_test
