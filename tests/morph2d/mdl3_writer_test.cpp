// The writer's images, read byte by byte against values worked out by hand.
#include "mdl3write/mdl3_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Puts the value together from single bytes, so neither the host's byte order nor the alignment of
// the offset matters. The top byte is widened to unsigned before the shift, because a byte of 0x80
// or more shifted by 24 does not fit a signed int. The caller keeps at + 3 inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The same with the highest byte first: 42 C8 00 00 gives 0x42C80000.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// One part "P" and one art mesh "M" of one triangle, version 1.
const char* const kTiny =
    "version 1\n"
    "canvas 100 0.5 0.5 64 32 1\n"
    "keyform_binding\n"
    "part P\n"
    "  keyform draw_order=500\n"
    "mesh M parent_part=0 uvs=0,0,1,0,0,1 indices=0,1,2 masks=-1\n"
    "  keyform opacity=1 draw_order=500 positions=0,0,1,0,0,1\n";

TEST(Mdl3Writer, LaysOutSectionsOn64ByteBoundaries) {
    mdl3w::model m;
    int version = 0;
    std::string error;
    ASSERT_TRUE(mdl3w::parse_description(kTiny, m, version, error)) << error;
    EXPECT_EQ(version, 1);
    for (bool big : {false, true}) {
        const std::vector<uint8_t> b = mdl3w::write(m, version, big).bytes;
        // Only the reader depends on the byte order, so one set of offsets and values checks both
        // images.
        auto u32 = [&](size_t at) { return big ? be32(b, at) : le32(b, at); };
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MDL3");
        EXPECT_EQ(b[4], 1);
        EXPECT_EQ(b[5], big ? 1 : 0);
        // Counts at 1280 (128 bytes), canvas at 1408, part id slots at 1472,
        // part ids at 1536 (one 64-byte id), part bindings at 1600.
        EXPECT_EQ(u32(64), 1280u);
        // The table of section offsets starts at byte 64 with four bytes a section, so the offset
        // of section n is at 64 + 4 * n.
        EXPECT_EQ(u32(68), 1408u);
        EXPECT_EQ(u32(72), 1472u);
        EXPECT_EQ(u32(76), 1536u);
        EXPECT_EQ(u32(80), 1600u);
        EXPECT_EQ(u32(64 + 4 * 101), 0u);  // version 1 ends at section 100
        // Count n is at 1280 + 4 * n, in the section that the first table entry points to.
        EXPECT_EQ(u32(1280 + 4 * 0), 1u);   // parts
        EXPECT_EQ(u32(1280 + 4 * 4), 1u);   // art meshes
        // Three vertices with an x and a y each.
        EXPECT_EQ(u32(1280 + 4 * 10), 6u);  // position floats
        EXPECT_EQ(u32(1280 + 4 * 12), 1u);  // keyform bindings
        EXPECT_EQ(u32(1280 + 4 * 16), 3u);  // vertex indices
        // The -1 takes up an entry and is counted, although it names no mesh.
        EXPECT_EQ(u32(1280 + 4 * 17), 1u);  // mask entries
        EXPECT_EQ(u32(1408), 0x42C80000u);  // 100.0f
        EXPECT_EQ(u32(1408 + 4), 0x3F000000u);
        // The flags byte follows five four-byte canvas values, hence 5 * 4 = 20. It is the last
        // number of the canvas line.
        EXPECT_EQ(b[1408 + 20], 1);
        EXPECT_EQ(b[1536], 'P');
        EXPECT_EQ(b[1537], 0);
        // Vertex indices (section 79): 16-bit in the image's order.
        const size_t indices = u32(64 + 4 * 79);
        EXPECT_EQ(indices % 64, 0u);
        // Index 1 takes bytes 2 and 3 of the run. Its value is in the low byte, which comes first
        // in a little-endian image and second in a big-endian one.
        EXPECT_EQ(b[indices + (big ? 3 : 2)], 1);
        EXPECT_EQ(b[indices + (big ? 5 : 4)], 2);
        // The inner read fetches the offset of section 80, the outer one the first entry stored
        // there.
        EXPECT_EQ(u32(u32(64 + 4 * 80)), 0xFFFFFFFFu);  // the mask entry -1
        EXPECT_EQ(b.size() % 64, 0u);
    }
}

TEST(Mdl3Writer, VersionsAddTheirSections) {
    const mdl3w::model m = mdl3w::sample_model();
    const auto v1 = mdl3w::write(m, 1, false).bytes, v2 = mdl3w::write(m, 2, false).bytes,
               v4 = mdl3w::write(m, 4, false).bytes;
    // A section that a version does not have keeps a zero offset in the table. Version 2 adds
    // section 101 but not 102, and by version 4 section 136 is filled.
    EXPECT_EQ(le32(v1, 64 + 4 * 101), 0u);
    EXPECT_NE(le32(v2, 64 + 4 * 101), 0u);
    EXPECT_EQ(le32(v2, 64 + 4 * 102), 0u);
    EXPECT_NE(le32(v4, 64 + 4 * 136), 0u);
    EXPECT_EQ(le32(v2, 1280 + 4 * 23), 0u);  // no colours below version 4
    // Version 4: colours for 3 warp, 1 rotation and 8 art mesh keyforms.
    EXPECT_EQ(le32(v4, 1280 + 4 * 23), 12u);
    EXPECT_EQ(le32(v4, 1280 + 4 * 24), 12u);
    // Warp keyforms: 3 of the warp and 3 of its blend shape.
    EXPECT_EQ(le32(v4, 1280 + 4 * 7), 6u);
    // Version 2 leaves out the blend shape, so only the warp's own 3 keyforms are counted.
    EXPECT_EQ(le32(v2, 1280 + 4 * 7), 3u);
}

TEST(Mdl3Writer, DescriptionErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from 1. An unknown attribute such as colour is reported in the same words as an
    // unknown item, and the version range error carries no line number.
    const Case cases[] = {
        {"part P\nbogus 1\n", "line 2: unknown item bogus"},
        {"keyform opacity=1\n", "line 1: keyform before any object"},
        {"part P colour=2\n", "line 1: unknown item colour"},
        {"version 7\n", "version must be 1 to 4"},
        {"group slots=x\n", "line 1: bad number for slots"},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so that nothing parsed before an error carries over to the
        // next.
        mdl3w::model m;
        int version = 0;
        std::string error;
        EXPECT_FALSE(mdl3w::parse_description(c.text, m, version, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(Mdl3Writer, TheToolWritesWhatTheLibraryWrites) {
    const std::filesystem::path tool = std::filesystem::path(DV_BINARY_DIR) / "tools" / "mdl3write";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the mdl3write tool first";
    const auto dir = std::filesystem::temp_directory_path() / "mdl3write_test";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool reads it.
    std::ofstream(dir / "tiny.txt") << kTiny;
    auto run = [&](const std::string& args) {
        // The result is 0 only when the tool ran and succeeded. Its stderr is dropped because some
        // runs below are meant to fail.
        return std::system((tool.string() + " " + args + " 2>/dev/null").c_str());
    };
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(run("--big-endian " + (dir / "tiny.txt").string() + " " + (dir / "tiny.mdl3").string()), 0);
    mdl3w::model m;
    int version = 0;
    std::string error;
    ASSERT_TRUE(mdl3w::parse_description(kTiny, m, version, error));
    // No version was given on the command line, so the tool has to take 1 from the description
    // itself.
    EXPECT_EQ(read(dir / "tiny.mdl3"), mdl3w::write(m, 1, true).bytes);
    // With --corrupt the tool needs no description; the one path is the output. Without
    // --big-endian the bytes are little-endian, which the false below matches.
    ASSERT_EQ(run("--version 2 --corrupt mask_entry " + (dir / "bad.mdl3").string()), 0);
    mdl3w::image bad;
    ASSERT_TRUE(mdl3w::write_corrupted("mask_entry", 2, false, bad));
    EXPECT_EQ(read(dir / "bad.mdl3"), bad.bytes);
    // An unknown corruption name and a version outside 1 to 4 must both end in a failing exit
    // code.
    EXPECT_NE(run("--corrupt no_such_thing " + (dir / "x.mdl3").string()), 0);
    EXPECT_NE(run("--version 5 --sample " + (dir / "x.mdl3").string()), 0);
    // A failed ASSERT returns before this line and leaves the directory behind; the next run
    // accepts an existing one and overwrites the files.
    std::filesystem::remove_all(dir);
}

}  // namespace
