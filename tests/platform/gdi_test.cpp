// The GDI and GDI+ stand-ins: installed faces and the families they are
// drawn with, the pitch bit of the text metrics, the outline metrics' size
// query and text measured and drawn into a 5-6-5 bitmap.
#include "platform/gdi.h"

#include "engine/string.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the text out before the temporary from to_engine ends, so that callers can keep it.
std::string sjis(std::u16string_view text) { return std::string(dunvel::to_engine(text).c_str()); }

// Counts its calls through the pointer passed in data. The 7 comes back as the result of the
// enumeration, which tells a run that reached the callback from one that found nothing and returns
// 1.
int called(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) {
    ++*reinterpret_cast<int*>(data);
    return 7;
}

TEST(Gdi, FacesPitchAndMetrics) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    struct Case {
        std::string face;
        bool installed;
        bool variable;
        const char* drawn_with;  // the face's own family name
    };
    // The last face is not installed, so enumeration does not find it, yet a font made with that
    // name still draws with a substitute family.
    const Case cases[] = {{sjis(u"ＭＳ ゴシック"), true, false, "IPAGothic"},
                          {sjis(u"ＭＳ Ｐゴシック"), true, true, "IPAPGothic"},
                          {sjis(u"ＭＳ 明朝"), true, false, "IPAMincho"},
                          {sjis(u"BIZ UDゴシック"), false, true, "IPAPGothic"}};
    for (const Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(EnumFontFamiliesA(dc, c.face.c_str(), called, reinterpret_cast<LPARAM>(&calls)), c.installed ? 7 : 1);
        EXPECT_EQ(calls, c.installed ? 1 : 0) << c.face;
        LOGFONTA lf{};
        // A negative height asks for the em height, without internal leading. The structure is
        // zeroed and the copy below stops one short of LF_FACESIZE, so the name stays terminated.
        lf.lfHeight = -20;
        std::strncpy(lf.lfFaceName, c.face.c_str(), LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        // Without a buffer the call returns the size needed, which is then passed to the second
        // call.
        const UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
        ASSERT_EQ(size, sizeof(OUTLINETEXTMETRICA));
        OUTLINETEXTMETRICA otm{};
        ASSERT_EQ(GetOutlineTextMetricsA(dc, size, &otm), size);
        // TMPF_FIXED_PITCH is named the wrong way round in the Windows API: the bit is set for a
        // variable pitch and clear for a fixed one.
        EXPECT_EQ((otm.otmTextMetrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, c.variable) << c.face;
        EXPECT_GT(otm.otmTextMetrics.tmAscent, 10);
        EXPECT_EQ(otm.otmTextMetrics.tmHeight, otm.otmTextMetrics.tmAscent + otm.otmTextMetrics.tmDescent);
        // The count includes the terminating zero: "IPAGothic" has 9 characters and needs 10.
        const int needed = GetTextFaceA(dc, 0, nullptr);
        EXPECT_EQ(needed, int(std::strlen(c.drawn_with)) + 1) << c.face;
        char name[LF_FACESIZE] = {};
        EXPECT_EQ(GetTextFaceA(dc, int(sizeof name), name), needed) << c.face;
        EXPECT_STREQ(name, c.drawn_with) << c.face;
        // Filled with x so that the terminator must come from the call: "IPA" and a zero use up
        // all 4 places.
        char cut[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(GetTextFaceA(dc, 4, cut), 4) << "three characters and the terminator";
        EXPECT_EQ(std::string(cut), std::string(c.drawn_with, 3));
        // The old object goes back first, because a font must not be deleted while it is selected
        // into a device context.
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(font));
    }
    ReleaseDC(nullptr, dc);
}

TEST(Gdiplus, MeasuresAndDrawsWhiteOnBlack) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    {
        // The enclosing block ends before GdiplusShutdown, so the bitmap, graphics, format and
        // brushes are destroyed while the library is still running.
        LOGFONTA lf{};
        lf.lfHeight = -20;
        std::strncpy(lf.lfFaceName, sjis(u"ＭＳ ゴシック").c_str(), LF_FACESIZE - 1);
        HDC dc = GetDC(nullptr);
        Gdiplus::GpFont* font = nullptr;
        ASSERT_EQ(Gdiplus::GdipCreateFontFromLogfontA(dc, &lf, &font), Gdiplus::Ok);
        EXPECT_EQ(font->GetUnit(), Gdiplus::UnitWorld);
        EXPECT_EQ(font->GetSize(), 20.0f);
        Gdiplus::Bitmap bitmap(64, 32, Gdiplus::PixelFormat16bppRGB565);
        Gdiplus::Graphics graphics(&bitmap);
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoFontFallback);
        const Gdiplus::RectF layout{0, 0, 64, 32};
        Gdiplus::RectF box{};
        // "A": its advance (half the em in this face) and a third of the em of padding.
        ASSERT_EQ(Gdiplus::GdipMeasureString(&graphics, u"A", 1, font, &layout, &format, &box, nullptr, nullptr),
                  Gdiplus::Ok);
        EXPECT_NEAR(box.Width, 10.0f + 20.0f / 3.0f, 0.01f);
        // Trailing white space is not measured.
        Gdiplus::RectF spaced{};
        Gdiplus::GdipMeasureString(&graphics, u"A  ", 3, font, &layout, &format, &spaced, nullptr, nullptr);
        EXPECT_EQ(spaced.Width, box.Width);
        // The range covers just the one space. It is trailing white space, so its region comes out
        // empty although the call succeeds.
        const Gdiplus::CharacterRange range{0, 1};
        format.SetMeasurableCharacterRanges(1, &range);
        Gdiplus::Region regions[1];
        ASSERT_EQ(graphics.MeasureCharacterRanges(u" ", 1, font, layout, &format, 1, regions), Gdiplus::Ok);
        EXPECT_TRUE(regions[0].IsEmpty(&graphics));

        Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000)), white(Gdiplus::Color(0xFFFFFFFF));
        // Painting black first gives every pixel the known value 0, which the counts below rely
        // on.
        ASSERT_EQ(graphics.FillRectangle(&black, 0, 0, 64, 32), Gdiplus::Ok);
        ASSERT_EQ(graphics.DrawString(u"A", 1, font, layout, &format, &white), Gdiplus::Ok);
        Gdiplus::BitmapData bits{};
        const Gdiplus::Rect all{0, 0, 64, 32};
        ASSERT_EQ(bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat16bppRGB565, &bits),
                  Gdiplus::Ok);
        // grey_tinted counts pixels whose 5 red bits differ from the upper 5 of the 6 green bits.
        // White, 0xFFFF, gives 31 for both. Blue is not compared.
        int lit = 0, grey_tinted = 0;
        for (int y = 0; y < 32; ++y) {
            // Stride counts bytes, so the row offset is added to a byte pointer before the cast to
            // 16-bit pixels.
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(bits.Scan0) + y * bits.Stride);
            for (int x = 0; x < 64; ++x) {
                if (row[x]) ++lit;
                // White over black keeps red, green and blue equal (5 and 6 bits).
                if (((row[x] >> 11) & 0x1F) != ((row[x] >> 6) & 0x1F)) ++grey_tinted;
                // Nothing left of the padding of a sixth of the em.
                if (x < 3) {
                    // A sixth of the em of 20 is about 3.3 pixels, so columns 0 to 2 lie wholly
                    // inside the padding.
                    EXPECT_EQ(row[x], 0) << x << "," << y;
                }
            }
        }
        EXPECT_GT(lit, 20);
        EXPECT_EQ(grey_tinted, 0);
        bitmap.UnlockBits(&bits);
        // The font came from a flat creation call and has no owner to free it, so it is deleted by
        // hand before shutdown.
        Gdiplus::GdipDeleteFont(font);
        ReleaseDC(nullptr, dc);
    }
    Gdiplus::GdiplusShutdown(token);
    // A constructor cannot return a status, so the failure after shutdown is read from the object.
    Gdiplus::Bitmap after(8, 8, Gdiplus::PixelFormat16bppRGB565);
    EXPECT_EQ(after.GetLastStatus(), Gdiplus::GdiplusNotInitialized);
}

}  // namespace
