/*
 * Checks the contents, capacities, hashes and allocator use of the text, vector, map and id types
 * through their public calls. The fixture keeps one started framework and one counting allocator
 * for the whole process; before each test it clears the list of requested sizes and notes the live
 * block count. Tests that look for leaks build their objects in an inner scope, so the destructors
 * have run before the live count is compared with the noted one. Growth steps and hashes are
 * written out as numbers, so a changed rule fails here.
 */
#include "framework_support.h"

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"
#include "morph2d/framework/morph_id.h"

#include <string>

namespace {

using morph2d_test::test_allocator;

class MorphContainers : public morph2d_test::FrameworkTest {};

TEST_F(MorphContainers, SixtyTwoBytesStayInlineAndSixtyThreeGoToTheHeap) {
    const std::string t62(62, 'a'), t63(63, 'b');
    {
        mphString inline_text(t62.c_str());
        // The fixture cleared this list, so an empty one means that constructing the 62-byte text
        // requested no block.
        EXPECT_TRUE(test_allocator().sizes.empty());
        EXPECT_FALSE(inline_text.IsOnHeap());
        EXPECT_EQ(inline_text.GetLength(), 62);
        EXPECT_EQ(std::string(inline_text.GetText()), t62);

        mphString heap_text(t63.c_str());
        // The 63 characters and the closing NUL make one request of 64 bytes.
        EXPECT_EQ(test_allocator().sizes, std::vector<uint32_t>{64});
        EXPECT_TRUE(heap_text.IsOnHeap());
        EXPECT_EQ(std::string(heap_text.GetText()), t63);

        // Assigning a short text frees the block and goes back inline.
        heap_text = "short";
        EXPECT_FALSE(heap_text.IsOnHeap());
        EXPECT_STREQ(heap_text.GetText(), "short");
    }
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

// Each step multiplies by 31 and adds the next byte towards the front. For "ab" that is 98 first,
// then 98 * 31 + 97 = 3135. Bytes count as signed, so 0x80 adds -128.
TEST_F(MorphContainers, HashesRunFromTheLastByteWithSignedBytes) {
    struct row {
        std::string text;
        int32_t hash;
    };
    const row rows[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 + 98 * 31},
        {"ba", 98 + 97 * 31},
        {"\x80", -128},
        {"\xff", -2},  // -1 is kept free
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mphString::CalcHash(r.text.data(), static_cast<int32_t>(r.text.size())), r.hash) << r.text;
        EXPECT_EQ(mphString(r.text.c_str()).GetHash(), r.hash) << r.text;
    }
}

TEST_F(MorphContainers, JoiningAndComparingTexts) {
    {
        mphString a("ab");
        mphString b = a + "cd";
        EXPECT_STREQ(b.GetText(), "abcd");
        EXPECT_EQ(b.GetHash(), mphString::CalcHash("abcd", 4));
        EXPECT_TRUE(b == "abcd");
        // Equality needs the same length as well as the same bytes: neither a prefix nor a longer
        // text matches.
        EXPECT_FALSE(b == "abc");
        EXPECT_FALSE(b == "abcde");
        EXPECT_TRUE(b == mphString("abcd"));
        EXPECT_FALSE(b == mphString("abce"));
        // A stored NUL ends the comparison with a text at the text's own end:
        // the bytes after that end are not the text's.
        const char after_end[] = "ab\0cd";
        EXPECT_FALSE(mphString(after_end, 5, false) == after_end);

        mphString long_text(std::string(40, 'x').c_str());
        // Source and target are one object. The 40 bytes sit inline and the 80 do not fit there,
        // so the text moves to the heap while it is also being read.
        long_text += long_text;  // doubles itself
        EXPECT_EQ(long_text.GetLength(), 80);
        EXPECT_TRUE(long_text.IsOnHeap());
        EXPECT_EQ(std::string(long_text.GetText()), std::string(80, 'x'));

        mphString dots("a");
        dots.Append(3, '.');
        // The length argument takes only the "b" of "bc".
        dots.Append("bc", 1);
        EXPECT_STREQ(dots.GetText(), "a...b");
        EXPECT_EQ(dots.GetHash(), mphString::CalcHash("a...b", 5));

        mphString empty;
        EXPECT_EQ(empty.GetLength(), 0);
        EXPECT_STREQ(empty.GetText(), "");
        EXPECT_TRUE(empty == "");
        // Equal texts still get different serials, so a serial tells objects apart, not contents.
        EXPECT_NE(mphString("a").GetSerial(), mphString("a").GetSerial());
    }
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

TEST_F(MorphContainers, VectorsGrowByTenThenDoubleAndCopyTheirCapacity) {
    {
        mphVector<mphString> texts;
        for (int i = 0; i < 11; ++i) {
            texts.Add(mphString(std::to_string(i).c_str()));
            // Elements 0 to 9 fill the first block of 10; adding the eleventh, at i = 10, doubles
            // it to 20.
            EXPECT_EQ(texts.GetCapacity(), i < 10 ? 10 : 20);
        }
        EXPECT_STREQ(texts[10].GetText(), "10");
        EXPECT_STREQ(texts[0].GetText(), "0");

        mphVector<mphString> copy(texts);
        EXPECT_EQ(copy.GetCapacity(), 20);
        EXPECT_EQ(copy.GetSize(), 11);
        EXPECT_STREQ(copy[7].GetText(), "7");

        texts.Resize(3, mphString("x"), true);
        EXPECT_EQ(texts.GetSize(), 3);
        // Growing from 3 to 5 fills places 3 and 4 with "y" and leaves the surviving elements 0 to
        // 2 alone.
        texts.Resize(5, mphString("y"), false);
        EXPECT_STREQ(texts[2].GetText(), "2");
        EXPECT_STREQ(texts[4].GetText(), "y");

        mphVector<float> numbers;
        numbers.Reserve(7);
        // Reserve takes the exact number asked for, not a step of ten, and a smaller request later
        // does not shrink it.
        EXPECT_EQ(numbers.GetCapacity(), 7);
        numbers.Reserve(3);
        EXPECT_EQ(numbers.GetCapacity(), 7);
    }
    EXPECT_EQ(blocks_since_start(live_at_start), 0);
}

TEST_F(MorphContainers, MapSubscriptInsertsZeroAndAddKeyDoesNotSearch) {
    mphMap<mphString, float> map;
    EXPECT_EQ(map["width"], 0.0f);
    EXPECT_EQ(map.GetSize(), 1);
    map["width"] = 2.5f;
    EXPECT_EQ(map.GetSize(), 1);
    // Appends a second "width" pair, so keys are unique only as long as callers add them through
    // the subscript.
    map.AddKey("width");
    ASSERT_EQ(map.GetSize(), 2);
    EXPECT_EQ(map.GetPair(0).Second, 2.5f);
    EXPECT_EQ(map.GetPair(1).Second, 0.0f);
    EXPECT_TRUE(map.GetPair(1).First == "width");
    EXPECT_EQ(map["width"], 2.5f);  // the first pair answers

    mphMap<int32_t, float> many;
    for (int32_t i = 0; i < 25; ++i) many[i] = static_cast<float>(i) / 2;
    EXPECT_EQ(many.GetSize(), 25);
    EXPECT_EQ(many[24], 12.0f);
}

TEST_F(MorphContainers, IdsAreInternedAndComparedByPointer) {
    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    // The registry is shared by the tests of this process, so the count is compared with its value
    // here and not with zero.
    const int32_t before = registry->GetCount();
    MorphId* first = registry->GetId("ContainersTestParam");
    MorphId* again = registry->GetId("ContainersTestParam");
    MorphId* by_string = registry->GetId(mphString("ContainersTestParam"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, by_string);
    EXPECT_EQ(registry->GetCount(), before + 1);
    EXPECT_NE(registry->GetId("ContainersTestParam2"), first);
    EXPECT_EQ(registry->FindId("ContainersTestParam"), first);
    EXPECT_EQ(registry->FindId("ContainersTestPara"), nullptr);
    EXPECT_TRUE(first->GetString() == "ContainersTestParam");
}

}  // namespace
