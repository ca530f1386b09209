/*
 * Classifies UTF-16 units into C1_* bits from fixed range tables and a few direct comparisons.
 * GetStringTypeExW checks its arguments, settles the length and then calls classify once per unit,
 * so the two halves of a surrogate pair are judged separately and come out as C1_DEFINED. The
 * tables are constant and no state is kept between calls.
 */
#include "platform/win32/win32_chartype.h"

namespace {

struct range {
    char16_t first;
    char16_t last;
};

// Linear search with both ends of a range included; N is deduced from the table, so a table can
// grow without a count to update.
template <size_t N> bool in(const range (&ranges)[N], char16_t c) {
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

constexpr range kSpace[] = {{0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
                            {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                            {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr range kBlank[] = {{0x0009, 0x0009}, {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
                            {0x2000, 0x200A}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}};
constexpr range kPunct[] = {{0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E},
                            {0x00A1, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2010, 0x2027},
                            {0x2030, 0x205E}, {0x3001, 0x3003}, {0x3008, 0x3011}, {0x3014, 0x301F},
                            {0x30FB, 0x30FB}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40},
                            {0xFF5B, 0xFF65}};
// Letters of scripts whose case the layer does not track.
constexpr range kCaselessLetters[] = {{0x0100, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x3041, 0x3096},
                                      {0x309D, 0x309F}, {0x30A1, 0x30FA}, {0x30FC, 0x30FF}, {0x3400, 0x4DBF},
                                      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF66, 0xFF9F}};

// The tests add bits independently, so one unit can carry several: a tab is control, space and
// blank at once.
WORD classify(char16_t c) {
    if (c == 0xFFFE || c == 0xFFFF) return 0;
    WORD t = C1_DEFINED;
    if (c <= 0x001F || (c >= 0x007F && c <= 0x009F)) t |= C1_CNTRL;
    if (in(kSpace, c)) t |= C1_SPACE;
    if (in(kBlank, c)) t |= C1_BLANK;
    if (in(kPunct, c)) t |= C1_PUNCT;

    // Full-width forms classify like their ASCII counterparts.
    const char16_t a = (c >= 0xFF10 && c <= 0xFF5A) ? static_cast<char16_t>(c - 0xFF10 + u'0') : c;
    // Tests the folded unit a, so full-width U+FF21 (0xFF21 - 0xFF10 + 0x30 = 0x41) is treated as
    // 'A' and gets the hex, upper and letter bits.
    if (a >= u'0' && a <= u'9') t |= C1_DIGIT | C1_XDIGIT;
    if ((a >= u'A' && a <= u'F') || (a >= u'a' && a <= u'f')) t |= C1_XDIGIT;
    if (a >= u'A' && a <= u'Z') t |= C1_UPPER | C1_ALPHA;
    if (a >= u'a' && a <= u'z') t |= C1_LOWER | C1_ALPHA;

    // The multiplication and division signs sit inside the Latin-1 letter ranges and are left out
    // here; kPunct covers them.
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) t |= C1_UPPER | C1_ALPHA;
    if (c >= 0x00DF && c <= 0x00FF && c != 0x00F7) t |= C1_LOWER | C1_ALPHA;
    // These three letters lie within kPunct's 0x00A1-0x00BF range, so the punctuation bit set
    // above has to be taken off again.
    if (c == 0x00AA || c == 0x00B5 || c == 0x00BA) t = (t & ~C1_PUNCT) | C1_LOWER | C1_ALPHA;
    if (in(kCaselessLetters, c)) t |= C1_ALPHA;
    return t;
}

}  // namespace

// The type class is checked first, so a wrong one reports ERROR_INVALID_FLAGS even when the
// pointers are null too. charTypes needs room for one WORD per classified unit.
BOOL GetStringTypeExW(LCID locale, DWORD infoType, LPCWSTR src, int srcLength, WORD* charTypes) {
    (void)locale;
    if (infoType != CT_CTYPE1) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (!src || !charTypes || srcLength == 0 || srcLength < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (srcLength == -1) {
        srcLength = 0;
        while (src[srcLength]) ++srcLength;
    }
    for (int i = 0; i < srcLength; ++i) charTypes[i] = classify(src[i]);
    return TRUE;
}
