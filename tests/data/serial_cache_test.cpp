/*
 * Checks when a section decodes its saved bytes and when it writes its value out again.
 * counting_codec keeps static counts of both, the fixture zeroes them before each test, and the
 * tests take one section through loading, reading and saving while watching its decoded and
 * blob_valid marks. Loading only stores the bytes, the first read decodes them, and saving gives
 * the stored bytes back while they are valid. The last test covers a section that simply keeps its
 * bytes.
 */
#include "data/serial_cache.h"

#include "klib/kdl_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace dunvel::data {
namespace serial_cache_test {

// A section of one integer (default 7) that counts its decodes and encodes.
struct counting_codec {
    static inline int decodes = 0;
    static inline int encodes = 0;
    static void clear(int& v) { v = 7; }
    static void decode(int& v, const kdl::node_t& root) {
        ++decodes;
        // A root that is no list, or an empty one, leaves v as the caller passed it, so the
        // default survives a document without a value.
        if (const auto* list = root.list(); list && !list->empty()) v = (*list)[0].int_or(v);
    }
    static void encode(const int& v, std::vector<uint8_t>& out) {
        ++encodes;
        auto doc = kdl::writer_t::new_list_document();
        doc.put_int(v);
        doc.finish(out);
    }
};

class SerialCache : public ::testing::Test {
protected:
    void SetUp() override { counting_codec::decodes = counting_codec::encodes = 0; }
    section_t<int, counting_codec> section;
};

const std::vector<uint8_t> doc_of_5 = {0x08, 0x14, 0x05, 0x80};

TEST_F(SerialCache, AtProgramStartTheFirstReadGivesTheDefaultWithoutDecoding) {
    EXPECT_EQ(section.raw().decoded, 0);
    EXPECT_EQ(section.get().value, 7);
    EXPECT_EQ(counting_codec::decodes, 0);
    EXPECT_EQ(section.raw().decoded, 1);
}

TEST_F(SerialCache, ALoadedBlobDecodesOnceOnFirstReadAndAgainAfterTheNextLoad) {
    section.assign(doc_of_5);
    EXPECT_EQ(section.raw().decoded, 0);
    EXPECT_EQ(section.raw().blob_valid, 1);
    EXPECT_EQ(counting_codec::decodes, 0);
    EXPECT_EQ(section.get().value, 5);
    EXPECT_EQ(section.get().value, 5);
    EXPECT_EQ(counting_codec::decodes, 1);

    section.assign(std::vector<uint8_t>{0x08, 0x14, 0x09, 0x80});
    EXPECT_EQ(section.get().value, 9);
    EXPECT_EQ(counting_codec::decodes, 2);
}

TEST_F(SerialCache, AValidBlobIsGivenBackAsLoadedWithoutDecodingOrEncoding) {
    // Not how this program would write 5 (a wider field), so re-encoding would show.
    const std::vector<uint8_t> wide = {0x08, 0x34, 0x05, 0x00, 0x00, 0x00, 0x80};
    section.assign(wide);
    EXPECT_EQ(section.encoded(), wide);
    EXPECT_EQ(counting_codec::decodes, 0);
    EXPECT_EQ(counting_codec::encodes, 0);
}

TEST_F(SerialCache, GetForChangeMakesTheNextSaveReEncodeEvenWithoutAChange) {
    const std::vector<uint8_t> wide = {0x08, 0x34, 0x05, 0x00, 0x00, 0x00, 0x80};
    section.assign(wide);
    // Nothing is assigned through this call, yet it is enough to drop the blob. The 5 was decoded
    // from the wide form and goes out in the narrow one, and the second save reuses that result.
    section.get_reset();
    EXPECT_EQ(section.raw().blob_valid, 0);
    EXPECT_EQ(section.encoded(), doc_of_5);
    EXPECT_EQ(section.raw().blob_valid, 1);
    EXPECT_EQ(counting_codec::encodes, 1);
    section.encoded();
    EXPECT_EQ(counting_codec::encodes, 1);
}

TEST_F(SerialCache, ResetLeavesTheDefaultDecodedWithAStaleBlob) {
    section.assign(doc_of_5);
    section.reset();
    EXPECT_EQ(section.raw().decoded, 1);
    EXPECT_EQ(section.raw().blob_valid, 0);
    EXPECT_EQ(section.get().value, 7);
    // The loaded 5 is dropped before any read, so its bytes are never decoded.
    EXPECT_EQ(counting_codec::decodes, 0);
    EXPECT_EQ(section.encoded(), (std::vector<uint8_t>{0x08, 0x14, 0x07, 0x80}));
}

TEST_F(SerialCache, ABlobThatDoesNotDecodeLeavesTheDefaultAndCountsAsDecoded) {
    // One section takes all four in turn; the second is the wide document above, cut off inside
    // its integer.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, {0x08, 0x34, 0x05}, {0x09, 0x80}, {0x14, 0x05}}) {
        section.assign(bad);
        EXPECT_EQ(section.get().value, 7);
        EXPECT_EQ(section.raw().decoded, 1);
    }
}

TEST(KeptBytesSection, GivesBackWhatItWasLoadedWithAndNothingAfterAReset) {
    kept_bytes_section_t kept;
    const std::vector<uint8_t> bytes = {1, 2, 3};
    kept.assign(bytes);
    EXPECT_EQ(kept.encoded(), bytes);
    kept.reset();
    EXPECT_TRUE(kept.encoded().empty());
}

}  // namespace serial_cache_test
}  // namespace dunvel::data
