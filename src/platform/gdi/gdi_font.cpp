/*
 * Answers the GDI font calls. A LOGFONTA is resolved into a font_spec once, when the font is
 * created, and selecting the font ties it to a context. The text functions fetch both through
 * context_font and measure with the copies after this file's lock is released. The face functions
 * have a lock of their own, which may be taken while this one is held; they call nothing here, so
 * the order is never reversed.
 */
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_colour.h"

#include "platform/gdi/gdi_face.h"
#include "platform/gdi/gdi_internal.h"

#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

struct HFONT__ {
    LOGFONTA logfont;
    platform::gdi::font_spec spec;
    bool deleted = false;
};

namespace platform::gdi {

font_spec spec_of(const LOGFONTA& lf, bool mono) {
    char face_name[LF_FACESIZE + 1] = {};
    // lfFaceName may fill its whole array without a terminator; the extra zero byte supplies one.
    std::memcpy(face_name, lf.lfFaceName, LF_FACESIZE);
    font_spec spec;
    spec.face = find_face(face_name, nullptr);
    const LONG height = lf.lfHeight;
    if (height < 0) {
        // A negative height is the em size itself. It is widened before the sign is turned,
        // because the smallest LONG has no positive counterpart.
        spec.em_y = static_cast<float>(-static_cast<int64_t>(height));
    } else if (height > 0) {
        // A positive height is that of the cell, ascent plus descent, so the face is measured at
        // an em of 1: a cell of 1.2 and a height of 24 give an em of 20. Without a face file the
        // cell is 0 and the height itself becomes the em.
        font_spec unit;
        unit.face = spec.face;
        unit.em_x = unit.em_y = 1.0f;
        const face_metrics m = metrics(unit);
        const float cell = m.ascent + m.descent;
        spec.em_y = cell > 0.0f ? static_cast<float>(height) / cell : static_cast<float>(height);
    } else {
        spec.em_y = 12.0f;
    }
    // lfWidth is an average character width, taken as half an em: 8 gives an em_x of 16. Zero
    // keeps the face's own proportions.
    spec.em_x = lf.lfWidth != 0 ? 2.0f * std::fabs(static_cast<float>(lf.lfWidth)) : spec.em_y;
    spec.bold = lf.lfWeight >= FW_SEMIBOLD;
    spec.italic = lf.lfItalic != 0;
    spec.mono = mono;
    return spec;
}

namespace {

struct gdi_state {
    std::mutex lock;
    std::set<HFONT> fonts;
    std::map<HDC, HFONT> selected;
};

gdi_state& gdi() {
    static gdi_state* s = new gdi_state;
    return *s;
}

TEXTMETRICA text_metrics(const LOGFONTA& lf, const font_spec& spec) {
    const face_metrics m = metrics(spec);
    TEXTMETRICA tm{};
    tm.tmAscent = static_cast<LONG>(std::lround(m.ascent));
    tm.tmDescent = static_cast<LONG>(std::lround(m.descent));
    // Adding the rounded parts keeps the three fields consistent: 14.4 and 2.4 give 14 + 2 = 16,
    // though their sum of 16.8 would round to 17.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(spec.em_y)));
    tm.tmAveCharWidth = static_cast<LONG>(std::lround(m.half_advance));
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround(m.max_advance));
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    // In the Windows headers TMPF_FIXED_PITCH means the reverse of its name: the bit is set for a
    // variable-pitch font. The upper four bits repeat the family that was asked for.
    tm.tmPitchAndFamily = static_cast<BYTE>((lf.lfPitchAndFamily & 0xF0) | TMPF_VECTOR | TMPF_TRUETYPE |
                                            (face_fixed_pitch(spec.face) ? 0 : TMPF_FIXED_PITCH));
    tm.tmCharSet = lf.lfCharSet;
    return tm;
}

// The font of a context: its selected one, or the default (a zeroed record).
bool context_font(HDC dc, LOGFONTA& lf, font_spec& spec) {
    if (!dc) return false;
    gdi_state& s = gdi();
    std::lock_guard guard(s.lock);
    if (auto it = s.selected.find(dc); it != s.selected.end() && it->second) {
        lf = it->second->logfont;
        spec = it->second->spec;
        return true;
    }
    // A zeroed record has height 0 and no name, which spec_of turns into a 12-pixel em of the
    // substitute face.
    lf = LOGFONTA{};
    spec = spec_of(lf, false);
    return true;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    // Finding the face can open a font file, so it is done before the lock is taken.
    auto* f = new HFONT__{*font, spec_of(*font, false)};
    gdi_state& s = gdi();
    std::lock_guard guard(s.lock);
    s.fonts.insert(f);
    return f;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc) return nullptr;
    auto font = static_cast<HFONT>(object);
    gdi_state& s = gdi();
    std::lock_guard guard(s.lock);
    // A handle is checked against the set before it is used as a font. Null passes and puts the
    // context back on the default font, so the null returned for a first selection can be handed
    // back later.
    if (font && !s.fonts.count(font)) return nullptr;
    HFONT& slot = s.selected[dc];
    HFONT previous = slot;
    slot = font;
    if (previous && previous->deleted) {
        s.fonts.erase(previous);
        delete previous;
        previous = nullptr;
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Handles carry no type, so the brush set is asked first and whatever it does not know is
    // tried as a font.
    if (platform::delete_brush(object)) return TRUE;
    auto font = static_cast<HFONT>(object);
    gdi_state& s = gdi();
    std::lock_guard guard(s.lock);
    if (!font || !s.fonts.count(font) || font->deleted) return FALSE;
    // A font that is still selected is only marked, because context_font reads it through the
    // selection. Deleting it a second time gives FALSE.
    for (const auto& [dc, selected] : s.selected) {
        if (selected == font) {
            font->deleted = true;
            return TRUE;
        }
    }
    s.fonts.erase(font);
    delete font;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    LOGFONTA lf;
    font_spec spec;
    if (!metrics || !context_font(dc, lf, spec)) return FALSE;
    *metrics = text_metrics(lf, spec);
    return TRUE;
}

int GetTextFaceA(HDC dc, int count, LPSTR name) {
    LOGFONTA lf;
    font_spec spec;
    if (!context_font(dc, lf, spec)) return 0;
    const std::string utf8 = face_family(spec.face);
    std::string family;
    if (!utf8.empty()) {
        const int wide_n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
        // After a failed conversion one zero character is left, so the name comes out empty and
        // the requested one is used below.
        std::u16string wide(static_cast<size_t>(std::max(wide_n, 1)), u'\0');
        (void)MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), wide_n);
        const int n = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        family.assign(static_cast<size_t>(std::max(n, 1)), '\0');
        (void)WideCharToMultiByte(932, 0, wide.c_str(), -1, family.data(), n, nullptr, nullptr);
        family.resize(std::strlen(family.c_str()));
    }
    if (family.empty()) family.assign(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    const int needed = static_cast<int>(family.size()) + 1;
    if (!name) return needed;
    if (count <= 0) return 0;
    // One byte is kept for the terminator: "IPAGothic" with a count of 5 gives four letters and a
    // return value of 5.
    const int copied = std::min(count - 1, static_cast<int>(family.size()));
    std::memcpy(name, family.data(), static_cast<size_t>(copied));
    name[copied] = '\0';
    return copied + 1;
}

UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics) {
    LOGFONTA lf;
    font_spec spec;
    if (!context_font(dc, lf, spec)) return 0;
    // Without a buffer the call returns the size the caller has to provide.
    if (!metrics || size == 0) return sizeof(OUTLINETEXTMETRICA);
    if (size < sizeof(OUTLINETEXTMETRICA)) return 0;
    *metrics = {};
    metrics->otmSize = sizeof(OUTLINETEXTMETRICA);
    metrics->otmTextMetrics = text_metrics(lf, spec);
    metrics->otmEMSquare = static_cast<UINT>(face_units_per_em(spec.face));
    metrics->otmAscent = metrics->otmTextMetrics.tmAscent;
    // This descent is a signed height, unlike tmDescent: 3 pixels below the baseline become -3.
    metrics->otmDescent = -metrics->otmTextMetrics.tmDescent;
    return sizeof(OUTLINETEXTMETRICA);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
    LOGFONTA lf;
    font_spec spec;
    if (!size || length < 0 || (length > 0 && !text) || !context_font(dc, lf, spec)) return FALSE;
    const TEXTMETRICA tm = text_metrics(lf, spec);
    std::u16string wide;
    if (length > 0) {
        const int n = MultiByteToWideChar(932, 0, text, length, nullptr, 0);
        wide.resize(static_cast<size_t>(std::max(n, 0)));
        if (n > 0) MultiByteToWideChar(932, 0, text, length, wide.data(), n);
    }
    // Fractions are summed and rounded once at the end: three advances of 7.4 give 22, where
    // rounding each would give 21.
    float width = 0.0f;
    for (char16_t c : wide) width += advance(spec, c);
    size->cx = static_cast<LONG>(std::lround(width));
    size->cy = tm.tmHeight;
    return TRUE;
}

int EnumFontFamiliesA(HDC dc, LPCSTR face, FONTENUMPROCA proc, LPARAM data) {
    if (!dc || !face || !*face || !proc) return 1;
    bool installed = false;
    find_face(face, &installed);
    if (!installed) return 1;
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // The record is zeroed and its last byte is left alone, so a name cut to fit still ends in a
    // zero.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    const TEXTMETRICA tm = text_metrics(lf, spec_of(lf, false));
    // The callback runs at most once, for the one name asked for, and its result is passed on; the
    // early returns give 1 without calling it.
    return proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
}
