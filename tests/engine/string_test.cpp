/*
 * Covers the engine's string, whose copies share one counted body and whose empty forms have a
 * null body. Its hash looks at a sample of the characters and is kept once worked out. The
 * remaining tests check printf-style formatting, conversion between code page 932 and UTF-16, and
 * rounding that sends ties to the even neighbour.
 */
#include "engine/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace dunvel {
namespace {

TEST(EngineString, EmptyFormsAreNull) {
    const string_t forms[] = {string_t(), string_t(static_cast<const char*>(nullptr)), string_t(""),
                              string_t("abc", 0), make_string("%s", "")};
    for (const auto& s : forms) {
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.body(), nullptr);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(s.length(), 0u);
        EXPECT_EQ(string_hash(s), 2166136261u);
    }
}

TEST(EngineString, CopiesShareOneBodyAndSelfAssignmentKeepsIt) {
    string_t a("hello");
    string_t b = a;
    EXPECT_EQ(a.body(), b.body());
    EXPECT_EQ(a.use_count(), 2);
    string_t c(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(a.use_count(), 2);
    // Assigning through the reference is a self-assignment: the count must stay at 2, one for a
    // and one for c.
    auto& alias = c;
    c = alias;
    EXPECT_EQ(c.view(), "hello");
    EXPECT_EQ(a.use_count(), 2);
}

TEST(EngineString, LastReleaseOnOtherThreadsFreesOnce) {
    string_t s("shared across threads");
    std::vector<std::thread> threads;
    // Each thread owns a captured copy and makes and drops 1000 more, so eight threads change one
    // count together. After the joins only s is left; a lost update would show as another number.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([copy = s] {
            for (int i = 0; i < 1000; ++i) {
                string_t local = copy;
                (void)local;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(s.use_count(), 1);
}

TEST(EngineString, HashSamplesAboutTenCharactersAndIsCached) {
    // FNV-1 (basis 2166136261, prime 16777619) over the characters at multiples
    // of length / 10 + 1, worked out apart from the engine; "a" is FNV-1's own
    // published value.
    struct Case {
        std::string text;
        uint32_t hash;
    };
    // The 26-character text has a step of 26 / 10 + 1 = 3, so positions 0, 3 and on to 24 are
    // sampled and the y at 25 does not count.
    const Case cases[] = {{"a", 0x050c5d7eu},
                          {std::string(25, 'x').append("y"), 0x95be64c7u},
                          {"0123456789012345678901234", 0xd4f732edu},
                          {"hp", 0x69772225u}};
    for (const auto& c : cases) EXPECT_EQ(string_hash(string_t(c.text)), c.hash) << c.text;
    // A 25-character string samples positions 0, 3, ... 24: a change at 1 is not seen.
    std::string s(25, 'a');
    std::string t = s;
    t[1] = 'b';
    EXPECT_EQ(string_hash(string_t(s)), string_hash(string_t(t)));
    t[3] = 'b';
    EXPECT_NE(string_hash(string_t(s)), string_hash(string_t(t)));
    string_t cached("cached");
    EXPECT_EQ(string_hash(cached), 0x332a8617u);
    EXPECT_EQ(string_hash(cached), 0x332a8617u);  // the second answer comes from the cache
    EXPECT_NE(string_hash(cached), 0u);
}

TEST(EngineString, FormatsLongTexts) {
    std::string big(200000, 'q');
    string_t s;
    string_format(s, "<%s>%d", big.c_str(), 7);
    // The 3 are the two angle brackets and the digit 7.
    EXPECT_EQ(s.length(), big.size() + 3);
    EXPECT_EQ(s.view().substr(0, 2), "<q");
    EXPECT_EQ(s.view().substr(s.length() - 2), ">7");
    string_format(s, "%s", "");
    EXPECT_TRUE(s.empty());
}

TEST(EngineString, ConvertsToAndFromUtf16) {
    EXPECT_TRUE(to_wide(string_t()).empty());
    EXPECT_TRUE(to_engine(std::u16string()).empty());
    const std::u16string w = to_wide(string_t("\x82\xA0"));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], u'\u3042');
    EXPECT_EQ(to_engine(w).view(), "\x82\xA0");
    // U+2460 and U+2473 take two bytes each and the half-width U+FF71 only one, which gives five
    // bytes for three characters.
    EXPECT_EQ(to_engine(u"\u2460\u2473\uFF71").view(), "\x87\x40\x87\x53\xB1");
}

TEST(EngineString, RoundHalfEven) {
    // For -0.5 a negative zero passes too, since EXPECT_EQ compares values and the two zeros are
    // equal.
    const std::pair<float, float> cases[] = {{0.5f, 0.f},  {1.5f, 2.f},   {2.5f, 2.f},  {3.5f, 4.f}, {-0.5f, 0.f},
                                             {-2.5f, -2.f}, {-3.5f, -4.f}, {1.4f, 1.f}, {-1.6f, -2.f}, {2.0f, 2.f}};
    for (auto [x, want] : cases) EXPECT_EQ(round_half_even(x), want) << x;
}

}  // namespace
}  // namespace dunvel
