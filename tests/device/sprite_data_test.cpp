/*
 * Exercises the sprite script compiler, the sprite file parser and the registry of loaded sprite
 * data. A text description is built into file bytes, the bytes are parsed through a loader whose
 * callbacks stand between the parser and real textures and sounds, and the tests read the
 * resulting data fields. Scripts can also go straight to the compiler without a file around them.
 * Parsed data is reference counted, so the helpers wrap it in an owner that gives its reference
 * back when a test ends.
 */
#include "device/sprite_data.h"

#include "../../tools/sprite_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using dunvel::device::sprite_loader_t;
namespace code = dunvel::device::sprite_code;

// A loader that accepts every texture and gives sounds the next index.
sprite_loader_t accepting_loader(std::vector<std::string>* sounds = nullptr) {
    sprite_loader_t loader;
    loader.texture = [](const std::string&, int) { return true; };
    // The lambda keeps only the pointer, so the caller's vector must outlive the loader. With no
    // vector each sound gets -1, the answer for a sound that has no index.
    loader.sound = [sounds](const std::string& name) {
        if (!sounds) return -1;
        sounds->push_back(name);
        return int(sounds->size()) - 1;
    };
    return loader;
}

// Owns the one reference that Create hands out and gives it back in the destructor. Copying is
// deleted because a second owner would release the same reference twice.
struct parsed {
    explicit parsed(const char* key) : data(SpriteData::Create(key)) {}
    ~parsed() { data->Release(); }
    parsed(const parsed&) = delete;
    parsed& operator=(const parsed&) = delete;
    SpriteData* data;
    bool ok = false;
};

// Returns the holder even when parsing fails, so callers must look at ok before trusting the data.
// It sits behind a pointer because the type can be neither copied nor moved.
std::unique_ptr<parsed> parse_bytes(const std::vector<uint8_t>& bytes, const sprite_loader_t& loader,
                                    const char* key = "test") {
    auto p = std::make_unique<parsed>(key);
    p->ok = dunvel::device::parse_sprite_file(bytes, "sprite\\test.spr", *p->data, loader);
    return p;
}

// An empty result from the builder means the description itself was wrong, and its error text is
// then printed. The check does not stop the test; the empty bytes still go to the parser.
std::unique_ptr<parsed> parse_text(const std::string& text, const sprite_loader_t& loader = accepting_loader()) {
    std::string error;
    const auto bytes = sprite_text::build(text, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return parse_bytes(bytes, loader);
}

// Walks in steps of 2 because code_at takes a byte offset and a code is 16 bits wide. The closing
// end code is part of the result. Operands are compared as well, so this suits only scripts in
// which no operand equals code::end.
std::vector<uint16_t> codes_of(const SpriteData& data, size_t animation) {
    std::vector<uint16_t> out;
    for (size_t at = data.animations[animation].codes;; at += 2) {
        out.push_back(data.code_at(at));
        if (out.back() == code::end) break;
    }
    return out;
}

std::vector<uint16_t> compile(const std::string& script, bool spx = false, int32_t* duration = nullptr,
                              int32_t* frames = nullptr) {
    std::vector<uint16_t> codes;
    int32_t d = 0, f = 0;
    EXPECT_TRUE(dunvel::device::compile_sprite_script(script, spx, codes, d, f, nullptr));
    if (duration) *duration = d;
    if (frames) *frames = f;
    return codes;
}

TEST(SpriteScript, CompilesToTheDocumentedCodes) {
    struct Case {
        const char* script;
        std::vector<uint16_t> codes;
        int32_t duration, frames;
    };
    // Without an s command a frame lasts 20 ms, so p1-4,6 is 5 frames and 100 ms, while s50 makes
    // two frames 100 ms. Letters are stored counting from a = 0 and add neither frames nor time.
    // The duration is an unsigned word, which turns -1 into 65535, and 7.9 is cut to 7. A falling
    // range such as 3-1 keeps only its first number. For p1 q the codes are dropped, yet the frame
    // and its 20 ms stay counted.
    const Case cases[] = {
        {"p1-4,6", {code::list, 1, 2, 3, 4, 6, code::list_end, code::end}, 100, 5},
        {"s50p1,2m10,0", {code::duration, 50, code::list, 1, 2, code::list_end, code::move, 10, 0, code::end}, 100, 2},
        {"pab", {code::list, code::letter, 0, code::letter, 1, code::list_end, code::end}, 0, 0},
        // q at the top level is no command: the script keeps only its end.
        {"p1 q", {code::end}, 20, 1},
        {"P2 3", {code::list, 2, 3, code::list_end, code::end}, 40, 2},
        {"s-1p7.9", {code::duration, 65535, code::list, 7, code::list_end, code::end}, 65535, 1},
        {"s40p1-3", {code::duration, 40, code::list, 1, 2, 3, code::list_end, code::end}, 120, 3},
        {"p3-1", {code::list, 3, code::list_end, code::end}, 20, 1},
        {"m-5 7", {code::move, uint16_t(-5), 7, code::end}, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t duration = 0, frames = 0;
        EXPECT_EQ(compile(c.script, false, &duration, &frames), c.codes) << c.script;
        EXPECT_EQ(duration, c.duration) << c.script;
        EXPECT_EQ(frames, c.frames) << c.script;
    }
}

TEST(SpriteScript, SpxMovesAreThreeFloatsAndSoundsTakeTheirIndex) {
    const auto codes = compile("p1m1.5,-2,0.25", true);
    // The eleven words are list, 1 and list_end at 0 to 2, move at 3, three floats of two words
    // each at 4 to 9, and end at 10.
    ASSERT_EQ(codes.size(), 11u);
    // Joins two neighbouring codes, low word first, into the 32 bits of a float. memcpy moves the
    // bits across without breaking the aliasing rules.
    auto float_at = [&](size_t i) {
        const uint32_t bits = codes[i] | (uint32_t(codes[i + 1]) << 16);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    EXPECT_EQ(codes[3], code::move);
    EXPECT_EQ(float_at(4), 1.5f);
    EXPECT_EQ(float_at(6), -2.0f);
    EXPECT_EQ(float_at(8), 0.25f);

    std::vector<uint16_t> out;
    int32_t d = 0, f = 0;
    auto sound = [](const std::string& name) { return name == "se001" ? 0 : -1; };
    ASSERT_TRUE(dunvel::device::compile_sprite_script("p1(se001)(missing)2", false, out, d, f, sound));
    // A sound answered with -1 leaves nothing behind, neither the sound code nor an index, and the
    // frames around it stay in place.
    EXPECT_EQ(out, (std::vector<uint16_t>{code::list, 1, code::sound, 0, 2, code::list_end, code::end}));
    // An unclosed or overlong sound name refuses the script.
    EXPECT_FALSE(dunvel::device::compile_sprite_script("p1(se001", false, out, d, f, sound));
    EXPECT_FALSE(dunvel::device::compile_sprite_script("p(" + std::string(256, 'a') + ")", false, out, d, f, sound));
    // 255 characters is the longest name accepted, one less than the name refused just above. The
    // loader answers -1 for this name, so an unknown sound alone does not refuse a script.
    EXPECT_TRUE(dunvel::device::compile_sprite_script("p(" + std::string(255, 'a') + ")", false, out, d, f, sound));
    // A range that would outgrow the code buffer refuses it too.
    EXPECT_FALSE(dunvel::device::compile_sprite_script("p-40000", false, out, d, f, sound));
}

TEST(SpriteFile, MagicsAndVersions) {
    const char* accepted[] = {"SPA2", "SPA3", "SPA4", "SPA5", "SPX0", "SPX3", "SPX4", "SPX5"};
    const char* refused[] = {"SPA6", "SPX2", "SPA1", "SPX6", "SPB4", "spa4"};
    for (const char* magic : accepted) {
        auto p = parse_text(std::string("magic ") + magic + "\nanimation a p1\n");
        EXPECT_TRUE(p->ok) << magic;
        EXPECT_EQ(p->data->is_spx, magic[2] == 'X' ? 1u : 0u) << magic;
    }
    for (const char* magic : refused) {
        auto bytes = sprite_text::build("magic SPA4\n");
        // The magic is the first four bytes of the file, so the body under each refused magic is
        // the same. The lower-case spa4 is in the list because case counts.
        std::memcpy(bytes.data(), magic, 4);
        EXPECT_FALSE(parse_bytes(bytes, accepting_loader())->ok) << magic;
    }
}

TEST(SpriteFile, SectionsLoadInEveryLayout) {
    // The numbers of a cell are texture, frame, x, y, width, height and the two offsets. The third
    // cell starts at 0,8 and measures 4 by 4, which gives right = 4 and bottom = 8 + 4 = 12.
    const std::string body =
        "texture a.png 2\ntexture b.png\n"
        "cell 1 0 0 0 8 8 -4 -8\ncell 0 1 8 0 8 8 0 0\ncell 1 1 0 8 4 4 2 2\n"
        "points 5,-3 7,8 1,1\npoints\n"
        "animation Walk s40p0,1\nanimation walk p1\n";
    {
        auto p = parse_text("magic SPA4\n" + body);
        ASSERT_TRUE(p->ok);
        const SpriteData& d = *p->data;
        EXPECT_EQ(d.texture_count, 2);
        EXPECT_EQ(d.blend_modes[0], 2);
        ASSERT_EQ(d.cells.size(), 3u);
        EXPECT_EQ(d.cells[0].texture, 1);
        EXPECT_EQ(d.cells[0].offset_y, -8);
        EXPECT_EQ(d.cells[2].source.right, 4);
        EXPECT_EQ(d.cells[2].source.bottom, 12);
        ASSERT_EQ(d.point_lists.size(), 2u);
        // A point packs y into the high word and x into the low word, both as 16-bit values: 5,-3
        // becomes 0xFFFD0005.
        EXPECT_EQ(d.point_lists[0], (std::vector<uint32_t>{0xFFFD0005u, 0x00080007u, 0x00010001u}));
        EXPECT_TRUE(d.point_lists[1].empty());
        // Names differing in case: the first one answers both.
        EXPECT_EQ(d.name_index.at("WALK"), 0);
        EXPECT_EQ(d.animations.size(), 2u);
        EXPECT_EQ(d.animations[0].duration, 80);
        EXPECT_EQ(d.animations[0].frames, 2);
    }
    {
        // Two words a list: 0x7FFF7FFF ends it early.
        auto p = parse_text("magic SPA3\npoints 5,0\npoints\npoints 1,2 3,4\n");
        ASSERT_TRUE(p->ok);
        ASSERT_EQ(p->data->point_lists.size(), 3u);
        // The point 5,0 packs to plain 5, and the ending mark is not counted as a point. The third
        // list fills both words, so it has no mark and its size comes from the fixed length.
        EXPECT_EQ(p->data->point_lists[0], std::vector<uint32_t>{5});
        EXPECT_TRUE(p->data->point_lists[1].empty());
        EXPECT_EQ(p->data->point_lists[2].size(), 2u);
    }
    {
        // Version 5: the section table and part transforms (the third cell
        // of frame 1 does not exist, so that record is ignored).
        auto p = parse_text("magic SPX5\n" + body + "transform 1 1 0.5 0.25 1 2 3 4\ntransform 1 5 1 1 1 1 1 1\n");
        ASSERT_TRUE(p->ok);
        const SpriteData& d = *p->data;
        // A transform names a frame and a cell counted within that frame. Frame 1 owns cells 1 and
        // 2 of the file, so its cell 1 is cells[2]. cells[1] has no record and keeps the neutral
        // values, angle 0 and scale 1.
        EXPECT_EQ(d.cells[2].pitch, 0.5f);
        EXPECT_EQ(d.cells[2].scale_z, 4.0f);
        EXPECT_EQ(d.cells[1].pitch, 0.0f);
        EXPECT_EQ(d.cells[1].scale_x, 1.0f);
        EXPECT_EQ(codes_of(d, 0), (std::vector<uint16_t>{code::duration, 40, code::list, 0, 1, code::list_end,
                                                          code::end}));
    }
}

TEST(SpriteFile, UntrustedFieldsFailTheLoad) {
    const std::string good = "magic SPA5\ntexture a.png\ncell 0 0 0 0 4 4 0 0\npoints 1,1\nanimation a p0\n";
    // The unchanged description has to load first; otherwise the refusals below would prove
    // nothing about the patched fields.
    ASSERT_TRUE(parse_text(good)->ok);
    const auto base = sprite_text::build(good);
    // Offsets in the SPA5 file: table at 12 (textures at 36), the texture
    // record 36..291, the point list 292..299, the cell 300..315, the
    // animation record 316..351, the script at 352.
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Values are little-endian and overwrite the file in place. The script offset 352 is 0x160, so
    // the bytes 60 01 00 01 keep it and add 0x01000000, far past the end. FF FF as a signed word
    // is -1. The two name cases fill the whole field, 252 and 32 bytes, and leave no room for a
    // zero.
    const Case cases[] = {
        {"texture count 257", 4, {0x01, 0x01}},
        {"negative cell count", 6, {0xFF, 0xFF}},
        {"cell texture index 1 of 1", 300, {0x01, 0x00}},
        {"texture name without terminator", 36, std::vector<uint8_t>(252, 'a')},
        {"animation name without terminator", 316, std::vector<uint8_t>(32, 'a')},
        {"script beyond the file", 348, {0x60, 0x01, 0x00, 0x01}},
        {"point list longer than the file", 292, {0xFF, 0xFF, 0xFF, 0x0F}},
        {"cells table beyond the file", 24, {0xF0, 0xFF, 0x00, 0x00}},
        {"more animations than records", 10, {0x02, 0x00}},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so one damaged field cannot hide behind an earlier one.
        auto bytes = base;
        ASSERT_LE(c.at + c.bytes.size(), bytes.size()) << c.what;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
        EXPECT_FALSE(parse_bytes(bytes, accepting_loader())->ok) << c.what;
    }
    // A texture that cannot be loaded fails the whole load.
    sprite_loader_t refusing = accepting_loader();
    refusing.texture = [](const std::string&, int) { return false; };
    EXPECT_FALSE(parse_bytes(base, refusing)->ok);
    // Truncated anywhere: refused, never read past the end.
    for (size_t n = 0; n < base.size(); ++n) {
        // The cut is a vector of its own with exactly n bytes, not a view into base, so a read
        // past the end would leave the allocation, where a memory checker can see it. The first
        // round tries an empty file.
        const std::vector<uint8_t> cut(base.begin(), base.begin() + long(n));
        EXPECT_FALSE(parse_bytes(cut, accepting_loader())->ok) << n;
    }
}

TEST(SpriteFile, TexturePathsAndSoundsComeFromTheLoader) {
    std::vector<std::string> paths, sounds;
    sprite_loader_t loader;
    loader.texture = [&](const std::string& path, int) {
        paths.push_back(path);
        return true;
    };
    loader.sound = [&](const std::string& name) {
        sounds.push_back(name);
        return int(sounds.size()) - 1;
    };
    std::string text = "magic SPA4\ntexture body.png\nanimation a p1(se001)2(se002)\n";
    // 70 more sounds: only 64 in all get an index.
    text += "animation b p";
    for (int i = 0; i < 70; ++i) text += "(x" + std::to_string(i) + ")";
    text += "\n";
    auto p = parse_text(text, loader);
    ASSERT_TRUE(p->ok);
    EXPECT_EQ(paths, std::vector<std::string>{"sprite\\body.png"});
    EXPECT_EQ(p->data->sound_count, 64);
    // The loader is not even asked once 64 sounds have an index: animation a takes two, x0 to x61
    // take the other 62, and the last eight never reach the callback.
    EXPECT_EQ(sounds.size(), 64u);
    EXPECT_EQ(codes_of(*p->data, 0), (std::vector<uint16_t>{code::list, 1, code::sound, 0, 2, code::sound, 1,
                                                             code::list_end, code::end}));
}

TEST(SpriteData, RegistryByUpperCasedKey) {
    // Counts are compared with this starting value, since other entries may already be registered.
    const size_t before = SpriteData::RegistryCount();
    SpriteData* a = SpriteData::Create("Walker");
    EXPECT_EQ(a->key, "WALKER");
    EXPECT_EQ(SpriteData::Find("wAlKeR"), a);
    a->AddRef();
    // Create gives the first reference and AddRef the second, so the releases return 1 and then 0.
    // At 0 the entry leaves the registry, and the pointer must not be used again.
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(SpriteData::Find("walker"), nullptr);
    EXPECT_EQ(SpriteData::RegistryCount(), before);
}

}  // namespace
