/*
 * Feeds valid, damaged and borderline model images to the consistency check and to the in-place
 * revive, and compares how the two judge them. The images come from the mdl3w writer, are copied
 * into aligned memory and are then altered by byte or by section where a test needs it. A result
 * is judged by the returned value, by the log lines and often by the bytes left in the image.
 * Taking the log also empties it, so each take_log() must directly follow the calls it accounts
 * for. Both functions work on the caller's memory, which is why many tests give each one its own
 * copy.
 */
#include "core_support.h"

#include "platform/testing.h"

namespace {

using morph2d_test::aligned_block;
using morph2d_test::CoreTest;
using morph2d_test::revived_model;
using morph2d_test::u32_at;

// One part and `meshes` one-triangle art meshes with UVs (0.25, 0.25),
// (0.5, 0.25), (0.25, 0.5).
mdl3w::model meshes_model(int meshes, uint8_t canvas_flags) {
    // The flags are a parameter because they decide whether triangles and UVs are flipped on
    // revive.
    mdl3w::model m;
    m.canvas.flags = canvas_flags;
    m.keyform_bindings = {{}};
    mdl3w::part p;
    p.id = "Part";
    p.draw_orders = {500};
    m.parts = {p};
    for (int i = 0; i < meshes; ++i) {
        mdl3w::mesh a;
        a.id = "Mesh" + std::to_string(i);
        a.parent_part = 0;
        a.uvs = {0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f};
        a.indices = {0, 1, 2};
        // One keyform with opacity 1, draw order 500 and an x and y for each of the three
        // vertices.
        a.keyforms = {mdl3w::mesh_keyform{1, 500, {0, 0, 1, 0, 0, 1}, {}}};
        m.meshes.push_back(a);
    }
    return m;
}

TEST_F(CoreTest, VersionAndLogFunction) {
    // The version is packed as one byte, one byte and two bytes: 4, 2 and 4.
    EXPECT_EQ(GetCoreVersion(), 0x04020004u);
    EXPECT_EQ(GetCoreLogFunction(), &morph2d_test::keep_line);
    // With no log function the complaint about the null address has nowhere to go, and the call
    // must still return 0 instead of calling through a null pointer.
    SetCoreLogFunction(nullptr);
    EXPECT_EQ(mphGetMdlVersion(nullptr, 0), 0u);  // logged nowhere
    SetCoreLogFunction(&morph2d_test::keep_line);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, LaterVersionsAreRefusedByCheckAndRevive) {
    // 5 is the first version past the supported ones. 200 needs the full unsigned byte: read as
    // signed it would be -56 and pass as lower than 4.
    for (int version : {5, 200}) {
        aligned_block image(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
        // Only the version byte changes; the rest is still a valid version 4 image, so the refusal
        // can come from nothing else.
        image.data[4] = static_cast<uint8_t>(version);
        EXPECT_EQ(mphHasMdlConsistency(image.data, image.size32()), 0);
        EXPECT_EQ(mphReviveMdlInPlace(image.data, image.size32()), nullptr);
        const std::string v = std::to_string(version);
        EXPECT_EQ(take_log(),
                  (std::vector<std::string>{
                      "[MPH] [E]mphHasMdlConsistency: The Core unsupport later than mdl3 ver:[4]. This mdl3 ver is [" +
                          v + "].\n",
                      "[MPH] [E]mphReviveMdlInPlace is failed. The Core unsupport later than mdl3 ver:[4]. This mdl3 "
                      "ver is [" + v + "].\n",
                  }));
    }
}

TEST_F(CoreTest, GetMdlVersionReadsTheVersionByte) {
    aligned_block image(mdl3w::write(mdl3w::sample_model(), 3, true).bytes);
    // The version is a single byte, so a big-endian image needs no swap to be read, and this call
    // logs nothing.
    EXPECT_EQ(mphGetMdlVersion(image.data, image.size32()), 3u);
    EXPECT_EQ(mphGetMdlVersion(nullptr, 64), 0u);
    // Breaks the "MDL3" mark at the start of the image. A size of 3, too short to hold the mark,
    // is reported with the same line.
    image.data[0] = 'm';
    EXPECT_EQ(mphGetMdlVersion(image.data, image.size32()), 0u);
    EXPECT_EQ(mphGetMdlVersion(image.data, 3), 0u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "[MPH] [E]mphGetMdlVersion: \"address\" is null.\n",
                              "[MPH] [E]mphGetMdlVersion is failed. Corrupted mdl3 file.\n",
                              "[MPH] [E]mphGetMdlVersion is failed. Corrupted mdl3 file.\n",
                          }));
}

TEST_F(CoreTest, ArgumentComplaintsComeInOrder) {
    aligned_block image(4096, 64);
    struct Case {
        void* address;
        uint32_t size;
        const char* complaint;
    };
    // Each row has one wrong argument. 16 bytes past a 64-byte boundary is misaligned, and 1300 =
    // 20 * 64 + 20 is not a multiple of 64.
    const Case cases[] = {
        {nullptr, 1280, "\"address\" is null."},
        {image.data + 16, 1280, "\"address\" alignment is invalid."},
        {image.data, 0, "\"size\" is invalid."},
        {image.data, 1300, "\"size\" is invalid."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mphHasMdlConsistency(c.address, c.size), 0);
        EXPECT_EQ(mphReviveMdlInPlace(c.address, c.size), nullptr);
        // The block never received a model image, yet the complaints are about the arguments:
        // those are tested before the contents. The two functions differ only in the name they
        // print.
        EXPECT_EQ(take_log(), (std::vector<std::string>{
                                  std::string("[MPH] [E]mphHasMdlConsistency: ") + c.complaint + "\n",
                                  std::string("[MPH] [E]mphReviveMdlInPlace: ") + c.complaint + "\n",
                              }))
            << c.complaint;
    }
}

TEST_F(CoreTest, EveryVersionAndByteOrderPasses) {
    for (int version = 1; version <= 4; ++version) {
        for (bool big : {false, true}) {
            aligned_block image(mdl3w::write(mdl3w::sample_model(), version, big).bytes);
            EXPECT_EQ(mphHasMdlConsistency(image.data, image.size32()), 1) << version << big;
            // Revive gets a new copy because the check has already turned a big-endian image into
            // host order; this one must be swapped by the revive itself.
            revived_model revived(mdl3w::write(mdl3w::sample_model(), version, big).bytes);
            EXPECT_NE(revived.model, nullptr) << version << big;
            EXPECT_EQ(mphGetDrawableCount(revived.model), 3);
            EXPECT_TRUE(take_log().empty()) << version << big;
        }
    }
}

TEST_F(CoreTest, EachCorruptionIsRefusedWithItsLine) {
    int tried = 0;
    for (const mdl3w::corruption& c : mdl3w::corruptions()) {
        // Starts at the first version the corruption applies to.
        for (int version = c.min_version; version <= 4; ++version) {
            for (bool big : {false, true}) {
                mdl3w::image written;
                ASSERT_TRUE(mdl3w::write_corrupted(c.name, version, big, written));
                ++tried;
                // Two copies, since the check may swap a big-endian image in place and the revive
                // would then no longer see the bytes as written.
                aligned_block checked(written.bytes), revived(written.bytes);
                EXPECT_EQ(mphHasMdlConsistency(checked.data, checked.size32()), 0) << c.name << version << big;
                EXPECT_EQ(take_log(), std::vector<std::string>{c.check_line}) << c.name << version << big;
                mphMdl* mdl = mphReviveMdlInPlace(revived.data, revived.size32());
                // An empty revive line marks damage that only the check objects to: the revive
                // must succeed and stay silent.
                if (c.revive_line.empty()) {
                    EXPECT_NE(mdl, nullptr) << c.name;
                    EXPECT_TRUE(take_log().empty()) << c.name;
                    continue;
                }
                EXPECT_EQ(mdl, nullptr) << c.name << version << big;
                EXPECT_EQ(take_log(), std::vector<std::string>{c.revive_line}) << c.name << version << big;
                // A refused image is left as it was.
                EXPECT_EQ(revived.bytes(), written.bytes) << c.name << version << big;
            }
        }
    }
    // Keeps the test from passing on an empty or much shortened corruption table, where the loops
    // would check next to nothing.
    EXPECT_GT(tried, 500);
}

TEST_F(CoreTest, SizeBelowTheHeaderAndSizeNotAMultipleOf64) {
    auto bytes = mdl3w::write(mdl3w::sample_model(), 4, false).bytes;
    aligned_block image(bytes);
    // 1216 = 19 * 64 passes the test for multiples of 64 and is refused later as too small for the
    // header. 1300 fails that first test, hence the different line.
    EXPECT_EQ(mphHasMdlConsistency(image.data, 1216), 0);
    EXPECT_EQ(mphHasMdlConsistency(image.data, 1300), 0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "[MPH] [E]mphHasMdlConsistency: This mdl3 size is invalid.\n",
                              "[MPH] [E]mphHasMdlConsistency: \"size\" is invalid.\n",
                          }));
}

TEST_F(CoreTest, VersionZeroIsRefusedByTheCheckButRevivedAsVersionOne) {
    auto bytes = mdl3w::write(mdl3w::sample_model(), 1, false).bytes;
    bytes[4] = 0;
    aligned_block checked(bytes);
    EXPECT_EQ(mphHasMdlConsistency(checked.data, checked.size32()), 0);
    EXPECT_EQ(take_log(),
              std::vector<std::string>{"[MPH] [E]mphHasMdlConsistency: This mdl3 ver is invalid [ver:0].\n"});
    // The two functions disagree here: the revive takes version 0 and reads the version 1 layout,
    // so a refusal by the check does not mean that a revive would fail.
    revived_model revived(bytes);
    ASSERT_NE(revived.model, nullptr);
    EXPECT_EQ(mphGetParameterCount(revived.model), 3);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, ABigEndianImageIsSwappedOnceByTheCheck) {
    aligned_block image(mdl3w::write(mdl3w::sample_model(), 4, true).bytes);
    EXPECT_EQ(image.data[5], 1);
    // 1280 is 0x500, stored as the bytes 00 00 05 00; read in little-endian order they give
    // 0x00050000.
    EXPECT_EQ(u32_at(image.data, 64), 0x00050000u);  // 1280 stored big-endian
    EXPECT_EQ(mphHasMdlConsistency(image.data, image.size32()), 1);
    // The check clears the byte order flag along with the swap. The revive below relies on it:
    // with the flag still set it would swap the data a second time.
    EXPECT_EQ(image.data[5], 0);
    EXPECT_EQ(u32_at(image.data, 64), 1280u);
    EXPECT_EQ(u32_at(image.data, 1280 + 4 * 0), 2u);   // parts
    EXPECT_EQ(u32_at(image.data, 1280 + 4 * 4), 3u);   // art meshes
    EXPECT_EQ(u32_at(image.data, 1280 + 4 * 14), 11u);  // keys: 3 + 2 of bindings, 3 of a shape, 3 of a parameter
    mphMdl* mdl = mphReviveMdlInPlace(image.data, image.size32());
    ASSERT_NE(mdl, nullptr);
    // Unchanged after the revive, so the image was not swapped again.
    EXPECT_EQ(u32_at(image.data, 64), 1280u);
    EXPECT_EQ(u32_at(image.data, 1280), 2u);
    // The model lives in memory the caller provides: its size is asked from the revived image and
    // the block is aligned to 16.
    aligned_block block(mphGetSizeofModel(mdl), 16);
    mphModel* model = mphInitializeModelInPlace(mdl, block.data, block.size32());
    ASSERT_NE(model, nullptr);
    const float* maximum = mphGetParameterMaximumValues(model);
    // Values read through the finished model show that the data sections were swapped too, not
    // just the header and the counts.
    EXPECT_EQ(maximum[0], 30.0f);
    EXPECT_EQ(maximum[1], 1.0f);
    EXPECT_EQ(mphGetDrawableVertexCounts(model)[1], 4);
}

TEST_F(CoreTest, AFailedHeaderCheckLeavesTheImageInItsByteOrder) {
    mdl3w::image written;
    ASSERT_TRUE(mdl3w::write_corrupted("section_order", 4, true, written));
    aligned_block image(written.bytes);
    EXPECT_EQ(mphHasMdlConsistency(image.data, image.size32()), 0);
    // The section order is tested before any swap, so a refusal at this stage leaves every byte as
    // it was written.
    EXPECT_EQ(image.bytes(), written.bytes);
    // A failed data check of a big-endian image leaves it in host order.
    ASSERT_TRUE(mdl3w::write_corrupted("mask_entry", 4, true, written));
    aligned_block data_failed(written.bytes);
    EXPECT_EQ(mphHasMdlConsistency(data_failed.data, data_failed.size32()), 0);
    // The flag was cleared with the swap, so even in a refused image it tells the order the bytes
    // are really in.
    EXPECT_EQ(data_failed.data[5], 0);
    EXPECT_EQ(u32_at(data_failed.data, 64), 1280u);
}

TEST_F(CoreTest, ReviveWritesTheBannerToTheDebuggerOutputOnly) {
    platform::testing::capture_debug_output(true);
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
    // The banner is UTF-16 text and goes to the debugger output, not to the log function.
    EXPECT_EQ(platform::testing::take_debug_output(), u"Morph2D SDK Core Version 4.2.4\n");
    // A null address is refused before the banner is written, so a failed call of this kind leaves
    // the debugger output empty.
    EXPECT_EQ(mphReviveMdlInPlace(nullptr, 64), nullptr);
    EXPECT_EQ(platform::testing::take_debug_output(), u"");
    platform::testing::capture_debug_output(false);
    // The only line in the log is that of the null call, which shows that the banner did not go
    // there as well.
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH] [E]mphReviveMdlInPlace: \"address\" is null.\n"});
}

TEST_F(CoreTest, MasksAreCompacted) {
    // Six meshes, so that the mask entries 3, 4 and 5 name meshes that exist.
    mdl3w::model m = meshes_model(6, 0);
    m.meshes[0].masks = {3, -1, 5};
    m.meshes[1].masks = {-1, -1};
    m.meshes[2].masks = {4};
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const int32_t* counts = mphGetDrawableMaskCounts(revived.model);
    const int32_t* const* masks = mphGetDrawableMasks(revived.model);
    // Entries of -1 are dropped and the rest move up in order: 3, -1, 5 becomes 3, 5 with a count
    // of 2, and a list of nothing but -1 ends with a count of 0.
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(masks[0][0], 3);
    EXPECT_EQ(masks[0][1], 5);
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);
    // The lists before this one have shrunk, and its pointer must still lead to its own entry.
    EXPECT_EQ(masks[2][0], 4);
    EXPECT_EQ(counts[3], 0);
}

TEST_F(CoreTest, TrianglesAndUvsFlipUnlessTheCanvasSaysOtherwise) {
    struct Case {
        uint8_t flags;
        uint16_t indices[3];
        float uvs[6];
    };
    // Only the lowest flag bit counts: 0xFE sets all the others and acts like 0. Without that bit
    // the triangle 0, 1, 2 is reversed to 2, 1, 0 and each v becomes 1 - v, so 0.25 turns into
    // 0.75 while 0.5 stays; u is left alone.
    const Case cases[] = {
        {0x00, {2, 1, 0}, {0.25f, 0.75f, 0.5f, 0.75f, 0.25f, 0.5f}},
        {0x01, {0, 1, 2}, {0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f}},
        {0xFE, {2, 1, 0}, {0.25f, 0.75f, 0.5f, 0.75f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            revived_model revived(mdl3w::write(meshes_model(1, c.flags), 2, big).bytes);
            ASSERT_NE(revived.model, nullptr);
            const uint16_t* indices = mphGetDrawableIndices(revived.model)[0];
            const float* uvs = mphGetDrawableVertexUvs(revived.model)[0];
            for (int i = 0; i < 3; ++i) EXPECT_EQ(indices[i], c.indices[i]) << int(c.flags) << big;
            // Exact comparison works because 0.25, 0.5 and 0.75 have exact float values, also
            // after the subtraction.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(uvs[i], c.uvs[i]) << int(c.flags) << big << i;
            EXPECT_EQ(mphGetDrawableIndexCounts(revived.model)[0], 3);
        }
    }
}

TEST_F(CoreTest, WarpGridPointCountMustMatchItsRowsAndColumns) {
    // The sample's warp has 2 rows and 3 columns.
    for (const auto& [count, passes] : {std::pair{12, true}, std::pair{11, false}, std::pair{13, false}}) {
        // Laid out anew for each count, so that one edit does not carry into the next round.
        mdl3w::sections s = mdl3w::lay_out(mdl3w::sample_model(), 4);
        // Makes sure that sections 23 and 24 still hold the rows and columns. The grid has one
        // more point than cells each way: (2 + 1) * (3 + 1) = 12, so 11 and 13 must fail.
        EXPECT_EQ(s.items[23][0], 2u);
        EXPECT_EQ(s.items[24][0], 3u);
        s.items[22][0] = static_cast<uint32_t>(count);
        aligned_block image(mdl3w::place(s, 4, false).bytes);
        EXPECT_EQ(mphHasMdlConsistency(image.data, image.size32()), passes ? 1 : 0) << count;
        // Discards the lines of the refused counts; this test looks only at the result.
        take_log();
    }
}

TEST_F(CoreTest, ReviveAloneRefusesAFailingImageBeforeTouchingIt) {
    mdl3w::image written;
    ASSERT_TRUE(mdl3w::write_corrupted("mesh_vertex_index", 4, true, written));
    aligned_block image(written.bytes);
    EXPECT_EQ(mphReviveMdlInPlace(image.data, image.size32()), nullptr);
    // The image is big-endian, so its unchanged bytes show that the revive examined the data
    // without first swapping it in place.
    EXPECT_EQ(image.bytes(), written.bytes);
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH] [E]mphReviveMdlInPlace: Data section is invalid.\n"});
    // A failed check does not stop a revive of an image that is within bounds.
    ASSERT_TRUE(mdl3w::write_corrupted("version_0", 1, false, written));
    aligned_block zero(written.bytes);
    EXPECT_EQ(mphHasMdlConsistency(zero.data, zero.size32()), 0);
    // Uses the very block that the check has just refused, not a new copy.
    EXPECT_NE(mphReviveMdlInPlace(zero.data, zero.size32()), nullptr);
}

TEST_F(CoreTest, AnImageThatFailsAfterARevivedOneAtTheSameAddressIsForgotten) {
    auto bytes = mdl3w::write(mdl3w::sample_model(), 4, false).bytes;
    aligned_block image(bytes);
    mphMdl* mdl = mphReviveMdlInPlace(image.data, image.size32());
    ASSERT_NE(mdl, nullptr);
    EXPECT_GT(mphGetSizeofModel(mdl), 0u);
    // Damages the mark of an image that is already revived and in use.
    image.data[0] = 'X';
    EXPECT_EQ(mphReviveMdlInPlace(image.data, image.size32()), nullptr);
    // The failed revive also ended the earlier one: the handle that gave a size above is now
    // refused and yields 0. Callers must drop old handles when they load another image at the same
    // address.
    EXPECT_EQ(mphGetSizeofModel(mdl), 0u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "[MPH] [E]mphReviveMdlInPlace is failed. Corrupted  mdl3 file.\n",
                              "[MPH] [E]mphGetSizeofModel: \"mdl\" is invalid.\n",
                          }));
}

TEST_F(CoreTest, MeshesMayShareTrianglesInStep) {
    mdl3w::sections s = mdl3w::lay_out(meshes_model(2, 0), 4);
    s.items[45][1] = 0;  // the second mesh's run is the first one's
    revived_model revived(mdl3w::place(s, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const uint16_t* indices = mphGetDrawableIndices(revived.model)[1];
    // Both meshes point at the same memory; the revive makes no separate copy of a shared run.
    EXPECT_EQ(indices, mphGetDrawableIndices(revived.model)[0]);
    // Reversed once for each mesh.
    EXPECT_EQ(indices[0], 0);
    // The canvas flags are 0, so each mesh reverses the run: 0, 1, 2 becomes 2, 1, 0 and then 0,
    // 1, 2 again. An even number of sharing meshes therefore leaves the stored order.
    EXPECT_EQ(indices[2], 2);
    EXPECT_TRUE(take_log().empty());
}

}  // namespace
