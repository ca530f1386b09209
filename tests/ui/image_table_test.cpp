// The image and glyph tables and the widgets drawn from them: record
// lookups, glyph arrays and kerning maps (with damaged codes), texture
// folders, quads and texture coordinates, image gauges that crop, and
// number texts' digits, kerning, alignment and filtering.
#include "ui/image_table.h"

#include "device/font_desc.h"
#include "ui/font_text.h"

#include "klib/fld_writer.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

// Writes an image table, a glyph table and one 64 by 32 picture into a test content folder, then
// checks what the record lookups and the widgets make of them. Two packing helpers turn plain rows
// into fixed-size records, and the fixture reloads the tables from those bytes before a test body
// runs. Widget tests build an object, call prepare with a root context and read the resulting
// corners and texture coordinates; draw comes after prepare. NaN in a row stands for an origin or
// edge to be worked out from the picture's size.
const float nan_f = std::nanf("");

struct image_row_t {
    int32_t id, icon;
    float ox, oy, l, t, r, b;
    std::string name;  // up to 32 bytes; exactly 32 leaves no zero
};

std::vector<uint8_t> image_table(const std::vector<image_row_t>& rows) {
    std::vector<uint8_t> bytes;
    for (const image_row_t& r : rows) {
        uint8_t record[64] = {};
        std::memcpy(record, &r.id, 4);
        std::memcpy(record + 4, &r.icon, 4);
        const float f[6] = {r.ox, r.oy, r.l, r.t, r.r, r.b};
        std::memcpy(record + 8, f, 24);
        std::memcpy(record + 32, r.name.data(), std::min<size_t>(r.name.size(), 32));
        bytes.insert(bytes.end(), record, record + 64);
    }
    return kdl::make_fld1(bytes, 64);
}

// glyph_table copies these 20 bytes as they lie in memory, two 32-bit integers and three floats,
// so the order and size of the fields are the record layout. Adding or moving a field would shift
// what the reader sees.
struct entry_t {
    int32_t code, image;
    float offset, advance, extent;
};
// A kerning pair travels in an ordinary entry slot, marked by code -1. The first code sits in the
// low 16 bits of image and the second in the high 16, so kern(10, 2, -3.0f) stores 10 + 2 * 65536
// = 131082, with the amount in offset.
entry_t kern(uint16_t first, uint16_t second, float value) {
    entry_t e{-1, int32_t(uint32_t(first) | uint32_t(second) << 16), value, 0.0f, 0.0f};
    return e;
}

// A record is 4 bytes of charset plus six 20-byte entries, 124 in total. Entries past the sixth
// are dropped without notice, so a charset with more must be split over several rows with the same
// number. Unfilled slots stay zero, which reads as code 0 with image 0.
std::vector<uint8_t> glyph_table(const std::vector<std::pair<int32_t, std::vector<entry_t>>>& rows) {
    std::vector<uint8_t> bytes;
    for (const auto& [charset, entries] : rows) {
        uint8_t record[124] = {};
        std::memcpy(record, &charset, 4);
        for (size_t i = 0; i < entries.size() && i < 6; ++i) std::memcpy(record + 4 + 20 * i, &entries[i], 20);
        bytes.insert(bytes.end(), record, record + 124);
    }
    return kdl::make_fld1(bytes, 124);
}

class image_tables : public testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        // A 64 x 32 picture.
        std::filesystem::create_directories(content.folder().path() / "bmp");
        platform::testing::rgba_image picture;
        picture.width = 64;
        picture.height = 32;
        picture.pixels.assign(64 * 32 * 4, 0xFF);
        ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "pic.png").string(), picture));
        // The rows are not in id order, so the lookups cannot lean on file order. Row 30 has NaN
        // for its origin and its right and bottom edges, row 20 has a name with no terminator, and
        // row 40 names its file by a backslash path.
        content.write("btImage", image_table({
                                     {30, 7, nan_f, nan_f, 0, 0, nan_f, nan_f, "pic"},
                                     {10, 3, -2, -4, 8, 0, 24, 16, "pic"},
                                     {20, 0, 0, 0, 0, 0, 10, 10, std::string(32, 'a')},
                                     {40, 0, 0, 0, 0, 0, 64, 32, "..\\SPRITE\\bt_face"},
                                     // glyph images: digits 10 wide, 16 high, top at -8
                                     {100, 0, 0, -8, 0, 0, 10, 16, "pic"},
                                 }));
        // Charset 5 needs two records: eleven glyphs and one pair make twelve entries. Charset 6
        // holds the damaged cases: a code far too large, code 3 given twice with different images,
        // and a pair whose two codes are both 0.
        content.write("btChCode",
                      glyph_table({
                          {5, {{0, 100, 0, 10, 10}, {1, 100, 0, 10, 10}, {2, 100, 0, 10, 10}, {3, 100, 0, 10, 10},
                               {4, 100, 0, 10, 10}, {5, 100, 0, 10, 10}}},
                          {5, {{6, 100, 0, 10, 10}, {7, 100, 0, 10, 10}, {8, 100, 0, 10, 10}, {9, 100, 0, 10, 10},
                               {10, 100, 0, 12, 12}, kern(10, 2, -3.0f)}},
                          {6, {{70000, 100, 0, 1, 1}, {3, 100, 0, 1, 1}, {3, 999, 0, 2, 2}, kern(0, 0, 9.0f)}},
                      }));
        // Must follow both writes, or the tables would still hold what was loaded before this
        // test. The log is emptied after it so that a test reading the log sees only messages from
        // its own calls.
        widget::reload_image_tables();
        (void)content.take_log();
    }
    void TearDown() override {
        widget::reload_image_tables();
        null_device_test::TearDown();
    }

    draw::draw_context root() const {
        draw::draw_context c;
        c.transform = graphic::default_matrix();
        return c;
    }

    testsupport::data_folder content;
};

TEST_F(image_tables, RecordsAreFoundByIdAndNamesEndAtTheirField) {
    EXPECT_EQ(find_image_record(10).icon(), 3);
    EXPECT_EQ(find_image_record(30).id(), 30);
    EXPECT_FALSE(find_image_record(15));
    EXPECT_FALSE(find_image_record(1000));
    EXPECT_EQ(find_image_record(20).name(), std::string(32, 'a')) << "no zero: the name stops at 32 bytes";
}

TEST_F(image_tables, GlyphArraysSkipHugeCodesAndLaterEntriesWin) {
    const widget::glyph_table_t& digits = widget::glyph_table_for(5);
    // The array is indexed by code, so its length is the highest accepted code plus one: 10 + 1
    // across both records of charset 5, and 3 + 1 for charset 6 below.
    ASSERT_EQ(digits.size(), 11u);
    EXPECT_EQ(digits[10].advance, 12.0f);
    const widget::glyph_table_t& damaged = widget::glyph_table_for(6);
    ASSERT_EQ(damaged.size(), 4u) << "code 70000 does not size the array";
    EXPECT_EQ(damaged[1].code, -1) << "gaps hold no glyph";
    EXPECT_EQ(damaged[3].image, 999);
    EXPECT_NE(content.take_log().find("70000"), std::string::npos);
    EXPECT_TRUE(widget::glyph_table_for(77).empty());
    EXPECT_EQ(widget::kerning_table_for(5).at(10).at(2), -3.0f);
    EXPECT_TRUE(widget::kerning_table_for(6).empty()) << "an empty pair is ignored";
}

TEST_F(image_tables, SpriteNamesComeFromTheSpriteFolderAnyCase) {
    // Row 40 spells the folder in capitals and has no extension, while the texture name carries
    // the folder in lower case with .spr added. A bare name such as pic is found as a .png
    // instead.
    const std::string sprite(widget::texture_for(find_image_record(40))->name.c_str());
    EXPECT_NE(sprite.find("sprite"), std::string::npos);
    EXPECT_NE(sprite.find("bt_face.spr"), std::string::npos);
    EXPECT_EQ(sprite.find("SPRITE"), std::string::npos);
    const std::string picture(widget::texture_for(find_image_record(10))->name.c_str());
    EXPECT_NE(picture.find("pic.png"), std::string::npos);
    EXPECT_EQ(widget::texture_for(imageinf_t()), nullptr);
}

TEST_F(image_tables, IconStripsAreCutAsWideAsTheirRecord) {
    const auto strip = widget::make_user_icon(10);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->cell_size, 16);
    EXPECT_EQ(widget::make_user_icon(15), nullptr);
}

TEST_F(image_tables, QuadsCentreNaNOriginsAndCoverTheWholeFileForNaNEdges) {
    widget::image_box_t whole(30, {100, 100});
    // A NaN right and bottom become the picture's 64 and 32, and a NaN origin becomes minus half
    // of that size, so the quad runs from -32 to 32 and from -16 to 16 with the anchor in its
    // middle.
    EXPECT_EQ(whole.quad.left, -32.0f);
    EXPECT_EQ(whole.quad.top, -16.0f);
    EXPECT_EQ(whole.quad.right, 32.0f);
    EXPECT_EQ(whole.quad.bottom, 16.0f);
    EXPECT_EQ(whole.quad.uv[2].x, 1.0f);

    widget::image_box_t part(10, {100, 100}, 1.0, 2.0f);
    // The quad is kept unscaled: left is the origin -2 and right is -2 + (24 - 8) = 14. Prepare
    // applies the scale of 2 and then the position, giving 100 - 2 * 2 = 96 on the left and 100 +
    // (-4 + 16) * 2 = 124 at the bottom.
    EXPECT_EQ(part.quad.left, -2.0f);
    EXPECT_EQ(part.quad.right, 14.0f);
    EXPECT_FLOAT_EQ(part.quad.uv[0].x, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(part.quad.uv[2].y, 16.0f / 32.0f);
    part.prepare(root());
    EXPECT_EQ(part.source[0].x, 96.0f) << "scaled by 2 around the anchor";
    EXPECT_EQ(part.source[2].y, 124.0f);

    widget::image_box_t missing(12345, {0, 0});
    EXPECT_EQ(missing.texture, nullptr);
    const size_t before = backend->log.size();
    missing.prepare(root());
    missing.draw(root());
    EXPECT_EQ(backend->log.size(), before) << "no record: nothing drawn";
}

TEST_F(image_tables, AGaugeCropsItsImage) {
    widget::image_gauge_t gauge(30, widget::directional_t::right, {0, 0});
    gauge.set_value(0.25);
    gauge.prepare(root());
    EXPECT_EQ(gauge.source[0].x, -32.0f);
    EXPECT_EQ(gauge.source[1].x, -16.0f) << "a quarter of 64 pixels";
    EXPECT_FLOAT_EQ(gauge.vertices[1].u, 0.25f) << "cropped, not squeezed";
    // Upwards the image fills from its bottom edge: at 0.5 the top corner moves down from -16 to 0
    // and its v from 0 to 0.5, while the bottom v stays at 1.
    gauge.set_dir(widget::directional_t::up).set_value(0.5);
    gauge.prepare(root());
    EXPECT_EQ(gauge.source[0].y, 0.0f);
    EXPECT_FLOAT_EQ(gauge.vertices[0].v, 0.5f);
    EXPECT_FLOAT_EQ(gauge.vertices[3].v, 1.0f);
}

TEST_F(image_tables, NumberTextsShowUnsignedDigitsWithPrefixAndKerning) {
    widget::image_text_t text(5, {100.0f, 50.0f});
    text.set_number(-1);
    text.prepare(root());
    // The value is read as unsigned 32 bits, so -1 shows as 4294967295, most significant digit
    // first. Zero must still yield one digit.
    EXPECT_EQ(text.codes, (std::vector<int32_t>{4, 2, 9, 4, 9, 6, 7, 2, 9, 5}));
    text.set_number(0);
    text.prepare(root());
    EXPECT_EQ(text.codes, (std::vector<int32_t>{0}));

    text.set_number(25).set_prefix_ten().set_align(-1, 1);
    text.prepare(root());
    EXPECT_EQ(text.codes, (std::vector<int32_t>{10, 2, 5}));
    ASSERT_EQ(text.placed.size(), 3u);
    // r = 100 <= 100: anchor 100.15; prefix advance 12, then kerning -3.
    EXPECT_FLOAT_EQ(text.placed[0].box->position.x, 100.15f);
    EXPECT_FLOAT_EQ(text.placed[1].box->position.x, 100.15f + 12.0f - 3.0f);
    EXPECT_FLOAT_EQ(text.placed[2].box->position.x, 100.15f + 12.0f - 3.0f + 10.0f);
    EXPECT_EQ(text.placed[0].box->position.y, 50.0f);
    EXPECT_FLOAT_EQ(text.total_width, 12.0f - 3.0f + 10.0f + 10.0f);

    text.set_align(1, -1);
    text.prepare(root());
    EXPECT_FLOAT_EQ(text.placed[0].box->position.x, 100.15f - text.total_width) << "right end at the position";
    // The glyphs have their top at -8 from their anchor, so putting that top at 50 moves the
    // anchor to 50 + 8 = 58.
    EXPECT_EQ(text.placed[0].box->position.y, 58.0f) << "top at the position";

    text.set_align(0, 0);
    text.prepare(root());
    EXPECT_FLOAT_EQ(text.placed[0].box->position.x, 100.15f - text.total_width * 0.5f);
}

TEST_F(image_tables, ANumberThatChangesDrawsAsANewTextOfItsValueAndKeepsItsBoxes) {
    // The boxes of earlier values come back for later ones; each value must
    // still place, tint and cut its glyphs as a text made for it would.
    widget::image_text_t counting(5, {100.0f, 50.0f});
    struct step_t {
        int32_t number;
        D3DCOLOR colour;
        double alpha;
        uint8_t round;
        int32_t align_h;
    };
    // Digit counts go 2, 4, 1, 4, 1, 5, so boxes are both given up and taken again. Value 1234
    // comes twice with different colour, alpha, rounding and alignment, so a setting left over
    // from its first showing would differ from the fresh text.
    const step_t steps[] = {{25, 0xFFFFFFFFu, 1.0, 0, 0},   {1234, 0xFF8080FFu, 0.5, 1, -1}, {7, 0xFFFFFFFFu, 1.0, 0, 1},
                            {1234, 0xFFFFFFFFu, 0.25, 0, 0}, {0, 0x80FF0000u, 1.0, 1, -1}, {99999, 0xFFFFFFFFu, 1.0, 0, 0}};
    std::vector<const widget::image_box_t*> earlier;
    bool kept_one = false;
    for (const step_t& step : steps) {
        SCOPED_TRACE(step.number);
        counting.set_number(step.number).set_color(step.colour).set_alpha(step.alpha).set_round(step.round);
        counting.set_align(step.align_h, 0);
        counting.prepare(root());
        widget::image_text_t fresh(5, {100.0f, 50.0f});
        fresh.set_number(step.number).set_color(step.colour).set_alpha(step.alpha).set_round(step.round);
        fresh.set_align(step.align_h, 0);
        fresh.prepare(root());
        ASSERT_EQ(counting.placed.size(), fresh.placed.size());
        for (size_t i = 0; i < fresh.placed.size(); ++i) {
            const widget::image_box_t& a = *counting.placed[i].box;
            const widget::image_box_t& b = *fresh.placed[i].box;
            EXPECT_EQ(a.position, b.position) << i;
            EXPECT_EQ(a.scale, b.scale) << i;
            EXPECT_EQ(a.color, b.color) << i;
            EXPECT_EQ(a.alpha, b.alpha) << i;
            EXPECT_EQ(a.round, b.round) << i;
            for (size_t v = 0; v < 4; ++v) {
                EXPECT_EQ(a.source[v].x, b.source[v].x) << i;
                EXPECT_EQ(a.source[v].y, b.source[v].y) << i;
                EXPECT_EQ(a.vertices[v].u, b.vertices[v].u) << i;
                EXPECT_EQ(a.vertices[v].v, b.vertices[v].v) << i;
            }
            ASSERT_TRUE(a.texture && b.texture);
            EXPECT_EQ(a.texture->name, b.texture->name) << i;
            kept_one = kept_one || std::find(earlier.begin(), earlier.end(), &a) != earlier.end();
        }
        for (const auto& g : counting.placed) earlier.push_back(g.box.get());
    }
    EXPECT_TRUE(kept_one) << "a later value takes a box made for an earlier one";
    EXPECT_LE(counting.spare.size(), widget::image_text_t::max_spare_boxes);
}

TEST_F(image_tables, AnUnreadDeviceGetsNoImageQuadButIsLeftAsADrawnOneLeavesIt) {
    IDirect3DDevice9* d = device;
    // Recording is a global switch, and a failed ASSERT returns early from the test; the
    // destructor turns it back on either way.
    struct recording_t {
        ~recording_t() { platform::testing::record_null_draws(true); }
    } restore;
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(d->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // A box at scale 2 (drawn linear) and a cropped gauge, each from a
    // device holding a declaration, a stream and no texture, or a plain format.
    widget::image_box_t box(30, {10.0f, 10.0f}, 1.0, 2.0f);
    widget::image_gauge_t gauge(10, widget::directional_t::right, {0, 0});
    gauge.set_value(0.5);
    const std::vector<draw::node_t*> nodes = {&box, &gauge};
    for (draw::node_t* node : nodes) {
        for (const bool with_declaration : {true, false}) {
            // Both draws must start from the same bindings for their state dumps to be comparable,
            // so this runs before each. SetFVF replaces the vertex declaration, which gives the
            // second starting case. An ASSERT in here leaves only the lambda, not the test.
            auto ready = [&] {
                if (with_declaration) {
                    ASSERT_EQ(d->SetVertexDeclaration(declaration), D3D_OK);
                } else {
                    ASSERT_EQ(d->SetFVF(D3DFVF_XYZ), D3D_OK);
                }
                ASSERT_EQ(d->SetStreamSource(0, buffer, 0, 12), D3D_OK);
                ASSERT_EQ(d->SetTexture(0, nullptr), D3D_OK);
            };
            node->prepare(root());
            platform::testing::record_null_draws(true);
            ready();
            size_t before = backend->draw_count();
            node->draw(root());
            ASSERT_EQ(backend->draw_count(), before + 1);
            const auto drawn = dump();

            platform::testing::record_null_draws(false);
            ready();
            before = backend->draw_count();
            node->draw(root());
            EXPECT_EQ(backend->draw_count(), before) << "nobody reads it";
            EXPECT_TRUE(dump() == drawn) << "the whole device state, with a declaration: " << with_declaration;
        }
    }
    ASSERT_EQ(d->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    ASSERT_EQ(d->SetVertexDeclaration(nullptr), D3D_OK);
    buffer->Release();
    declaration->Release();
}

TEST_F(image_tables, NumberTextsWithoutRoundDrawLinear) {
    widget::image_text_t text(5, {100.0f, 50.0f});
    text.set_number(7);
    text.prepare(root());
    text.draw(root());
    ASSERT_FALSE(backend->log.empty());
    // The record keeps the state at the moment of the draw; the live device is read afterwards to
    // see that the linear filter did not stay behind.
    const auto& drawn = backend->log.back();
    EXPECT_EQ(drawn.state->sampler[0][D3DSAMP_MAGFILTER], DWORD(D3DTEXF_LINEAR));
    EXPECT_NE(sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR)) << "put back after the draw";
}

}  // namespace
