// Text tags, drawing and measuring of D3DFont (device/font.h).
#include "device/font.h"
#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Codes hold the first byte in the low half, as next_token builds them, so the bytes 0x81 0x4A
// compare as 0x4A81.
constexpr int32_t kVoicedMark = 0x4A81;      // "゛": 0x81 0x4A
constexpr int32_t kSemiVoicedMark = 0x4B81;  // "゜": 0x81 0x4B

// These are the Shift-JIS lead ranges. Bytes 0xA0 to 0xDF lie between them and count as
// single-byte characters, whatever the thread code page is.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The length of the character at p: 2 for a lead byte followed by a trail
// byte inside the text, else 1.
int char_length(const char* p, const char* end) {
    // Reads *p, so p must be before end. A lead byte that is the last one, or stands before a zero
    // byte, counts as one byte, which keeps readers from stepping past end.
    return lead_byte(static_cast<uint8_t>(*p)) && p + 1 < end && p[1] != 0 ? 2 : 1;
}

// One unit of tagged text.
struct token_t {
    // The kind decides which fields hold something: value for colour, base_colour and icon,
    // numbers for transform, and text, length and code for character. next is set for every kind.
    enum kind_t { finished, line_break, skip, colour, base_colour, icon, transform, character };
    kind_t kind = finished;
    const char* next = nullptr;
    uint32_t value = 0;  // colour or icon number
    D3DFont::STransform numbers{0, 0, 0};  // angle in degrees, dx, dy in percent
    const char* text = nullptr;  // the character's bytes
    int length = 0;
    int32_t code = 0;
};

// Letters after f go on counting up to 35, while the caller multiplies by 16 for each digit. A g
// therefore does not end a tag: "1g" gives 1 * 16 + 16 = 32.
int32_t tag_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// The character that ends a tag is skipped whole: a double-byte one too, so
// that its trail byte is never read as a tag or an escape.
const char* skip_one(const char* q, const char* end) { return q < end ? q + char_length(q, end) : end; }

// Drawing, measuring and stripping all walk text through this function, so they agree on what is a
// tag. While p is before end, next lies beyond p, so a loop that sets p = t.next comes to an end.
// draw_tags_off turns off escapes and tags only; line breaks and zero bytes are still recognised.
token_t next_token(const char* p, const char* end, uint32_t flags) {
    token_t t;
    if (p >= end) {
        t.next = end;
        return t;
    }
    const auto b = static_cast<uint8_t>(*p);
    // CR LF is one break, and a lone CR or a lone LF is one break too.
    if (b == '\r') {
        t.kind = token_t::line_break;
        t.next = (p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
        return t;
    }
    if (b == '\n') {
        t.kind = token_t::line_break;
        t.next = p + 1;
        return t;
    }
    if (b == 0) {
        t.kind = token_t::skip;
        t.next = p + 1;
        return t;
    }
    const bool tags = !(flags & D3DFont::draw_tags_off);
    // The backslash is dropped and whatever follows falls through to the character case below, so
    // an escaped bracket or a second backslash is plain text.
    if (tags && b == '\\') {
        // A backslash with nothing after it yields no character.
        if (p + 1 >= end) {
            t.kind = token_t::skip;
            t.next = end;
            return t;
        }
        ++p;
    } else if (tags && (b == '[' || b == '{')) {
        const char* q = p + 1;
        uint32_t v = 0;
        int digits = 0;
        // Digits gather until the first byte that is none, and that character is then skipped
        // without a check of what it is. The value is 32 bits wide, so with more than eight digits
        // the earliest ones drop out at the top.
        for (; q < end; ++q, ++digits) {
            const int32_t d = tag_digit(static_cast<uint8_t>(*q));
            if (d < 0) break;
            v = v * 16u + static_cast<uint32_t>(d);
        }
        t.next = skip_one(q, end);
        t.value = v;
        // A square bracket without digits asks for the base colour, whereas "[0]" is a colour tag
        // of value 0, which tag_colour also turns into the base colour. An icon tag without digits
        // means icon 0.
        t.kind = b == '{' ? token_t::icon : (digits ? token_t::colour : token_t::base_colour);
        return t;
    } else if (tags && b == '<' && (flags & D3DFont::draw_transforms)) {
        const char* q = p + 1;
        t.numbers.angle = ParseTagNumber(&q, end);
        // The count of numbers decides their meaning: "<30>" only turns, "<30:20>" turns and sets
        // dy to 20, "<30:10,20>" sets dx to 10 and dy to 20. A number left out stays 0.
        if (q < end && *q == ':') {
            ++q;
            const float second = ParseTagNumber(&q, end);
            if (q < end && *q == ',') {
                ++q;
                t.numbers.dx = second;
                t.numbers.dy = ParseTagNumber(&q, end);
            } else {
                t.numbers.dy = second;
            }
        }
        t.kind = token_t::transform;
        t.next = skip_one(q, end);
        return t;
    }
    t.kind = token_t::character;
    t.text = p;
    t.length = char_length(p, end);
    // The first byte goes into the low half and the trail byte above it: 0x82 0xA0 becomes 0xA082.
    // The casts to unsigned keep bytes from 0x80 up from turning negative.
    t.code = t.length == 2 ? static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8) : static_cast<uint8_t>(p[0]);
    t.next = p + t.length;
    return t;
}

// The table must have exactly the 95 entries for 0x20 to 0x7E. Otherwise, or for a code outside
// that range, the rectangle is empty, which gives line_height 0 and ansi_advance -2.
RECT ansi_rect(const D3DFont::SSharedObject& s, int32_t c) {
    if (s.ansi_table.size() != 95 || c < 0x20 || c > 0x7E) return RECT{0, 0, 0, 0};
    return s.ansi_table[static_cast<size_t>(c - 0x20)];
}

// Each table rectangle is two texels wider than the step to the next character: a rectangle 12
// wide moves the pen by 10. MeasureText adds those two texels back at the end of a line.
float ansi_advance(const D3DFont::SSharedObject& s, int32_t c) {
    const RECT r = ansi_rect(s, c);
    return static_cast<float>(r.right - r.left - 2);
}

// The rectangle of the space stands for the whole font, so lines have one height whatever they
// contain.
int32_t line_height(const D3DFont::SSharedObject& s) {
    const RECT r = ansi_rect(s, 0x20);
    return r.bottom - r.top;
}

// The length test comes first because only single-byte codes can be ANSI table entries.
bool printable(const token_t& t) { return t.length == 1 && t.code >= 0x20 && t.code <= 0x7E; }
bool proportional(const D3DFont::SSharedObject& s) { return (s.desc.flags & D3DFont::create_proportional) != 0; }
bool ansi_charset(const D3DFont::SSharedObject& s) { return s.desc.logfont.lfCharSet == ANSI_CHARSET; }
bool has_slots(const D3DFont::SSharedObject& s) { return !s.slots.empty() && s.glyph_texture; }

// The advance of fonts that do not measure their characters.
float fixed_advance(const D3DFont::SSharedObject& s, const token_t& t) {
    // With a cell 24 wide, a double-byte character moves 24 and a single-byte one 12, unless the
    // font has the ANSI charset and the table knows the character's own width.
    if (t.length == 2) return static_cast<float>(s.cell_width);
    if (printable(t) && ansi_charset(s)) return ansi_advance(s, t.code);
    return static_cast<float>(s.cell_width) * 0.5f;
}

// The slot holding the character, rasterised when none does; -1 without slots.
int64_t find_slot(D3DFont::SSharedObject& s, int32_t code) {
    // Callers must expect -1 and go on without a slot.
    if (!has_slots(s)) return -1;
    const int32_t key = code & 0xFFFF;
    for (size_t i = 0; i < s.slots.size(); ++i) {
        // An age of 0 marks a slot whose code does not count, so it is no match even when the code
        // is equal. ages is read with the index of slots and must be at least as long.
        if (s.ages[i] != 0 && s.slots[i].code == key) return static_cast<int64_t>(i);
    }
    return RasterizeGlyph(&s, key);
}

// How a character is drawn and how far it moves the pen.
struct glyph_plan {
    // With none the character is not drawn but still moves the pen by its advance; ansi takes it
    // from the ANSI texture, cache from a glyph slot.
    enum source_t { none, ansi, cache } source = none;
    float advance = 0.0f;
    bool from_ansi_table = false;  // its width is an ANSI table width
};

// Draw and MeasureText both ask here, which keeps the drawn and the measured advances equal. The
// advance is not scaled yet. For a proportional font this may rasterise a glyph, so even measuring
// can change the slots.
glyph_plan plan(D3DFont::SSharedObject& s, const token_t& t) {
    glyph_plan g;
    const bool prop = proportional(s);
    if (printable(t) && s.ansi_texture) {
        g.source = glyph_plan::ansi;
        g.from_ansi_table = prop || ansi_charset(s);
        // A font of fixed width with another charset ignores the table's widths and moves half a
        // cell, although it still draws from the ANSI texture.
        g.advance = g.from_ansi_table ? ansi_advance(s, t.code) : static_cast<float>(s.cell_width) * 0.5f;
        return g;
    }
    // In an ANSI charset font of fixed width, a double-byte character leaves a gap of one full
    // cell and draws nothing.
    if (!prop && t.length == 2 && ansi_charset(s)) {
        g.advance = static_cast<float>(s.cell_width);
        return g;
    }
    g.source = has_slots(s) ? glyph_plan::cache : glyph_plan::none;
    if (prop) {
        const int64_t slot = find_slot(s, t.code);
        // When no slot can be had, the fixed rule stands in, so the pen still moves on.
        g.advance = slot >= 0 ? s.slots[static_cast<size_t>(slot)].advance : fixed_advance(s, t);
    } else {
        g.advance = fixed_advance(s, t);
        g.from_ansi_table = printable(t) && ansi_charset(s);
    }
    return g;
}

// Such a sign sits on the character before it: Draw moves it back and MeasureText gives it no
// width.
bool voiced_sign(const token_t& t, uint32_t flags) {
    return (flags & D3DFont::draw_join_voiced) && t.length == 2 && (t.code == kVoicedMark || t.code == kSemiVoicedMark);
}

// The copy of the pointer keeps the set alive while its icons are drawn. Both callers read its
// texture without testing the pointer, so the default set must not be null.
std::shared_ptr<D3DFont_UserIcon> icon_set(std::shared_ptr<D3DFont_UserIcon>* icons) {
    if (icons && *icons) return *icons;
    return DefaultUserIcons();
}

D3DCOLOR tag_colour(uint32_t v, uint32_t flags, D3DCOLOR base) {
    if (v == 0 || (flags & D3DFont::draw_keep_colour)) return base;
    // A tag of at most six digits carries no alpha and counts as opaque. The tag's alpha is scaled
    // by that of the base: tag alpha 0x80 over base alpha 0x80 gives 128 * 128 / 255 = 64, so
    // faded text keeps its coloured parts faded as well.
    const uint32_t tag_alpha = v < 0x1000000u ? 0xFFu : v >> 24;
    const uint32_t alpha = tag_alpha * (base >> 24) / 255u;
    return (alpha << 24) | (v & 0xFFFFFFu);
}

// The glyph draws of one text while nobody reads what the device draws:
// none is made, but the device is left bound as the last one would have
// left it (its texture, the vertex format, no stream and, after a batch, no
// indices) before anything else draws and when the text ends.
struct unread_draws_t {
    IDirect3DDevice9* device = nullptr;
    bool pending = false, indexed = false;
    IDirect3DBaseTexture9* texture = nullptr;

    // Only the last texture matters, but one batch is enough to keep indexed set until the next
    // settle, because a single quad after it would not bring the indices back.
    void skip(D3DTexture* t, bool batch) {
        pending = true;
        texture = t ? t->texture : nullptr;
        indexed = indexed || batch;
    }
    // Draw calls this before an icon, on a failed glyph and at the end of the text. With nothing
    // pending it leaves the device alone, so an extra call does no harm.
    void settle() {
        if (!pending) return;
        const HRESULT hr = device->SetTexture(0, texture);
        if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
        (void)device->SetFVF(TVertex_FVF);
        (void)device->SetStreamSource(0, nullptr, 0, 0);
        if (indexed) (void)device->SetIndices(nullptr);
        pending = indexed = false;
    }
};

// The vertex and index arrays of glyph batches, reused across draws.
std::vector<TVertex>& batch_vertices() {
    // One array serves all fonts. What it holds is good only until the next batch, and two threads
    // must not draw batches at the same time.
    static std::vector<TVertex> v;
    return v;
}
// Unlike the vertices, the indices are not cleared between batches: the pattern for a given quad
// is the same each time, so the array only grows.
std::vector<uint16_t>& batch_indices() {
    static std::vector<uint16_t> i;
    return i;
}

// Sets a state for a scope and restores what the device held before.
template <class Get, class Set> class state_scope {
public:
    // The old value must be read before the new one is set. If the device will not report it, as a
    // pure device does, the destructor leaves the new value in place.
    state_scope(Get get, Set set, DWORD value) : set_(set) {
        armed_ = SUCCEEDED(get(&saved_));
        set(value);
    }
    ~state_scope() {
        if (armed_) set_(saved_);
    }
    // A copy would restore the state a second time, possibly after other code had changed it.
    state_scope(const state_scope&) = delete;
    state_scope& operator=(const state_scope&) = delete;

private:
    Set set_;
    DWORD saved_ = 0;
    bool armed_ = false;
};

// The drawn-text check: its observer and the open text boxes.
struct drawn_text_check_t {
    DrawnTextObserver observer = nullptr;
    void* context = nullptr;
    // The innermost box is the last one.
    std::vector<RECT> boxes;
};
drawn_text_check_t& drawn_text_check() {
    static drawn_text_check_t check;
    return check;
}

// The union of the pixels a text covers, while an observer listens.
struct ink_bounds_t {
    RECT rect{0, 0, 0, 0};
    bool any = false;
    // Edges are rounded outwards so that partly covered pixels count: 10.2 to 14.5 becomes 10 to
    // 15. An empty box is ignored.
    void add(float left, float top, float right, float bottom) {
        if (right <= left || bottom <= top) return;
        const RECT r{static_cast<LONG>(std::floor(left)), static_cast<LONG>(std::floor(top)),
                     static_cast<LONG>(std::ceil(right)), static_cast<LONG>(std::ceil(bottom))};
        // The first box replaces the zero rectangle. A union with that would stretch the bounds to
        // the corner of the target.
        if (!any) {
            rect = r;
            any = true;
            return;
        }
        rect = {std::min(rect.left, r.left), std::min(rect.top, r.top), std::max(rect.right, r.right),
                std::max(rect.bottom, r.bottom)};
    }
    // A glyph's covered texels `ink` (from its source corner) drawn at the pen.
    void add_glyph(float x, float y, const RECT& ink, const D3DXVECTOR2& scale, const D3DFont::STransform* tf) {
        // A glyph without ink, such as a space, adds nothing to the bounds.
        if (ink.right <= ink.left) return;
        const float dx = tf ? tf->dx : 0.0f, dy = tf ? tf->dy : 0.0f;
        add(x + dx + static_cast<float>(ink.left) * scale.x, y + dy + static_cast<float>(ink.top) * scale.y,
            x + dx + static_cast<float>(ink.right) * scale.x, y + dy + static_cast<float>(ink.bottom) * scale.y);
    }
};

// The box a text belongs in: the innermost open text box; else the scissor
// rectangle while the scissor test is on, within the viewport.
bool current_text_box(IDirect3DDevice9* d, RECT* box) {
    // On entry box holds the target's rectangle. It stays as it was when the result is false.
    const drawn_text_check_t& check = drawn_text_check();
    if (!check.boxes.empty()) {
        *box = check.boxes.back();
        return true;
    }
    if (!d) return false;
    bool boxed = false;
    D3DVIEWPORT9 viewport{};
    if (SUCCEEDED(d->GetViewport(&viewport))) {
        const RECT v{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
                     static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)};
        // A viewport that covers the whole target does not count as a box, since it limits
        // nothing.
        if (v.left != box->left || v.top != box->top || v.right != box->right || v.bottom != box->bottom) {
            *box = v;
            boxed = true;
        }
    }
    DWORD scissor_on = FALSE;
    RECT scissor{};
    // The scissor rectangle is cut with the viewport found above. If the two do not overlap, the
    // box comes out with its edges crossed, and the result is still true.
    if (SUCCEEDED(d->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor_on)) && scissor_on &&
        SUCCEEDED(d->GetScissorRect(&scissor))) {
        *box = {std::max(box->left, scissor.left), std::max(box->top, scissor.top), std::min(box->right, scissor.right),
                std::min(box->bottom, scissor.bottom)};
        boxed = true;
    }
    return boxed;
}

// Text without ink is reported as well; ink.any tells the observer that the rectangle means
// nothing then. The box starts as the whole target and current_text_box narrows it.
void report_drawn_text(const char* begin, const char* end, const ink_bounds_t& ink, const RECT& target) {
    const drawn_text_check_t& check = drawn_text_check();
    if (!check.observer) return;
    DrawnTextInk drawn{begin, end, ink.rect, ink.any, target, false, target};
    drawn.boxed = current_text_box(dunvel::graphic_services::d3d().device, &drawn.box);
    check.observer(drawn, check.context);
}

}  // namespace

namespace font_testing {

// Handing back the old pair lets a caller put the previous observer back when it is done.
std::pair<DrawnTextObserver, void*> SetDrawnTextObserver(DrawnTextObserver observer, void* context) {
    drawn_text_check_t& check = drawn_text_check();
    std::pair<DrawnTextObserver, void*> previous{check.observer, check.context};
    check.observer = observer;
    check.context = context;
    return previous;
}

}  // namespace font_testing

// Boxes form a stack and the destructor removes whichever is last, so scopes must end in the
// reverse order of their start.
TextBoxScope::TextBoxScope(const RECT& box) { drawn_text_check().boxes.push_back(box); }
TextBoxScope::~TextBoxScope() {
    std::vector<RECT>& boxes = drawn_text_check().boxes;
    if (!boxes.empty()) boxes.pop_back();
}

namespace {
// The list holds plain pointers and owns nothing. Each area enters in its constructor and leaves
// in its destructor, so the pointers in it stay valid.
std::vector<DrawnTextArea*>& open_text_areas() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const areas = new std::vector<DrawnTextArea*>;
    return *areas;
}
}  // namespace

DrawnTextArea::DrawnTextArea() { open_text_areas().push_back(this); }
DrawnTextArea::~DrawnTextArea() {
    std::vector<DrawnTextArea*>& areas = open_text_areas();
    // Removal goes by address, not by position, so areas may end in any order, unlike text boxes.
    areas.erase(std::remove(areas.begin(), areas.end(), this), areas.end());
}

// While this is true, Draw does not leave out glyph draws and glyph_quads works out how far each
// one reaches.
bool DrawnTextArea::Gathering() { return !open_text_areas().empty(); }

void DrawnTextArea::Note(float left, float top, float right, float bottom) {
    std::vector<DrawnTextArea*>& areas = open_text_areas();
    if (areas.empty()) return;
    // Written as a negated test so that a NaN edge is turned away too, as each comparison with NaN
    // is false.
    if (!(left <= right && top <= bottom)) return;
    // Far outside any target: kept within what a LONG holds.
    const auto edge = [](float v) { return static_cast<LONG>(std::clamp(v, -1e9f, 1e9f)); };
    // Rounded outwards and then widened by one pixel on every side: 10.2 to 20.4 becomes 9 to 22.
    const RECT r{edge(std::floor(left) - 1.0f), edge(std::floor(top) - 1.0f), edge(std::ceil(right) + 1.0f),
                 edge(std::ceil(bottom) + 1.0f)};
    // Every open area takes the rectangle, not just the innermost one.
    for (DrawnTextArea* a : areas) WidenToHold(a->area_, r);
}

void WidenToHold(RECT& into, const RECT& r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    // An empty rectangle is replaced instead of joined: {0, 0, 0, 0} widened by {50, 60, 70, 80}
    // gives just the latter, not a box from the corner.
    if (into.left >= into.right || into.top >= into.bottom) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// The alpha of the text is kept in both cases. Without grey the rest is white; with grey it is the
// midpoint of the largest and smallest channel: 0xFFFF8040 gives (255 + 64) / 2 = 159, so
// 0xFF9F9F9F.
D3DCOLOR TextIconColour(D3DCOLOR colour, bool grey) {
    if (!grey) return (colour & 0xFF000000u) | 0xFFFFFFu;
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    const uint32_t v = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
    return (colour & 0xFF000000u) | (v << 16) | (v << 8) | v;
}

// Reads an optional sign and decimal digits, leaving the cursor on the first character it cannot
// use. Without digits the result is 0, though a sign is still consumed.
float ParseTagNumber(const char** cursor, const char* end) {
    const char* p = *cursor;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double value = 0.0;
    // The cap at 1e9 is applied at each digit, so a long run of digits cannot grow without limit
    // but is still consumed to its end.
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = std::min(value * 10.0 + (*p - '0'), 1e9);
    *cursor = p;
    return static_cast<float>(negative ? -value : value);
}

// Must accept exactly what ParseTagNumber accepts, so that both stop at the same character.
const char* SkipTagNumber(const char* cursor, const char* end) {
    if (cursor < end && (*cursor == '+' || *cursor == '-')) ++cursor;
    while (cursor < end && *cursor >= '0' && *cursor <= '9') ++cursor;
    return cursor;
}

namespace {

// Places source at the pen, cuts it to clip, then draws it once or stamps it at every offset in
// one batch. Offsets are in pixels and are not scaled, and the transform's angle is in radians.
// The cut is made once, before turning and stamping. With unread given, nothing is drawn; the
// binding is only noted.
HRESULT glyph_quads(float x, float y, const D3DXVECTOR2* offsets, UINT count, D3DCOLOR colour,
                    const D3DXVECTOR2& scale, const RECT& clip, D3DTexture* texture,
                    const D3DFont::STransform* transform, const RECTF& source, unread_draws_t* unread) {
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return E_FAIL;
    RECTF src = source;
    RECTF dest;
    dest.left = x + (transform ? transform->dx : 0.0f);
    dest.top = y + (transform ? transform->dy : 0.0f);
    dest.right = dest.left + (src.right - src.left) * scale.x;
    dest.bottom = dest.top + (src.bottom - src.top) * scale.y;
    const auto cl = static_cast<float>(clip.left), ct = static_cast<float>(clip.top),
               cr = static_cast<float>(clip.right), cb = static_cast<float>(clip.bottom);
    // A quad wholly outside is a success without a draw, and leaves the device's bindings
    // untouched.
    if (dest.left >= cr || dest.top >= cb || dest.right <= cl || dest.bottom <= ct) return S_OK;
    // Each cut edge moves the source edge by the same distance in texels: 6 pixels cut at scale 2
    // move src.left by 3. A scale of 0 never reaches these divisions, because its two edges
    // coincide and are either both outside or both uncut.
    if (dest.left < cl) {
        src.left += (cl - dest.left) / scale.x;
        dest.left = cl;
    }
    if (dest.top < ct) {
        src.top += (ct - dest.top) / scale.y;
        dest.top = ct;
    }
    if (dest.right > cr) {
        src.right -= (dest.right - cr) / scale.x;
        dest.right = cr;
    }
    if (dest.bottom > cb) {
        src.bottom -= (dest.bottom - cb) / scale.y;
        dest.bottom = cb;
    }
    // At scale 1 the corners are set on whole pixels, dropping any fraction of the pen position,
    // so that texels and pixels match one to one.
    const bool unit_scale = scale.x == 1.0f && scale.y == 1.0f;
    if (unit_scale) {
        dest = {std::trunc(dest.left), std::trunc(dest.top), std::trunc(dest.right), std::trunc(dest.bottom)};
    }
    const bool single = !offsets || count == 0 || (count == 1 && offsets[0].x == 0.0f && offsets[0].y == 0.0f);
    // This comes after the cut, so a glyph off the target notes no binding, just as it would make
    // no draw.
    if (unread) {
        unread->skip(texture, !single);
        return S_OK;
    }
    const float angle = transform ? transform->angle : 0.0f;
    if (DrawnTextArea::Gathering()) {
        // The quads' reach: turned about their centre, and every stamp.
        float l = dest.left, t = dest.top, r = dest.right, b = dest.bottom;
        if (angle != 0.0f) {
            const float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
            // Half the diagonal is as far as a corner can get from the centre at any angle: a quad
            // of 30 by 40 reaches 25.
            const float radius = 0.5f * std::hypot(r - l, b - t);
            l = cx - radius;
            r = cx + radius;
            t = cy - radius;
            b = cy + radius;
        }
        // Starting from 0 keeps the place without an offset inside the area. The limit on count is
        // the one the batch below uses.
        float dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
        if (offsets) {
            for (UINT i = 0; i < std::min<UINT>(count, 16384); ++i) {
                dx0 = std::min(dx0, offsets[i].x);
                dx1 = std::max(dx1, offsets[i].x);
                dy0 = std::min(dy0, offsets[i].y);
                dy1 = std::max(dy1, offsets[i].y);
            }
        }
        // Left and top include the half pixel by which the vertices are shifted. Right and bottom
        // leave it out, which can only make the area larger.
        DrawnTextArea::Note(l + dx0 - 0.5f, t + dy0 - 0.5f, r + dx1, b + dy1);
    }

    // Each call gives a matching getter and setter for one state, ready for a state_scope. Both
    // results of one helper have the same types, which is why one declaration can serve two scopes
    // below.
    auto stage = [d](D3DTEXTURESTAGESTATETYPE type) {
        return std::make_pair([d, type](DWORD* v) { return d->GetTextureStageState(0, type, v); },
                              [d, type](DWORD v) { d->SetTextureStageState(0, type, v); });
    };
    auto sampler = [d](D3DSAMPLERSTATETYPE type) {
        return std::make_pair([d, type](DWORD* v) { return d->GetSamplerState(0, type, v); },
                              [d, type](DWORD v) { d->SetSamplerState(0, type, v); });
    };
    const bool a8 = texture && texture->format == D3DFMT_A8;
    // Nearest sampling suits only quads that match the pixel grid; a transform or a scale takes
    // them off it, so these use linear filtering.
    const bool filtered = transform || !unit_scale;
    auto arg = stage(D3DTSS_COLORARG1);
    auto constant = stage(D3DTSS_CONSTANT);
    auto min = sampler(D3DSAMP_MINFILTER);
    auto mag = sampler(D3DSAMP_MAGFILTER);
    // The scopes stay empty unless filled below. They must outlive the draw, as they put the old
    // states back when the function returns.
    std::optional<state_scope<decltype(arg.first), decltype(arg.second)>> arg_scope, constant_scope;
    std::optional<state_scope<decltype(min.first), decltype(min.second)>> min_scope, mag_scope;
    // An A8 texture holds coverage but no colour, and sampling it gives black. The first colour
    // argument is therefore taken from a white constant during the draw.
    if (a8) {
        arg_scope.emplace(arg.first, arg.second, D3DTA_CONSTANT);
        constant_scope.emplace(constant.first, constant.second, 0xFFFFFFFFu);
    }
    if (filtered) {
        min_scope.emplace(min.first, min.second, D3DTEXF_LINEAR);
        mag_scope.emplace(mag.first, mag.second, D3DTEXF_LINEAR);
    }

    // The scopes above are still open during this call, so DrawF draws with the states they set.
    if (single) return D3DTexture::DrawF(texture, &dest, &src, colour, angle);

    // 16-bit indices reach 16384 quads.
    count = std::min<UINT>(count, 16384);
    std::vector<TVertex>& vertices = batch_vertices();
    std::vector<uint16_t>& indices = batch_indices();
    vertices.clear();
    // Without a known texture size the whole texture is used; otherwise texels are turned into
    // fractions of its size.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (texture && texture->texture_width && texture->texture_height) {
        const auto tw = static_cast<float>(texture->texture_width), th = static_cast<float>(texture->texture_height);
        u0 = src.left / tw;
        u1 = src.right / tw;
        v0 = src.top / th;
        v1 = src.bottom / th;
    }
    const float cx = (dest.left + dest.right) * 0.5f, cy = (dest.top + dest.bottom) * 0.5f;
    const float cs = std::cos(angle), sn = std::sin(angle);
    // The turned corners are the same for every stamp: worked out once, then
    // each stamp adds its offset.
    float corner[4][2] = {{dest.left, dest.top}, {dest.right, dest.top}, {dest.left, dest.bottom},
                          {dest.right, dest.bottom}};
    // With y growing downwards, a positive angle turns the quad clockwise on the screen.
    if (angle != 0.0f) {
        for (auto& c : corner) {
            const float rx = c[0] - cx, ry = c[1] - cy;
            c[0] = cx + rx * cs - ry * sn;
            c[1] = cy + rx * sn + ry * cs;
        }
    }
    // In the order of corner: top left, top right, bottom left, bottom right. The index pattern
    // below relies on it.
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    const float z = D3D_ScreenZ;
    vertices.resize(static_cast<size_t>(count) * 4);
    TVertex* out = vertices.data();
    for (UINT i = 0; i < count; ++i) {
        const float ox = offsets[i].x, oy = offsets[i].y;
        // Direct3D 9 puts pixel centres on whole coordinates, so corners move back half a pixel to
        // make texels fall on pixels.
        for (int k = 0; k < 4; ++k)
            *out++ = {corner[k][0] + ox - 0.5f, corner[k][1] + oy - 0.5f, z, 1.0f, colour, uv[k][0], uv[k][1]};
    }
    // Only missing quads are added: after a batch of 2 quads, one of 5 appends the indices for
    // quads 2 to 4.
    if (indices.size() < static_cast<size_t>(count) * 6) {
        const size_t have = indices.size() / 6;
        for (size_t q = have; q < count; ++q) {
            // The last quad, 16383, starts at vertex 65532 and ends at 65535, the highest value 16
            // bits hold.
            const auto base = static_cast<uint16_t>(q * 4);
            // Two triangles, top left, top right, bottom right and bottom right, bottom left, top
            // left.
            for (uint16_t k : {0, 1, 3, 3, 2, 0}) indices.push_back(static_cast<uint16_t>(base + k));
        }
    }
    HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr);
    // A failed texture binding is only logged and the draw goes on; a failed vertex format stops
    // it and is returned.
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
    hr = d->SetFVF(TVertex_FVF);
    if (SUCCEEDED(hr))
        hr = d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count * 4, count * 2, indices.data(), D3DFMT_INDEX16,
                                       vertices.data(), sizeof(TVertex));
    return hr;
}

HRESULT glyph(D3DFont::SSharedObject* shared, float x, float y, const D3DXVECTOR2* offsets, UINT count,
              int32_t code, D3DCOLOR colour, const D3DXVECTOR2& scale, const RECT& clip, float* advance,
              const D3DFont::STransform* transform, unread_draws_t* unread) {
    const int64_t slot = find_slot(*shared, code);
    // A character without a slot is no error, so the rest of the text still gets drawn.
    if (slot < 0) {
        if (advance) *advance = 0.0f;
        return S_OK;
    }
    const D3DFont::SGlyph& g = shared->slots[static_cast<size_t>(slot)];
    if (advance) *advance = g.advance;
    // New texels must reach the drawn texture before the quad samples them. This also happens when
    // the quad itself is left out, so the texture is up to date for later draws.
    if (shared->update_pending) {
        shared->update_pending = false;
        IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
        if (d && shared->glyph_copy && shared->glyph_texture && shared->glyph_copy->texture &&
            shared->glyph_texture->texture)
            d->UpdateTexture(shared->glyph_copy->texture, shared->glyph_texture->texture);
    }
    const RECTF source{static_cast<float>(g.rect.left), static_cast<float>(g.rect.top),
                       static_cast<float>(g.rect.right), static_cast<float>(g.rect.bottom)};
    return glyph_quads(x, y, offsets, count, colour, scale, clip, shared->glyph_texture, transform, source, unread);
}

}  // namespace

// Without a record for unread draws, these calls go to the device whether or not its pixels are
// read.
HRESULT DrawGlyphQuads(float x, float y, const D3DXVECTOR2* offsets, UINT count, D3DCOLOR colour,
                       const D3DXVECTOR2& scale, const RECT& clip, D3DTexture* texture,
                       const D3DFont::STransform* transform, const RECTF& source) {
    return glyph_quads(x, y, offsets, count, colour, scale, clip, texture, transform, source, nullptr);
}

HRESULT DrawGlyph(D3DFont::SSharedObject* shared, float x, float y, const D3DXVECTOR2* offsets, UINT count,
                  int32_t code, D3DCOLOR colour, const D3DXVECTOR2& scale, const RECT& clip, float* advance,
                  const D3DFont::STransform* transform) {
    return glyph(shared, x, y, offsets, count, code, colour, scale, clip, advance, transform, nullptr);
}

// Walks the text token by token with a pen that starts at x and the shifted y. Characters go
// through plan to the ANSI texture or the glyph slots. Scaling is applied to advances and line
// heights here, and tags change the colour or transform for what follows.
HRESULT D3DFont::Draw(SSharedObject* shared, int32_t x, int32_t y, const D3DXVECTOR2* offsets, UINT offset_count,
                      const char* begin, const char* end, float scale_x, float scale_y, uint32_t flags,
                      D3DCOLOR base_colour, D3DCOLOR* pending_colour, D3DCOLOR* current_colour,
                      std::shared_ptr<D3DFont_UserIcon>* user_icons) {
    D3DCOLOR colour = base_colour;
    // The pending colour is used up by one call, even if the arguments turn out invalid below. It
    // replaces only the starting colour; tags that return to the base colour still go to
    // base_colour.
    if (pending_colour && *pending_colour) {
        colour = *pending_colour;
        *pending_colour = 0;
    }
    if (current_colour) *current_colour = colour;
    if (!shared || !begin || !end || end < begin) return E_INVALIDARG;
    SSharedObject& s = *shared;
    // Summed in 64 bits, so a y near the limits of int32_t cannot overflow.
    int64_t start_y = int64_t{y} + s.baseline_offset;
    if (s.desc.vertical_offset != 0.0f)
        start_y += static_cast<int64_t>(static_cast<float>(s.desc.logfont.lfHeight) * s.desc.vertical_offset);

    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = d ? d->GetRenderTarget(0, &target) : E_FAIL;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(hr)) {
        hr = target->GetDesc(&desc);
        // GetRenderTarget adds a reference, which has to be given back once the size is read.
        target->Release();
    }
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3DFont::Draw", GetErrorText(static_cast<DWORD>(hr)));
        return hr;
    }
    // Glyphs are cut to the render target's size, not to the viewport.
    const RECT clip{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Only the plain pass of a text is checked, not the stamps of its edge.
    const bool plain_pass = !offsets || offset_count == 0 ||
                            (offset_count == 1 && offsets[0].x == 0.0f && offsets[0].y == 0.0f);
    const bool checking = drawn_text_check().observer && plain_pass;
    ink_bounds_t ink;
    // Line breaks return the pen to x, so a text that starts right of the target or below it is
    // left out without being read.
    if (int64_t{x} > desc.Width || start_y > desc.Height) {
        if (checking && begin < end) {
            // Wholly beyond the target: the point it starts at stands for it.
            ink.add(static_cast<float>(x), static_cast<float>(start_y), static_cast<float>(x) + 1.0f,
                    static_cast<float>(start_y) + 1.0f);
            report_drawn_text(begin, end, ink, clip);
        }
        return S_OK;
    }
    // Nobody reads the glyph quads of a device that keeps no pixels, unless
    // a check or a text texture gathers where they fall.
    unread_draws_t unread_draws;
    unread_draws.device = d;
    const D3DApp* app = D3DApp::instance();
    const bool unread = !drawn_text_check().observer && !DrawnTextArea::Gathering() && app && app->device == d &&
                        platform::draws_unread(d);
    unread_draws_t* skipped = unread ? &unread_draws : nullptr;
    D3DCOLOR icon_colour = TextIconColour(colour, flags & draw_grey_icons);
    const D3DXVECTOR2 scale(scale_x, scale_y);
    static const D3DXVECTOR2 origin(0.0f, 0.0f);
    // A text without offsets becomes one stamp at (0, 0), which glyph_quads recognises as the
    // single case.
    const D3DXVECTOR2* offs = offsets && offset_count ? offsets : &origin;
    const UINT n_offs = offsets && offset_count ? offset_count : 1;

    float pen_x = static_cast<float>(x), pen_y = static_cast<float>(start_y);
    const float lh = static_cast<float>(line_height(s));
    STransform transform{0, 0, 0};
    bool transformed = false;
    hr = S_OK;
    for (const char* p = begin; p < end;) {
        const token_t t = next_token(p, end, flags);
        p = t.next;
        switch (t.kind) {
            case token_t::finished:
            case token_t::skip: break;
            case token_t::line_break:
                pen_x = static_cast<float>(x);
                pen_y += lh * scale_y;
                break;
            case token_t::colour:
                colour = tag_colour(t.value, flags, base_colour);
                icon_colour = TextIconColour(colour, flags & draw_grey_icons);
                break;
            case token_t::base_colour: colour = base_colour; break;
            case token_t::transform: {
                const float height = static_cast<float>(s.desc.logfont.lfHeight);
                // Degrees become radians, and the shifts are percentages of the font height: with
                // a height of 20, a dx of 50 moves glyphs 10 pixels. The pen itself does not move.
                // The transform holds, across line breaks too, until the next such tag.
                transform = {t.numbers.angle * 0.017453292f, t.numbers.dx * height / 100.0f,
                             t.numbers.dy * height / 100.0f};
                // A tag with only zeros ends the transform, so later glyphs pass none and go back
                // to unfiltered sampling at scale 1.
                transformed = transform.angle != 0.0f || transform.dx != 0.0f || transform.dy != 0.0f;
                break;
            }
            case token_t::icon: {
                const std::shared_ptr<D3DFont_UserIcon> set = icon_set(user_icons);
                // Without an icon texture the tag takes no room. With draw_no_icons, in contrast,
                // the pen still moves on by a cell.
                if (!set->texture) break;
                if (!(flags & draw_no_icons)) {
                    // Icons are square, with the shorter side of the cell, and centred in it: a
                    // cell of 24 by 20 gives a size of 20, placed 2 from the left.
                    const float size = static_cast<float>(std::min(s.cell_width, s.cell_height));
                    // An icon is normally drawn once, without any offset. With the flag it is
                    // stamped at every offset and lowered by 0.85 of the baseline offset.
                    const bool every = (flags & draw_icons_at_offsets) != 0;
                    const float e = every ? 0.85f * static_cast<float>(s.baseline_offset) : 0.0f;
                    for (UINT i = 0; i < (every ? n_offs : 1); ++i) {
                        const float dx = every ? offs[i].x : 0.0f, dy = every ? offs[i].y : 0.0f;
                        RECTF r;
                        // Adding 0.5 before floor rounds to the nearest pixel, so icons start on
                        // whole pixels even when the pen does not.
                        r.left = std::floor((static_cast<float>(s.cell_width) - size) * 0.5f + pen_x + dx + 0.5f);
                        r.top = std::floor((static_cast<float>(s.cell_height) - size) * 0.5f + pen_y + e + dy + 0.5f);
                        r.right = r.left + size * scale_x;
                        r.bottom = r.top + size * scale_y;
                        if (checking && i == 0) ink.add(r.left, r.top, r.right, r.bottom);
                        // Icons do not pass through glyph_quads, so their reach has to be noted
                        // here.
                        DrawnTextArea::Note(r.left - 0.5f, r.top - 0.5f, r.right, r.bottom);
                        // The icon is really drawn, so the device must first be in the state the
                        // omitted glyph draws would have left.
                        unread_draws.settle();
                        DrawUserIcon(*set, r, static_cast<int32_t>(t.value), icon_colour);
                    }
                }
                pen_x += static_cast<float>(s.cell_width) * scale_x;
                break;
            }
            case token_t::character: {
                const glyph_plan g = plan(s, t);
                float advance = g.advance;
                const STransform* tf = transformed ? &transform : nullptr;
                if (g.source == glyph_plan::ansi) {
                    const RECT r = ansi_rect(s, t.code);
                    const RECTF source{static_cast<float>(r.left), static_cast<float>(r.top),
                                       static_cast<float>(r.right), static_cast<float>(r.bottom)};
                    hr = glyph_quads(pen_x, pen_y, offs, n_offs, colour, scale, clip, s.ansi_texture, tf, source,
                                     skipped);
                    // Ink is added only if there is one entry per table rectangle; the code is
                    // known to be printable here, so the index is in range.
                    if (checking && s.ansi_ink.size() == s.ansi_table.size())
                        ink.add_glyph(pen_x, pen_y, s.ansi_ink[static_cast<size_t>(t.code - 0x20)], scale, tf);
                } else if (g.source == glyph_plan::cache) {
                    float glyph_x = pen_x;
                    // The pen steps back by the sign's advance and the step forward at the end
                    // cancels this. With an advance of 20 at pen 100, the pen goes to 80, the sign
                    // is drawn at 95 and the pen ends at 100.
                    if (voiced_sign(t, flags)) {
                        pen_x -= advance * scale_x;
                        glyph_x = pen_x + 0.75f * advance * scale_x;
                    }
                    hr = glyph(&s, glyph_x, pen_y, offs, n_offs, t.code, colour, scale, clip, nullptr, tf, skipped);
                    if (checking) {
                        const int64_t slot = find_slot(s, t.code);
                        if (slot >= 0)
                            ink.add_glyph(glyph_x, pen_y, GlyphSlotInk(s, static_cast<size_t>(slot)), scale, tf);
                    }
                }
                if (FAILED(hr)) {
                    // The early exit does the same as the normal end: settle the device and report
                    // the colour reached.
                    unread_draws.settle();
                    DebugPrintA("%s: %s", "D3DFont::Draw", GetErrorText(static_cast<DWORD>(hr)));
                    if (current_colour) *current_colour = colour;
                    return hr;
                }
                // An advance can be negative, such as the -2 of a missing ANSI table, and must not
                // pull the pen back.
                if (advance > 0.0f) pen_x += advance * scale_x;
                break;
            }
        }
    }
    unread_draws.settle();
    if (current_colour) *current_colour = colour;
    if (checking) report_drawn_text(begin, end, ink, clip);
    return hr;
}

HRESULT D3DFont::Draw(int32_t x, int32_t y, const char* begin, const char* end) {
    // The font's own pending and current colours are passed by address, so the call uses up the
    // one and updates the other.
    return Draw(shared.get(), x, y, nullptr, 0, begin, end, scale_x, scale_y, draw_flags, colour, &pending_colour,
                &current_colour, &user_icons);
}

// Walks the same tokens as Draw but ignores scale: the results are in unscaled pixels. The line
// count starts at 1, so empty or invalid text counts as one line with no size.
std::pair<int32_t, int32_t> D3DFont::MeasureText(SSharedObject* shared, const char* begin, const char* end,
                                                 uint32_t flags, int32_t* lines,
                                                 std::shared_ptr<D3DFont_UserIcon>* user_icons) {
    int32_t line_count = 1;
    if (!shared || !begin || !end || end < begin) {
        if (lines) *lines = line_count;
        return {0, 0};
    }
    SSharedObject& s = *shared;
    const int32_t lh = line_height(s);
    float pen_x = 0.0f, width = 0.0f;
    int32_t height = 0, taken = 0;
    // A line adds its height once, when it first holds a character or a measured icon. With a line
    // height of 20, "a", two breaks and "b" give 3 lines but a height of 40.
    auto take_line = [&] {
        if (lh > taken) {
            height += lh - taken;
            taken = lh;
        }
    };
    for (const char* p = begin; p < end;) {
        const token_t t = next_token(p, end, flags);
        p = t.next;
        if (t.kind == token_t::line_break) {
            ++line_count;
            pen_x = 0.0f;
            taken = 0;
        } else if (t.kind == token_t::icon) {
            if ((flags & draw_measure_icons) && icon_set(user_icons)->texture) {
                pen_x += static_cast<float>(s.cell_width);
                width = std::max(width, pen_x);
                take_line();
            }
        } else if (t.kind == token_t::character) {
            // Draw leaves the pen where it was after such a sign, so it adds no width here.
            if (!voiced_sign(t, flags)) {
                const glyph_plan g = plan(s, t);
                if (g.advance > 0.0f) pen_x += g.advance;
                // The last ANSI glyph reaches two texels beyond its advance. Two characters of
                // advance 10 put the pen at 20 but give a width of 22.
                width = std::max(width, g.from_ansi_table ? pen_x + 2.0f : pen_x);
            }
            take_line();
        }
    }
    if (lines) *lines = line_count;
    return {static_cast<int32_t>(width), height};
}

// dest needs room for end - begin + 1 bytes: no token writes more than it consumes, and a zero
// byte is added. Colour, icon and transform tags and zero bytes vanish, and an escaped character
// loses its backslash. A null begin gives an empty string.
char* D3DFont::StripTags(char* dest, const char* begin, const char* end, uint32_t flags) {
    char* out = dest;
    for (const char* p = begin; p && p < end;) {
        const token_t t = next_token(p, end, flags);
        if (t.kind == token_t::line_break) {
            // Breaks are copied in the form they had, so CR LF stays two bytes.
            if (p[0] == '\r' && t.next == p + 2) {
                *out++ = '\r';
                *out++ = '\n';
            } else {
                *out++ = *p;
            }
        } else if (t.kind == token_t::character) {
            std::memcpy(out, t.text, static_cast<size_t>(t.length));
            out += t.length;
        }
        // p moves on only now because the line break case still reads the bytes it points to.
        p = t.next;
    }
    *out = '\0';
    return dest;
}
