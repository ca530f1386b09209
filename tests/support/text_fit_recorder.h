// The check that every text fits: while a recorder lives, every text the
// fonts draw is compared with the box it was drawn in (the innermost text box
// the toolkit opened, else the clip rectangle of the draw, else the screen)
// and with the screen, and a text whose covered pixels are partly outside
// either is kept as a cut, once per text, box and place. A play switches it on around what it shows and asserts no cut.
// Kept inks tell texts of one frame that run together.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "platform/win32.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace dunvel::testing_support {

struct text_fit_recorder {
    struct cut_t {
        std::string text;  // UTF-8
        RECT ink, box, target;
        bool boxed;
    };

    text_fit_recorder() : previous(font_testing::SetDrawnTextObserver(&observe, this)) {}
    ~text_fit_recorder() { font_testing::SetDrawnTextObserver(previous.first, previous.second); }
    text_fit_recorder(const text_fit_recorder&) = delete;
    text_fit_recorder& operator=(const text_fit_recorder&) = delete;

    // Whether `inner` lies within `outer`.
    static bool inside(const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }

    // Engine text (code page 932) as UTF-8, for messages.
    static std::string utf8(const char* begin, const char* end) {
        const int n = MultiByteToWideChar(932, 0, begin, int(end - begin), nullptr, 0);
        std::u16string wide(size_t(n > 0 ? n : 0), u'\0');
        if (n > 0) MultiByteToWideChar(932, 0, begin, int(end - begin), reinterpret_cast<LPWSTR>(wide.data()), n);
        std::string out;
        for (size_t i = 0; i < wide.size(); ++i) {
            uint32_t c = wide[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    static void observe(const DrawnTextInk& drawn, void* context) {
        auto& self = *static_cast<text_fit_recorder*>(context);
        ++self.drawn;
        if (!drawn.has_ink) return;
        if (self.keep_inks) self.inks.push_back({utf8(drawn.begin, drawn.end), drawn.ink, drawn.target});
        if (inside(drawn.ink, drawn.box) && inside(drawn.ink, drawn.target)) return;
        // Wholly outside its box or the screen (a name over a unit far off,
        // a row scrolled away) nothing shows: only a part cut off is a fault.
        if (!meets(drawn.ink, drawn.box) || !meets(drawn.ink, drawn.target)) return;
        cut_t cut{utf8(drawn.begin, drawn.end), drawn.ink, drawn.box, drawn.target, drawn.boxed};
        for (const cut_t& c : self.cuts)
            if (c.text == cut.text && same(c.ink, cut.ink) && same(c.box, cut.box)) return;
        self.cuts.push_back(std::move(cut));
    }

    static bool meets(const RECT& a, const RECT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    }
    static bool same(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    static std::string str(const RECT& r) {
        std::ostringstream out;
        out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
        return out.str();
    }

    // The cuts, one a line: the text, where its ink fell and the box it left.
    [[nodiscard]] std::string report() const {
        std::ostringstream out;
        for (const cut_t& c : cuts)
            out << "\"" << c.text << "\" ink " << str(c.ink) << (c.boxed ? " outside its box " : " outside the screen ")
                << str(c.boxed && !inside(c.ink, c.box) ? c.box : c.target) << "\n";
        return out.str();
    }

    // Two different texts of one frame whose inks meet, one a line: a label
    // run into its number, a list drawn over a panel's lines. A text drawn
    // again at a small offset (its edge, its shadow) is the same text.
    [[nodiscard]] std::string run_together() const {
        std::ostringstream out;
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j) {
                const ink_t& a = inks[i];
                const ink_t& b = inks[j];
                if (a.text == b.text || marks_only(a.text) || marks_only(b.text) || !meets(widened(a.ink), b.ink))
                    continue;
                out << "\"" << a.text << "\" " << str(a.ink) << " meets \"" << b.text << "\" " << str(b.ink) << "\n";
            }
        return out.str();
    }
    // A text of icons and spaces alone is a mark laid over another text's
    // icon (a check over its box), not a word.
    static bool marks_only(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            if (text[i] == '{' && i + 3 < text.size() && text[i + 3] == '}') {
                i += 3;
                continue;
            }
            return false;
        }
        return true;
    }
    // One pixel more on the left and right: glyphs of two texts side by
    // side with no pixel between them read as one word.
    static RECT widened(const RECT& r) { return {r.left - 1, r.top, r.right + 1, r.bottom}; }

    struct ink_t {
        std::string text;  // UTF-8
        RECT ink, target;
    };

    std::vector<cut_t> cuts;
    bool keep_inks = false;   // keep every inked text in `inks`
    std::vector<ink_t> inks;  // the texts drawn since `inks` was emptied
    size_t drawn = 0;  // texts drawn while recording
    std::pair<DrawnTextObserver, void*> previous;
};

}  // namespace dunvel::testing_support
