/*
 * Checks the platform layer's text functions: conversion between code pages and UTF-16, code page
 * facts and case-insensitive comparison. Most conversions go through two helpers that size the
 * output with one call and fill it with a second, so a wrong count shows up as a wrong string.
 * Tests of terminators, short buffers and errors call the functions directly, because the helpers
 * hide the return value and the last error. The defaults rest on the thread's code page being 932,
 * which one test asserts.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first call has no buffer and only counts, the second fills exactly that many units. The
// length is passed explicitly, so embedded zeros are converted and no terminator is added. A
// refused conversion counts 0 and comes back as an empty string.
std::u16string to16(const std::string& s, UINT cp = CP_THREAD_ACP) {
    int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// The last two arguments, default character and used flag, stay null because Win32 refuses them
// for UTF-8.
std::string to8(const std::u16string& s, UINT cp = CP_THREAD_ACP) {
    int n = WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

TEST(CodePage, Cp932RoundTripsVendorCharactersAndHalfWidthKana) {
    struct Case { std::string sjis; std::u16string utf16; };
    const Case cases[] = {
        {"\x87\x40", u"\u2460"},           // circled 1: missing from plain Shift-JIS tables
        {"\x87\x53", u"\u2473"},           // circled 20
        {"\xB1\xB2", u"\uFF71\uFF72"},     // half-width kana
        {"\x82\xA0", u"\u3042"},           // hiragana a
        {"\x93\xFA\x96\x7B", u"日本"},
        {"abc", u"abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to16(c.sjis), c.utf16) << c.sjis;
        EXPECT_EQ(to8(c.utf16), c.sjis) << c.sjis;
    }
}

TEST(CodePage, SizesTerminatorAndErrors) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);  // counts the zero
    // One unit is too few for the two of "ab".
    char16_t small[1];
    // Cleared first, so that the error read below must come from the failing call.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, small, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 0x82 opens a double-byte character and nothing follows it; the flag turns that into a
    // failure.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x82", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOL used = FALSE;
    char out[8] = {};
    // The emoji is two UTF-16 units but one character, so it yields one '?', not two.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\U0001F600", 2, out, 8, nullptr, &used), 1);
    EXPECT_TRUE(used);
    EXPECT_EQ(out[0], '?');
    EXPECT_EQ(to8(u"\u00e9", CP_UTF8), "\xC3\xA9");
}

// Texts of bytes below 0x80 alone, and texts where such bytes stand beside
// others, widen byte for byte in the code pages that share them, counted,
// terminated and refused as any other text.
TEST(CodePage, SevenBitBytesAreTheirOwnCharacters) {
    std::string seven;
    // Zero is left out because the calls with length -1 stop at it. That leaves 127 characters,
    // 128 with the terminator.
    for (int c = 1; c < 0x80; ++c) seven.push_back(static_cast<char>(c));
    const std::u16string widened(seven.begin(), seven.end());
    for (const UINT cp : {UINT(CP_THREAD_ACP), UINT(932), UINT(CP_UTF8), UINT(20127)}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(to16(seven, cp), widened);
        EXPECT_EQ(to16(std::string("a\0b", 3), cp), std::u16string(u"a\0b", 3));
        EXPECT_EQ(MultiByteToWideChar(cp, 0, seven.c_str(), -1, nullptr, 0), 128);
        // The filler is not zero, so the comparison proves that the terminator was written.
        std::u16string out(128, u'x');
        EXPECT_EQ(MultiByteToWideChar(cp, 0, seven.c_str(), -1, out.data(), 128), 128);
        EXPECT_EQ(out, widened + u'\0');
        SetLastError(0);
        // 127 units hold every character but not the terminator, which is enough to refuse.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, seven.c_str(), -1, out.data(), 127), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    EXPECT_EQ(to16("\\~\x82\xA0\\~", 932), u"\\~\u3042\\~");
    EXPECT_EQ(to16("~\xC3\xA9~", CP_UTF8), u"~\u00e9~");
}

// Long texts are converted piecewise; no piece boundary shows in the result,
// wherever pairs and unmappable characters fall.
TEST(CodePage, LongTextsConvertAsOneWherePairsAndUnmappablesFall) {
    // With 255, 511 and 767 the surrogate pair straddles a multiple of 256: for 255 its halves are
    // units 255 and 256. With 254 the pair ends just before one, with 256 it starts on one.
    for (size_t lead : {254, 255, 256, 511, 767}) {
        const std::u16string text = std::u16string(lead, u'a') + u"\U0001F600b" + u"\u00e9\u65e5";
        EXPECT_EQ(to8(text), std::string(lead, 'a') + "?b?\x93\xFA") << lead;
        // The literal is split before "b" because b is a hex digit and would be read into the
        // escape.
        EXPECT_EQ(to8(text, CP_UTF8), std::string(lead, 'a') + "\xF0\x9F\x98\x80" "b\xC3\xA9\xE6\x97\xA5") << lead;
    }
    std::u16string many;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many += u"\u00e9\u65e5";
        expected += "?\x93\xFA";
    }
    EXPECT_EQ(to8(many), expected);
}

TEST(CodePage, CodePageInfo) {
    CPINFOEXW info{};
    ASSERT_TRUE(GetCPInfoExW(CP_THREAD_ACP, 0, &info));
    EXPECT_EQ(info.CodePage, 932u);
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x82));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 'a'));
    EXPECT_FALSE(GetCPInfoExW(12345, 0, &info));
}

TEST(CodePage, CaseInsensitiveComparisonFoldsAsciiOnly) {
    EXPECT_EQ(lstrcmpiA("@TEXTURE", "@texture"), 0);
    EXPECT_EQ(lstrcmpiA("Alpha2", "aLPHA2"), 0);
    EXPECT_LT(lstrcmpiA("add", "add0"), 0);
    EXPECT_GT(lstrcmpiA("b", "A"), 0);
    // A double-byte character compares as itself: its trail byte 0x61 is no
    // 'a' to fold, and full-width letters do not fold.
    EXPECT_NE(lstrcmpiA("\x83\x61", "\x83\x41"), 0);
    // Folding resumes after the double-byte character, so the plain x and X still match.
    EXPECT_EQ(lstrcmpiA("\x83\x61x", "\x83\x61X"), 0);
    EXPECT_NE(lstrcmpiA("\x82\x60", "\x82\x81"), 0);
}

}  // namespace
