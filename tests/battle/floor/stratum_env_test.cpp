// The floor's environment and scenery on fixture floors drawn as text, with
// model folders written for each test under a content folder of its own and
// meshes loaded by the null device. What a floor got is read back from the
// model list: each model's file name and the cell of its position.
#include "battle/floor/stratum_env.h"

#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_records.h"
#include "device/d3d_object.h"
#include "engine/archive.h"
#include "engine/byte_io.h"
#include "engine/field_view.h"
#include "field/field_map.h"
#include "klib/fld_writer.h"
#include "support/ascii_map.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;
using testsupport::ascii_rows;

// One cell of 5 x 5 units centred on the origin, so a placed model's translation is the centre of
// its cell.
constexpr char kQuad[] = R"(xof 0303txt 0032
Frame Tile {
  Mesh tile {
    4;
    -2.5;0.0;-2.5;, -2.5;0.0;2.5;, 2.5;0.0;2.5;, 2.5;0.0;-2.5;;
    1;
    4; 0, 1, 2, 3;;
    MeshMaterialList { 1; 1; 0;; Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
  }
}
)";

// One placed model: its file name without folder and extension, its cell.
struct placed_t {
    std::string name;
    int x, y;
    float height;
    float world_x, world_z;
    // Compares the floats exactly, which suits the test that builds the same scenery twice and
    // expects identical positions.
    friend bool operator==(const placed_t&, const placed_t&) = default;
};

// Builds a table of two records: an empty one with id 0x2D000000 and the one the tests look for,
// whose first flag byte the caller chooses.
std::vector<uint8_t> field_table(const std::string& name, uint8_t flags_a) {
    std::vector<uint8_t> recs;
    byte_writer w(recs);
    for (const auto& [id, key, flags] : {std::tuple<uint32_t, std::string, uint8_t>{0x2D000000, "", 0},
                                         {0x2D000007, name, flags_a}}) {
        w.u32(id);
        std::string padded = key;
        // The name field is 16 bytes wide, filled up with zeros. A longer name would be cut to
        // fit.
        padded.resize(16, '\0');
        w.text(padded);
        w.f64(1.0);
        w.f32(0.0f);
        w.f32(0.0f);
        w.f32(1.0f);
        w.u8(flags);
        w.u8(0);
        w.u8(0x01);
        w.u8(0);
    }
    // The record size must equal the bytes written above: 4 for the id, 16 for the name, 8 for the
    // double, 12 for three floats and 4 single bytes make 44.
    return kdl::make_fld1(recs, 44);
}

class Scenery : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        // The base class comes first here and last in TearDown, so the device exists before the
        // first model is loaded and until the last one is gone.
        d3d_app_test::SetUp();
        data_ = std::make_unique<testsupport::data_folder>();
        field::ResetModels();
        reload_floor_tables();
        data_->write("btField", field_table("T\\F", 0));
    }
    void TearDown() override {
        // Models and the map go before the floor, and all of them before the device.
        release();
        // The floor's radar keeps textures of the device: it goes first.
        floor_.reset();
        field::ResetModels();
        reload_floor_tables();
        data_.reset();
        d3d_app_test::TearDown();
    }

    // A model file "mesh\map\t\f_<suffix>.x" (a flat quad unless given).
    void mesh(const std::string& suffix, const std::string& text = kQuad) const {
        // Paths are written in lower case while the table's record is named T\F and dress() asks
        // for t\f, so the record lookup has to ignore case.
        data_->folder().write("mesh/map/t/f_" + suffix + ".x", text);
    }
    // Tiles 0 to 14 with `variants` letters each (0: none).
    void tiles(const std::map<int, int>& variants) const {
        for (const auto& [index, count] : variants) {
            for (int v = 0; v < count; ++v) {
                char suffix[8];
                // Index 5 with v = 0 gives "05a". The two digits matter, since the files are named
                // that way.
                std::snprintf(suffix, sizeof suffix, "%02d%c", index, 'a' + v);
                mesh(suffix);
            }
        }
    }
    void every_tile() const {
        std::map<int, int> all;
        for (int i = 0; i <= 14; ++i) all[i] = 1;
        tiles(all);
    }
    void corridor_pieces() const {
        for (const char* suffix : {"bg01a", "bg01b", "bg01c", "bg02a", "bg02b", "bg02c", "bg03a", "bg03b", "bg03c",
                                   "bg03d", "bg04a", "bg04b", "bg04c", "bg04d", "bg05a"})
            mesh(suffix);
    }
    void environment(const std::string& text) const { data_->folder().write("mesh/map/t/f_env.txt", text); }

    // Loads the floor's environment into a fresh field.
    bool dress(const ascii_rows& rows, int32_t mode = 2, xor128_engine seed = {}) {
        // Drops the previous field first, so a test may call dress() repeatedly and placed() shows
        // the last call alone. The view settings are not reset here; what load_env leaves
        // untouched carries over.
        release();
        floor_ = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
        map_ = new field::CFieldMap();
        const field_holder_t holder{&settings_, map_, &models_};
        // The copy shows that load_env draws from an engine of its own and leaves the caller's
        // seed as it was.
        const xor128_engine before = seed;
        const bool result = load_env(*floor_, holder, seed, mode, "t\\f");
        EXPECT_EQ(seed, before);
        return result;
    }
    // Safe to call again: the list is emptied and the map pointer cleared, so TearDown may follow
    // a dress() that has already released.
    void release() {
        for (CModel* m : models_) m->Release();
        models_.clear();
        if (map_) map_->Release();
        map_ = nullptr;
    }

    // Every model in list order, with the cell its position maps back to.
    std::vector<placed_t> placed() const {
        // Undoes the placement: 5 units to a cell, the floor centred on the origin, z falling as y
        // grows. On a 5 x 5 floor a model at (-2.5, -2.5) gives x = -0.5 + 2.5 = 2 and y = 1.5 +
        // 0.5 = 2, the middle cell.
        const float w = static_cast<float>(floor_->width()), h = static_cast<float>(floor_->height());
        std::vector<placed_t> out;
        for (CModel* base : models_) {
            // The list holds base pointers; the cast is right only as long as load_env puts
            // nothing but field models into it.
            auto* m = static_cast<field::CModel*>(base);
            std::string name = m->mesh && m->mesh->path ? *m->mesh->path : "?";
            name = name.substr(name.find_last_of("\\/") + 1);
            name = name.substr(0, name.rfind('.'));
            // Strips the fixture's own prefix only, so names from the demo content keep their
            // FIELD01_ part.
            if (name.rfind("f_", 0) == 0) name = name.substr(2);
            const float x = m->local._41 / 5.0f + w * 0.5f, y = (h * 0.5f - 1.0f) - m->local._43 / 5.0f;
            out.push_back({name, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), m->local._42,
                           m->local._41, m->local._43});
        }
        return out;
    }
    // The names placed on cell (x, y).
    std::vector<std::string> at(int x, int y) const {
        std::vector<std::string> names;
        for (const auto& p : placed())
            if (p.x == x && p.y == y) names.push_back(p.name);
        return names;
    }
    // Gives no name both for an empty cell and for one with several models, so comparing with a
    // name also proves that nothing was placed there twice.
    std::optional<std::string> one_at(int x, int y) const {
        const auto names = at(x, y);
        if (names.size() != 1) return std::nullopt;
        return names.front();
    }

    std::unique_ptr<testsupport::data_folder> data_;
    std::unique_ptr<implement_t> floor_;
    field::CFieldMap* map_ = nullptr;
    std::vector<CModel*> models_;
    FieldViewSettings settings_;
};

const ascii_rows kRoomOnly = {"#####", "#000#", "#000#", "#000#", "#####"};

TEST_F(Scenery, WithoutTilesOnlyTheRecordAndTheViewSettings) {
    environment("@camera 1 2 3 90 30 150\n@bg_color 1 2 3\n");
    // Pieces and water are present without a single tile, to show that they alone build nothing.
    mesh("bg05a");
    mesh("water01a");
    EXPECT_TRUE(dress(kRoomOnly));
    // The id belongs to the second record of the fixture table, so the lookup went by name and did
    // not stop at the empty first one.
    EXPECT_EQ(floor_->field_record().id, 0x2D000007u);
    EXPECT_EQ(floor_->field_record().flags_b, 0x01);
    EXPECT_FLOAT_EQ(settings_.camera.distance, 150.0f);
    EXPECT_EQ(settings_.bgColor, 0xFF010203u);
    EXPECT_TRUE(models_.empty()) << "no tiles: no pieces, margins or water either";

    // Without the environment file: the defaults with the floor's own camera.
    std::filesystem::remove(data_->folder().path() / "mesh/map/t/f_env.txt");
    // A value that neither the file nor the defaults would give, so the check below shows that the
    // colour is really set back and not just left alone.
    settings_.bgColor = 0x12345678u;
    EXPECT_FALSE(dress(kRoomOnly));
    const FieldViewSettings defaults;
    EXPECT_EQ(settings_.bgColor, defaults.bgColor);
    // In degrees the yaw is 50 and the pitch 25.
    EXPECT_FLOAT_EQ(settings_.camera.yaw, 0.8726646f);
    EXPECT_FLOAT_EQ(settings_.camera.distance, 70.0f);
    EXPECT_FLOAT_EQ(settings_.camera.pitch, 0.4363323f);
    EXPECT_FLOAT_EQ(settings_.camera.targetX, defaults.camera.targetX);
    EXPECT_FLOAT_EQ(settings_.perspective.fov, defaults.perspective.fov);
}

TEST_F(Scenery, AMissingEnvironmentFileStillBuildsTheScenery) {
    every_tile();
    EXPECT_FALSE(dress(kRoomOnly));
    // The scenery is complete although the result is false: the return value reports the absent
    // file and does not stop the build.
    EXPECT_EQ(one_at(2, 2), "05a");
    EXPECT_FALSE(models_.empty());
    // A file holding nothing but a comment is enough to count as present.
    environment("// the fixture floor\n");
    EXPECT_TRUE(dress(kRoomOnly)) << "with the file";
}

TEST_F(Scenery, WallTilesFollowTheFloorAroundThem) {
    environment("// the fixture floor\n");
    every_tile();
    // The wall cell in the middle of a 5 x 5 floor; '0' marks floor.
    const struct {
        // Floor straight beside the wall outranks floor at a corner: with floor to the south and
        // at both northern corners the tile is 02. Two adjacent sides give 10 to 13. Opposite
        // sides, three sides or all four fall back to 14. Corners count only when no side is open,
        // and of two southern corners the south-east one wins.
        const char* rows[3];  // the 3 x 3 neighbourhood
        const char* tile;
    } cases[] = {
        {{"###", "###", "##0"}, "01a"}, {{"###", "###", "0##"}, "03a"}, {{"##0", "###", "###"}, "07a"},
        {{"0##", "###", "###"}, "09a"}, {{"###", "###", "###"}, "14a"}, {{"###", "###", "0#0"}, "01a"},
        {{"###", "###", "#0#"}, "02a"}, {{"###", "##0", "###"}, "04a"}, {{"###", "0##", "###"}, "06a"},
        {{"#0#", "###", "###"}, "08a"}, {{"###", "##0", "#0#"}, "10a"}, {{"###", "0##", "#0#"}, "11a"},
        {{"#0#", "##0", "###"}, "12a"}, {{"#0#", "0##", "###"}, "13a"}, {{"#0#", "###", "#0#"}, "14a"},
        {{"###", "0#0", "###"}, "14a"}, {{"#0#", "0#0", "###"}, "14a"}, {{"000", "0#0", "000"}, "14a"},
        {{"0#0", "###", "#0#"}, "02a"},
    };
    for (const auto& c : cases) {
        ascii_rows rows = {"#####", "", "", "", "#####"};
        // A ring of wall goes round the neighbourhood, so the cell under test is (2, 2) and clear
        // of the outer ring, which follows other rules.
        for (int i = 0; i < 3; ++i) rows[size_t(i + 1)] = std::string("#") + c.rows[i] + "#";
        SCOPED_TRACE(rows[1] + "/" + rows[2] + "/" + rows[3]);
        EXPECT_TRUE(dress(rows));
        EXPECT_EQ(one_at(2, 2), c.tile);
    }
}

// Two rooms joined by a vertical corridor, a corridor running east from the
// lower room with a bend, a branch and a dead end.
const ascii_rows kCorridors = {
    "##########",  //
    "#000######",  //
    "#000######",  //
    "##a#######",  // 2,3: meets the upper room at its north end
    "##.#######",  // 2,4: corridor both ways
    "##b#######",  // 2,5: meets the lower room at its south end
    "#111b..###",  // 4,6: leaves the room eastwards; 5,6 straight; 6,6 bends south
    "#111##..##",  // 6,7: a branch north, east and south; 7,7: a dead end
    "#111##.###",  // 6,8: a dead end
    "##########",
};

TEST_F(Scenery, CorridorPiecesFollowTheirEnds) {
    environment("// the fixture floor\n");
    every_tile();
    corridor_pieces();
    EXPECT_TRUE(dress(kCorridors));
    // Piece 2 runs north to south and piece 1 west to east. The letter tells the ends: a for
    // corridor both ways, b for a room at the north or west end, c here for a room at the south
    // end.
    EXPECT_EQ(one_at(2, 3), "bg02b");
    EXPECT_EQ(one_at(2, 4), "bg02a");
    EXPECT_EQ(one_at(2, 5), "bg02c");
    EXPECT_EQ(one_at(4, 6), "bg01b") << "the room to the west, the corridor running on east";
    EXPECT_EQ(one_at(5, 6), "bg01a");
    EXPECT_EQ(one_at(6, 6), "bg03b") << "floor to the west and the south";
    EXPECT_EQ(one_at(6, 7), "bg04b") << "floor north, east and south";
    EXPECT_EQ(one_at(7, 7), "bg05a") << "a dead end";
    EXPECT_EQ(one_at(6, 8), "bg05a");
    EXPECT_EQ(one_at(2, 2), "05a") << "room floor";
    // Walls beside corridors read the corridor-wall rules.
    EXPECT_EQ(one_at(1, 3), "08a") << "floor north, and the corridor east of it meets the room";
    EXPECT_EQ(one_at(1, 4), "14a") << "floor only to the east, along the corridor";
    EXPECT_EQ(one_at(3, 4), "14a");
    // Room floor lies directly south of this cell, which would make it 02 inside the floor.
    EXPECT_EQ(one_at(1, 0), "14a") << "the outer ring belongs to the margin bands, whatever lies beside it";

    // Without bg5 the corridor cells are floor tiles and the walls read the wall rules.
    std::filesystem::remove(data_->folder().path() / "mesh/map/t/f_bg05a.x");
    EXPECT_TRUE(dress(kCorridors));
    EXPECT_EQ(one_at(2, 4), "05a");
    EXPECT_EQ(one_at(1, 3), "12a");
    EXPECT_EQ(one_at(1, 4), "04a");

    // With bg5 but without bg1 every corridor cell is piece 5.
    mesh("bg05a");
    // Only the straight west-to-east piece is removed, but the north-to-south corridor at (2, 4)
    // changes to piece 5 as well, so bg01a decides for all of them.
    std::filesystem::remove(data_->folder().path() / "mesh/map/t/f_bg01a.x");
    EXPECT_TRUE(dress(kCorridors));
    EXPECT_EQ(one_at(2, 4), "bg05a");
    EXPECT_EQ(one_at(5, 6), "bg05a");
}

TEST_F(Scenery, FailedModelsAreSkippedAndReported) {
    environment("// the fixture floor\n");
    every_tile();
    corridor_pieces();
    // The file exists but cannot be loaded, which is a different case from a missing one: the call
    // reports failure and the rest of the floor is still built.
    mesh("bg02a", "not an x file");
    EXPECT_FALSE(dress(kCorridors));
    EXPECT_EQ(one_at(2, 4), "bg05a") << "the broken piece gives way to piece 5 once";
    EXPECT_EQ(one_at(2, 3), "bg02b");

    mesh("bg05a", "not an x file");
    EXPECT_FALSE(dress(kCorridors));
    EXPECT_TRUE(at(2, 4).empty());
    EXPECT_EQ(one_at(2, 2), "05a");

    // Tiles without variants become 14; without 14 nothing is placed.
    std::filesystem::remove_all(data_->folder().path() / "mesh/map/t");
    environment("// the fixture floor\n");
    tiles({{5, 1}, {14, 1}});
    // The extra column and row of wall put (4, 2) inside the outer ring. It has floor to the west,
    // so it asks for tile 6, which has no file here.
    const ascii_rows walled = {"######", "#000##", "#000##", "#000##", "######", "######"};
    EXPECT_TRUE(dress(walled)) << "falling back to 14 is no failure";
    EXPECT_EQ(one_at(4, 2), "14a") << "tile 6 has no variants";
    EXPECT_EQ(one_at(1, 1), "05a");
    std::filesystem::remove(data_->folder().path() / "mesh/map/t/f_14a.x");
    EXPECT_FALSE(dress(walled));
    EXPECT_TRUE(at(4, 2).empty());
    EXPECT_TRUE(at(0, 0).empty()) << "no margins without tile 14";
    // Just the nine room cells of the 3 x 3 room are left.
    EXPECT_EQ(models_.size(), 9u);
}

// The letters an independent reading of the variant rules gives for `count`
// placements of one index with `n` letters, from `seed`.
std::string reference_letters(int mode, int n, int count, xor128_engine e) {
    // The engine comes in by value, so drawing here never moves the caller's seed. The four words
    // shift down by one and the new last word is the output.
    const auto draw = [&e] {
        const uint32_t t = e.x ^ (e.x << 11);
        e.x = e.y;
        e.y = e.z;
        e.z = e.w;
        e.w = e.w ^ (e.w >> 19) ^ t ^ (t >> 8);
        return e.w;
    };
    // A choice among one takes no output. Otherwise draws from the incomplete last group are
    // thrown away to keep the choice even: with k = 3 only 0xFFFFFFFF is rejected, with k = 2
    // nothing is, since the groups come out whole.
    const auto below = [&](uint32_t k) -> uint32_t {
        if (k <= 1) return 0;
        for (;;) {
            const uint32_t r = draw();
            if (r / k < 0xFFFFFFFFu / k || 0xFFFFFFFFu % k == k - 1) return r % k;
        }
    };
    std::string out;
    // Starts at 0, so in mode 1 the very first placement already treats "a" as a repeat and tries
    // to avoid it.
    int last = 0;
    for (int i = 0; i < count; ++i) {
        int v;
        if (mode >= 2) {
            if (n <= 1) {
                v = 0;
            } else {
                // Two outputs make one fraction, the first its low half and the second its high
                // half; the divisor is 2^64.
                const double first = draw(), second = draw();
                const double r = (first + second * 4294967296.0) / 18446744073709551616.0;
                // The first variant gets half of all placements and the others share the rest.
                // With three letters, a has 1/2 and b and c have 1/4 each, at the price of a third
                // output when the fraction is 0.5 or more.
                v = r < 0.5 ? 0 : n <= 2 ? 1 : 1 + static_cast<int>(below(static_cast<uint32_t>(n - 1)));
            }
        } else {
            v = static_cast<int>(below(static_cast<uint32_t>(n)));
            if (mode == 1 && n >= 2) {
                // At most three redraws, so a repeat remains possible when every try hits the last
                // letter. Mode 0 takes the first draw as it is.
                for (int redraw = 0; redraw < 3 && v == last; ++redraw) v = static_cast<int>(below(uint32_t(n)));
                last = v;
            }
        }
        out += static_cast<char>('a' + v);
    }
    return out;
}

TEST_F(Scenery, VariantLettersByMode) {
    environment("// the fixture floor\n");
    // Room floor has only "a": it consumes no draw, so the margin band's
    // letters come from the untouched seed.
    tiles({{5, 1}, {14, 3}});
    const ascii_rows open = {"00000", "00000", "00000", "00000", "00000"};
    int repeats_seen = 0;
    for (uint32_t s = 1; s <= 12; ++s) {
        const xor128_engine seed{s, 362436069u, 521288629u, s * 7919u};
        // Modes 2 and 3 follow the same branch of the reference, which checks that larger modes
        // behave like 2.
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE("seed " + std::to_string(s) + " mode " + std::to_string(mode));
            EXPECT_TRUE(dress(open, mode, seed));
            std::string letters;
            for (const auto& p : placed()) {
                if (p.name.rfind("05", 0) == 0) {
                    EXPECT_EQ(p.name, "05a");
                } else {
                    // The list keeps the order of placement, so the last characters line up one by
                    // one with the reference's draws.
                    letters += p.name.back();
                }
            }
            // The bands are 15 x 5 on top, 15 x 2 at the bottom and 6 x 8 on each side: 75 + 30 +
            // 48 + 48 = 201. Cells where bands overlap count twice.
            ASSERT_EQ(letters.size(), 201u) << "the four bands of a 5 x 5 floor";
            EXPECT_EQ(letters, reference_letters(mode, 3, 201, seed));
            if (mode == 1) {
                for (size_t i = 1; i < letters.size(); ++i) repeats_seen += letters[i] == letters[i - 1];
            }
            if (mode == 2) {
                // The third letter needs the extra draw among the remaining variants, so finding
                // it shows that this step is taken.
                EXPECT_NE(letters.find('c'), std::string::npos);
            }
        }
    }
    // A repeat needs four draws in a row to hit the last letter: about 1 in
    // 81 placements, where plain draws would repeat 1 in 3.
    EXPECT_GT(repeats_seen, 0);
    // Twelve seeds with 200 neighbouring pairs each make 2400 pairs. One in 81 is about 30
    // repeats, one in 3 would be 800, so the limit of 100 tells the two apart clearly.
    EXPECT_LT(repeats_seen, 100);
}

TEST_F(Scenery, TheSameSeedModeAndFloorGiveTheSameScenery) {
    environment("// the fixture floor\n");
    // Nearly every tile used has two or more variants; with single variants no draw would matter
    // and another seed could not change the result.
    tiles({{1, 2}, {2, 3}, {3, 2}, {4, 2}, {5, 4}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {14, 2}});
    corridor_pieces();
    mesh("water01a");
    const xor128_engine seed{11u, 22u, 33u, 44u};
    for (int mode : {0, 1, 2}) {
        EXPECT_TRUE(dress(kCorridors, mode, seed));
        const std::vector<placed_t> first = placed();
        EXPECT_TRUE(dress(kCorridors, mode, seed));
        EXPECT_EQ(placed(), first) << "mode " << mode;
        // Only the first word of the seed differs, and that is enough to change the letters.
        EXPECT_TRUE(dress(kCorridors, mode, xor128_engine{12u, 22u, 33u, 44u}));
        EXPECT_NE(placed(), first) << "another seed, mode " << mode;
    }
}

TEST_F(Scenery, MarginBandsAndWater) {
    environment("// the fixture floor\n");
    tiles({{5, 1}, {14, 1}});
    mesh("water01a");
    ascii_rows rows(15, std::string(20, '0'));
    for (int alternative : {0, 1}) {
        SCOPED_TRACE(alternative);
        // The table was read for the previous round, so it has to be dropped before the record
        // with the other flag can be seen. Flag 0x04 selects the alternative bands.
        reload_floor_tables();
        data_->write("btField", field_table("T\\F", alternative ? 0x04 : 0x00));
        EXPECT_TRUE(dress(rows));
        std::map<std::pair<int, int>, int> per_cell;
        std::vector<placed_t> water;
        for (const auto& p : placed()) {
            if (p.name == "14a") {
                ++per_cell[{p.x, p.y}];
                EXPECT_FLOAT_EQ(p.height, -0.05f);
            }
            if (p.name == "water01a") water.push_back(p);
        }
        // Counts covered cells, not placements, over a half-open range, so an overlap adds nothing
        // and a full result means the band has no gaps.
        const auto count_in = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) n += per_cell.count({x, y}) ? 1 : 0;
            return n;
        };
        // Placements lie twice where the side bands cross the top and bottom ones: 4 rows at the
        // top and 1 at the bottom, 6 wide on both sides, make 60. Together with the 366 cells that
        // is 426, the sum of the four bands.
        int doubled = 0;
        for (const auto& [cell, n] : per_cell) doubled += n == 2;
        if (!alternative) {
            EXPECT_EQ(count_in(-5, -4, 25, 1), 30 * 5) << "top";
            EXPECT_EQ(count_in(-5, 14, 25, 16), 30 * 2) << "bottom";
            EXPECT_EQ(count_in(-5, -3, 1, 15), 6 * 18) << "left";
            EXPECT_EQ(count_in(19, -3, 25, 15), 6 * 18) << "right";
            EXPECT_EQ(per_cell.size(), 366u);
            EXPECT_EQ(doubled, 60);
            // 32 x 22 cells: 6 x 4 surfaces 30 units apart.
            ASSERT_EQ(water.size(), 24u);
            // The surfaces run along x first, then down in z: from -80 five steps of 30 lead to
            // 70, and from 50 three steps down lead to -40. Six by four covers the area because 32
            // / 6 and 22 / 6 are rounded up.
            EXPECT_EQ(water.front().world_x, -80.0f);
            EXPECT_EQ(water.front().world_z, 50.0f);
            EXPECT_EQ(water[1].world_x, -50.0f);
            EXPECT_EQ(water.back().world_x, 70.0f);
            EXPECT_EQ(water.back().world_z, -40.0f);
            EXPECT_EQ(water.back().height, 0.0f);
        } else {
            EXPECT_EQ(count_in(-5, -6, 25, 1), 30 * 7) << "top";
            EXPECT_EQ(count_in(-5, 14, 25, 15), 30 * 1) << "bottom";
            // The top band grows by two rows and the bottom one loses one, so the covered height
            // goes from 22 to 23 cells.
            EXPECT_EQ(per_cell.size(), 396u);
            EXPECT_EQ(doubled, 72);
            // 32 x 23 cells: still 6 x 4.
            ASSERT_EQ(water.size(), 24u);
            EXPECT_EQ(water.front().world_z, 52.5f);
        }
        EXPECT_EQ(count_in(1, 1, 19, 14), 0) << "no tile 14 inside";
    }
}

TEST_F(Scenery, TheDemoFloorModelsDressAFloorFromThePackedContent) {
    // The fixture's table has no record for the demo folder, so it must go before the packed one
    // can answer.
    data_->remove("btField");
    // The path is widened character by character, which holds only for plain ASCII.
    const std::string pak = std::string(DV_BINARY_DIR) + "/demo/data.pak";
    ASSERT_TRUE(MountArchive(std::u16string(pak.begin(), pak.end()).c_str(), nullptr));
    const ascii_rows rows = {"##########", "#000######", "#000a...##", "#000###.##", "#######.##",
                             "#####111b#", "#####111##", "##########"};
    // Built by hand because dress() always asks for the fixture folder. Using the same members
    // keeps placed() working and lets TearDown release everything.
    floor_ = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    map_ = new field::CFieldMap();
    EXPECT_TRUE(load_env(*floor_, field_holder_t{&settings_, map_, &models_}, xor128_engine{}, 2, "FIELD01\\FIELD01"));
    EXPECT_EQ(floor_->field_record().id, 0x2D000001u);
    EXPECT_FLOAT_EQ(settings_.camera.distance, 120.0f) << "field01_env.txt";
    std::map<std::string, int> kinds;
    // The variant letter is cut off, so FIELD01_05a and FIELD01_05b count as one kind and the
    // totals do not depend on the draws.
    for (const auto& p : placed()) ++kinds[p.name.substr(0, p.name.size() - 1)];
    EXPECT_EQ(kinds["FIELD01_05"], 9 + 6) << "two rooms";
    // Seven corridor cells: four in the row leaving the first room, two going down, and the one
    // marked b beside the second room.
    EXPECT_EQ(kinds["FIELD01_bg01"] + kinds["FIELD01_bg02"] + kinds["FIELD01_bg03"] + kinds["FIELD01_bg05"], 7)
        << "the corridor";
    EXPECT_GT(kinds["FIELD01_14"], 250) << "walls and the margin bands";
    EXPECT_EQ(kinds["FIELD01_water01"], 12) << "22 x 15 cells of floor and margins: 4 x 3 surfaces";
    // The archive is mounted for the whole process, so it is taken out again to keep later tests
    // on their own folders.
    ResetArchives();
}

}  // namespace
