/*
 * Checks the memory cache of texture files through its static calls: a decodable picture comes
 * back as a bitmap and is counted against a byte budget, while other files are handed through
 * uncounted. The cache belongs to the whole process, so the fixture empties it on both sides of a
 * test and puts the budget back. Further tests cover the decoded bitmaps kept behind the cache,
 * the sum that yields the budget, and the two switches that keep loads out.
 */
#include "device/texture_file_cache.h"

#include "device/texture.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A square picture of one grey.
std::string write_grey_png(const testsupport::temp_folder& folder, const std::string& name, unsigned side,
                           uint8_t fill) {
    platform::testing::rgba_image image;
    image.width = side;
    image.height = side;
    // The fill goes into all four channels, alpha too, so the last byte of the decoded bitmap is
    // the fill whatever order the channels are stored in. Widening side first makes the product a
    // size_t: side 1024 gives 4,194,304 bytes.
    image.pixels.assign(size_t{side} * side * 4, fill);
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(platform::testing::save_png(path, image));
    return path;
}

std::string write_picture(const testsupport::temp_folder& folder, const std::string& name, unsigned side) {
    return write_grey_png(folder, name, side, 0xC0);
}

class TextureFileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::use_virtual_clock(true);
        TextureFileCache::Clear();
        saved_budget = TextureFileCache::Budget();
    }
    void TearDown() override {
        TextureFileCache::Clear();
        TextureFileCache::SetBudget(saved_budget);
        platform::testing::use_virtual_clock(false);
    }

    // One lookup, its block given back at once; the size it had.
    static uint32_t look_up(const std::string& path) {
        const void* data = nullptr;
        uint32_t size = 0;
        TextureFileImage image = TextureFileCache::Lookup(path.c_str(), &data, &size);
        EXPECT_EQ(data, image.data);
        image.Free();
        // Two lookups in a row thus get different times, and which one is older does not hang on
        // how fast the machine runs.
        platform::testing::step_clock(1'000'000);
        return size;
    }

    testsupport::temp_folder folder;
    int32_t saved_budget = 0;
};

TEST_F(TextureFileCacheTest, HitsAreBitmapsSharedAcrossAsciiCase) {
    const std::string path = write_picture(folder, "Tile.png", 4);
    const void* data = nullptr;
    uint32_t size = 0;
    TextureFileImage image = TextureFileCache::Lookup(path.c_str(), &data, &size);
    ASSERT_NE(data, nullptr);
    // A cached bitmap comes as the global block; the local one is for a file passed through, as
    // the raw file test shows.
    EXPECT_EQ(image.local, nullptr);
    EXPECT_NE(image.global, nullptr);
    EXPECT_EQ(std::memcmp(data, "BM", 2), 0);
    // The entry is counted by the size of its bitmap, the block handed out, and not by that of the
    // PNG file.
    EXPECT_EQ(static_cast<int32_t>(size), TextureFileCache::UsedBytes());
    image.Free();

    // The file is gone: only the cache can answer now, under any ASCII case.
    std::filesystem::remove(path);
    std::string upper = path;
    upper.replace(upper.size() - 8, 8, "TILE.PNG");
    EXPECT_EQ(look_up(upper), size);
    EXPECT_EQ(TextureFileCache::EntryCount(), 1u);
}

TEST_F(TextureFileCacheTest, UndecodableFilesPassThroughUncounted) {
    folder.write("raw.dds", std::string("DDS not really an image"));
    const std::string path = (folder.path() / "raw.dds").string();
    const void* data = nullptr;
    uint32_t size = 0;
    TextureFileImage image = TextureFileCache::Lookup(path.c_str(), &data, &size);
    EXPECT_NE(image.local, nullptr);
    EXPECT_EQ(image.global, nullptr);
    EXPECT_EQ(size, 23u);
    EXPECT_EQ(std::memcmp(data, "DDS not", 7), 0);
    image.Free();
    EXPECT_EQ(TextureFileCache::EntryCount(), 0u);
    EXPECT_EQ(TextureFileCache::UsedBytes(), 0);
    // Read from disk every time.
    std::filesystem::remove(path);
    EXPECT_EQ(look_up(path), 0u);
}

TEST_F(TextureFileCacheTest, LeastRecentlyUsedGoFirstAndAHitRefreshes) {
    const std::string a = write_picture(folder, "a.png", 8), b = write_picture(folder, "b.png", 8),
                      c = write_picture(folder, "c.png", 8);
    const uint32_t one = look_up(a);
    ASSERT_GT(one, 0u);
    // The three pictures have side 8 and so one bitmap size, and the budget holds exactly two. The
    // third makes 3 * one, b is the least recently used by then, and dropping it brings the sum to
    // 2 * one, which still fits.
    TextureFileCache::SetBudget(static_cast<int32_t>(2 * one));
    look_up(b);
    look_up(a);  // a is now newer than b
    look_up(c);
    EXPECT_TRUE(TextureFileCache::Contains(a.c_str()));
    EXPECT_FALSE(TextureFileCache::Contains(b.c_str()));
    EXPECT_TRUE(TextureFileCache::Contains(c.c_str()));
    EXPECT_EQ(TextureFileCache::UsedBytes(), static_cast<int32_t>(2 * one));
}

TEST_F(TextureFileCacheTest, AnEntryLargerThanTheBudgetStaysAlone) {
    const std::string small = write_picture(folder, "small.png", 4), big = write_picture(folder, "big.png", 32);
    const uint32_t small_size = look_up(small);
    // The budget leaves 100 bytes beside the small bitmap, too few for the 32 by 32 one. The small
    // entry goes, yet the big one stays although it exceeds the budget alone, so UsedBytes may be
    // above the budget.
    TextureFileCache::SetBudget(static_cast<int32_t>(small_size) + 100);
    const uint32_t big_size = look_up(big);
    ASSERT_GT(big_size, small_size + 100);
    EXPECT_EQ(TextureFileCache::EntryCount(), 1u);
    EXPECT_TRUE(TextureFileCache::Contains(big.c_str()));
    EXPECT_EQ(TextureFileCache::UsedBytes(), static_cast<int32_t>(big_size));
}

// A file decoded before gives the same bitmap from memory, kept by its whole
// bytes once the cache lets it go (and never in both places): a file changed
// in place is decoded anew, and the least recently used bitmaps go once
// 32 MiB are kept.
TEST_F(TextureFileCacheTest, BitmapsOfTheSameBytesAreDecodedOnce) {
    auto bitmap_of = [](const std::string& path) {
        const void* data = nullptr;
        uint32_t size = 0;
        TextureFileImage image = TextureFileCache::Lookup(path.c_str(), &data, &size);
        std::string bytes(static_cast<const char*>(data), data ? size : 0);
        image.Free();
        // Clearing moves the bitmap from the cache to the kept set, so the next call can be
        // answered from there and not by a cache entry. The bytes are copied before Free because
        // the block is given back there.
        TextureFileCache::Clear();
        return bytes;
    };
    const std::string path = write_grey_png(folder, "Tile.png", 4, 0xC0);
    const std::string first = bitmap_of(path);
    ASSERT_EQ(first.compare(0, 2, "BM"), 0);
    EXPECT_EQ(static_cast<uint8_t>(first.back()), 0xC0);
    // The count is relative, since tests run before in this process may have left bitmaps; it
    // already includes this one.
    const size_t kept = KeptTranscodedImages();
    EXPECT_EQ(bitmap_of(path), first);
    EXPECT_EQ(KeptTranscodedImages(), kept);
    EXPECT_EQ(look_up(path), first.size());  // back in the cache, out of the kept set
    EXPECT_EQ(KeptTranscodedImages(), kept - 1);
    TextureFileCache::Clear();
    EXPECT_EQ(KeptTranscodedImages(), kept);

    write_grey_png(folder, "Tile.png", 4, 0x40);
    const std::string changed = bitmap_of(path);
    EXPECT_EQ(changed.size(), first.size());
    EXPECT_EQ(static_cast<uint8_t>(changed.back()), 0x40);
    EXPECT_EQ(KeptTranscodedImages(), kept + 1);

    // Bitmaps of 4 MiB: seven fit beside their sources; the oldest go first.
    std::vector<std::string> big;
    for (int i = 0; i < 9; ++i)
        big.push_back(write_grey_png(folder, "big" + std::to_string(i) + ".png", 1024, static_cast<uint8_t>(i + 1)));
    for (size_t i = 0; i < big.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(bitmap_of(big[i]).back()), i + 1);
    // Seven bitmaps take 28 MiB, and an eighth would make 32 MiB before headers and sources are
    // added. The count is the whole set, so the small bitmaps from above are gone as well.
    EXPECT_EQ(KeptTranscodedImages(), 7u);
    EXPECT_EQ(static_cast<uint8_t>(bitmap_of(big[8]).back()), 9);
    EXPECT_EQ(KeptTranscodedImages(), 7u);

    // The setting turned off clears the cache to give the memory back:
    // nothing is kept then, and what was kept goes too.
    EXPECT_GT(look_up(big[0]), 0u);
    // The lookup before has put an entry in the cache, so this Clear has both an entry and a kept
    // set to drop. The setting must be 0 while Clear runs.
    EnableImageCache = 0;
    TextureFileCache::Clear();
    EnableImageCache = 1;
    EXPECT_EQ(KeptTranscodedImages(), 0u);
    EXPECT_EQ(TextureFileCache::EntryCount(), 0u);
}

TEST(TextureFileCacheBudgetTest, BudgetFollowsTheMachine) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    struct Case {
        uint64_t virtual_bytes, physical;
        int32_t budget;
    };
    // The budget is an eighth of physical memory, held between 128 MiB and a ceiling set by the
    // address space. For 16 GiB the eighth is 2 GiB, so the ceiling decides; for half a GiB it is
    // 64 MiB, raised to 128.
    const Case cases[] = {
        {0xA0000000ull, 16 * GiB, 0x20000000},  // 2.5 GiB address space: 512 MiB
        {0x9FFFFFFFull, 16 * GiB, 0x10000000},  // just below: 256 MiB
        {128 * GiB, 2 * GiB, 0x10000000},       // an eighth of 2 GiB
        {128 * GiB, GiB / 2, 0x8000000},         // never below 128 MiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureFileCache::ComputeBudget(c.virtual_bytes, c.physical), c.budget) << c.physical;
}

class TextureCacheSwitchTest : public dunvel::testing_support::d3d_app_test {
protected:
    void TearDown() override {
        EnableImageCache = 1;
        D3D_ImageCacheBypass = 0;
        d3d_app_test::TearDown();
    }
    size_t load_and_count(const std::string& path) {
        // Starting empty makes the count that of this load, and flag_unshared keeps a texture
        // already made from answering it. The entry is counted after the release, so it has to
        // outlive the texture.
        TextureFileCache::Clear();
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_unshared, 0, D3DFMT_UNKNOWN,
                                             D3DPOOL_DEFAULT, &t),
                  S_OK);
        if (t) t->Release();
        return TextureFileCache::EntryCount();
    }
    testsupport::temp_folder folder;
};

TEST_F(TextureCacheSwitchTest, SettingAndBypassKeepLoadsOutOfTheCache) {
    const std::string path = write_picture(folder, "switch.png", 4);
    EnableImageCache = 1;
    D3D_ImageCacheBypass = 0;
    EXPECT_EQ(load_and_count(path), 1u);
    EnableImageCache = 0;
    EXPECT_EQ(load_and_count(path), 0u);
    EnableImageCache = 1;
    // Either switch is enough: here the setting is on and the bypass alone keeps the load out.
    D3D_ImageCacheBypass = 1;
    EXPECT_EQ(load_and_count(path), 0u);
}

}  // namespace
