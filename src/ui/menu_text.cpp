/*
 * Creates the menus' fonts and draws item text with alignment and an outline. Creating, measuring
 * and drawing go through a replaceable services object, with a device-backed one as the fallback.
 * A cell's text passes from the default drawer to CreateTextItem, which works out or reuses a
 * cached offset, and on to DrawOutlinedText, which draws the outline copies first and the text
 * over them. The offset is reused until the revision, the font or the cell size changes, so a
 * change of text or alignment must also move the revision.
 */
#include "ui/menu_text.h"

#include "device/font_desc.h"
#include "engine/hook_slot.h"
#include "platform/win32.h"
#include "ui/grid_menu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace menu2 {

// ------------------------------------------------------------- services

D3DFont* text_services_i::create_font(D3DFont::SDesc& desc, UINT texture_size) {
    D3DFont* font = nullptr;
    const HRESULT hr = CreateD3DFont(&font, &desc, texture_size);
    // A failed creation may still have handed back an object, so it is released before null is
    // returned; the caller sees either a created font or null.
    if (FAILED(hr)) {
        if (font) smart_ptr::releaser_t{}(font);
        return nullptr;
    }
    return font;
}

void text_services_i::release_font(D3DFont* font) { smart_ptr::releaser_t{}(font); }

std::pair<int32_t, int32_t> text_services_i::measure(D3DFont& font, const char* begin, const char* end,
                                                     uint32_t flags) {
    return D3DFont::MeasureText(font.shared.get(), begin, end, flags, nullptr, &font.user_icons);
}

void text_services_i::draw(D3DFont& font, int32_t x, int32_t y, const D3DXVECTOR2* offsets, UINT offset_count,
                           const char* begin, const char* end, uint32_t flags, D3DCOLOR colour) {
    (void)D3DFont::Draw(font.shared.get(), x, y, offsets, offset_count, begin, end, font.scale_x, font.scale_y, flags,
                        colour, &font.pending_colour, &font.current_colour, &font.user_icons);
}

namespace {
dunvel::hook_slot<text_services_i*>& registered_text_services() {
    static dunvel::hook_slot<text_services_i*> slot{"ui/menu_text.text_services"};
    return slot;
}
}  // namespace

text_services_i* set_text_services(text_services_i* services) { return registered_text_services().set(services); }

text_services_i& text_services() {
    // Never destroyed: a font released at exit calls back into the services
    // that made it, after the function-local statics have gone.
    static auto* const device_fonts = new text_services_i;
    text_services_i* s = registered_text_services().get();
    return s ? *s : *device_fonts;
}

// ---------------------------------------------------------------- fonts

const D3DFont::SDesc& FontKindVariant(int32_t kind, int32_t variant) {
    static constexpr DefaultFontSet sets[4] = {DefaultFontSet::latin, DefaultFontSet::gothic,
                                               DefaultFontSet::fixed_gothic, DefaultFontSet::proportional};
    // Numbers out of range go to the nearest valid one: kind 7 gives the proportional set, variant
    // -1 the first entry.
    return DefaultFontSets(sets[std::clamp(kind, 0, 3)])[std::clamp(variant, 0, 3)];
}

font_ptr CreateSharedFont(const FontRequest& request) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    font_ptr result;
    // Rejected here because FontKindVariant would clamp the kind and quietly give another face.
    // The caller gets an empty pointer, as it does when creation fails.
    if (request.kind < 0 || request.kind > 3) return result;
    // variant_b chooses entries 0 and 1, its absence entries 2 and 3, and variant_a the second of
    // the pair: a set with b clear gives 3.
    const int32_t variant = (request.variant_b ? 0 : 2) + (request.variant_a ? 1 : 0);
    const D3DFont::SDesc& source = FontKindVariant(request.kind, variant);
    D3DFont::SDesc desc = source;
    desc.logfont.lfHeight = request.height;
    // Only the two low flag bits are taken from the kind's description; other bits must come from
    // the request.
    desc.flags = (source.flags & 3u) | request.extra_flags;
    // Without a scale of its own a font keeps its kind's vertical offset. The
    // faces drawn here start their glyphs at the top of the line they are
    // laid out on, so a further 0.35 of the height for the fixed-pitch kind
    // stood every such text that much below its row, its cell or the point
    // it was aligned to, and cut the last row of a box.
    desc.vertical_offset = !std::isnan(request.scale) ? request.scale : source.vertical_offset;
    text_services_i* services = &text_services();
    D3DFont* font = services->create_font(desc, UINT(std::max(request.texture_size, 0)));
    // The deleter keeps the services that made the font, so a later set_text_services does not
    // send the release to another object. Those services must therefore outlive the fonts they
    // made.
    if (font) result = font_ptr(font, [services](D3DFont* f) { services->release_font(f); });
    return result;
}

// Fixes variant_b to true, so only entries 0 and 1 of a kind can be reached from here. A NaN scale
// keeps the kind's own vertical offset.
font_ptr MakeFont(int32_t height, int32_t kind, bool variant_a, int32_t texture_size, float scale) {
    return CreateSharedFont({height, kind, variant_a, true, texture_size, scale, 0});
}

float LineHeight(const D3DFont& font) {
    const float h = font.shared ? float(std::abs(font.shared->desc.logfont.lfHeight)) : 0.0f;
    // Takes 1.2 times the height and rounds it: 24 gives 28.8, then 29. The absolute value is
    // needed because lfHeight may be negative; a font without shared data gives 0.
    return std::trunc(h * 1.2f + 0.5f);
}

// ----------------------------------------------------------------- text

namespace {

bool is_line_end(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// Line ends count as spaces too, so a newline after the closing mark does not hide the mark from
// NarrowTrailingPunctuation.
bool is_space(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::u16string to_utf16(const std::string& text) {
    // The first call only asks for the length. With an explicit size no terminator is counted, and
    // empty or failing input ends as an empty string.
    const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string from_utf16(const std::u16string& text) {
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The eight outline directions for a font size, made again only when the size changes.
const D3DXVECTOR2* outline_offsets(float font_size) {
    static const float unit[8][2] = {{-0.92f, -0.38f}, {0.92f, -0.38f}, {-0.92f, 0.38f}, {0.92f, 0.38f},
                                     {-0.38f, -0.92f}, {0.38f, -0.92f}, {-0.38f, 0.92f}, {0.38f, 0.92f}};
    // NaN compares unequal to everything, so the first call fills the array. All callers share
    // that one array: its values hold only until a call with another size.
    static float cached_size = std::nanf("");
    static D3DXVECTOR2 scaled[8];
    if (font_size != cached_size) {
        cached_size = font_size;
        // The directions are about one unit long and grow with the size over 24, so at size 48 the
        // copies lie about 2 pixels out. A size of zero or below puts all eight on the text
        // itself.
        const float k = std::max(font_size / 24.0f, 0.0f);
        for (int i = 0; i < 8; ++i) scaled[i] = {unit[i][0] * k, unit[i][1] * k};
    }
    return scaled;
}

}  // namespace

// Swaps an ideographic comma or full stop that ends the text for its half-width form and keeps any
// spaces after it. Text without such a mark, of spaces only, or with a line end before the mark
// comes back unchanged with `matched` false.
std::string NarrowTrailingPunctuation(const std::string& text, bool* matched) {
    static const char16_t match[] = u"\u3001\u3002";
    static const char16_t replacement[] = u"\uFF64\uFF61";
    if (matched) *matched = false;
    std::u16string wide = to_utf16(text);
    size_t end = wide.size();
    while (end > 0 && is_space(wide[end - 1])) --end;
    if (end == 0) return text;
    for (size_t i = 0; i < 2; ++i) {
        if (wide[end - 1] != match[i]) continue;
        // The leading part of the pattern matches any character but a line end.
        if (std::any_of(wide.begin(), wide.begin() + std::ptrdiff_t(end - 1), is_line_end)) continue;
        wide[end - 1] = replacement[i];
        if (matched) *matched = true;
        return from_utf16(wide);
    }
    return text;
}

void DrawOutlinedText(int32_t x, int32_t y, const char* begin, const char* end, D3DCOLOR colour, D3DCOLOR shadow,
                      D3DFont& font, uint32_t flags) {
    text_services_i& services = text_services();
    if (shadow != 0) {
        // The outline's opacity follows the text's but falls off faster: text alpha 255 gives 90,
        // 128 gives 14. The alpha byte of `shadow` is dropped, so it counts only in the test
        // against 0 above.
        const double a = double(colour >> 24);
        const double f = a > 254.0 ? 1.0 : std::pow(a / 255.0, 1.68179283);
        const double e = std::clamp(a * f * 0.35355339, 0.0, 255.0);
        if (e > 0.0) {
            const float size = font.shared ? float(font.shared->desc.logfont.lfHeight) : 0.0f;
            const D3DCOLOR outline = (D3DCOLOR(e) << 24) | (shadow & 0x00FFFFFF);
            services.draw(font, x, y, outline_offsets(size), 8, begin, end, flags | 0x900, outline);
        }
    }
    services.draw(font, x, y, nullptr, 0, begin, end, flags, colour);
}

void CreateTextItem(const SDrawParam& param, const char* text, int32_t length, D3DCOLOR colour, D3DCOLOR shadow,
                    D3DFont* font, uint32_t item_flags, const D3DXVECTOR2* offset, SLayoutCache* cache,
                    uint32_t revision) {
    if (!text || !font) return;
    const size_t n = length < 0 ? std::strlen(text) : size_t(length);
    // Fully transparent text skips its outline as well.
    if (n == 0 || (colour >> 24) == 0) return;
    const char* end = text + n;
    // Measuring and drawing get the same flags, so the offsets fit what is drawn.
    const uint32_t flags = font->draw_flags | (item_flags & 0x800 ? 0x4000000u : 0u);
    const float dx = offset ? offset->x : 0.0f, dy = offset ? offset->y : 0.0f;
    const uint32_t alignment = item_flags & (ALIGN_H_MASK | ALIGN_V_MASK);
    // Without a cache the alignment bits are ignored and the text starts at the cell's corner.
    // Adding 0.5 before truncating rounds to whole pixels: 10.6 becomes 11.
    if (!cache || alignment == ALIGN_TOP_LEFT) {
        DrawOutlinedText(int32_t(std::trunc(param.x + dx + 0.5f)), int32_t(std::trunc(param.y + dy + 0.5f)), text, end,
                         colour, shadow, *font, flags);
        return;
    }
    // An item's own revision replaces the argument, which counts only for text drawn without an
    // item.
    if (param.item) revision = uint32_t(param.item->revision);
    // A new cache has a null font, so its first use measures. The cell's position and `offset` are
    // not part of the key because they are added at the draw below; a cell that only moves is not
    // measured again.
    if (cache->revision != revision || cache->font != font || cache->cell_width != param.width ||
        cache->cell_height != param.height) {
        cache->revision = revision;
        cache->font = font;
        cache->cell_width = param.width;
        cache->cell_height = param.height;
        std::pair<int32_t, int32_t> size;
        bool matched = false;
        if (item_flags & 0x400) {
            const std::string narrowed = NarrowTrailingPunctuation(std::string(text, n), &matched);
            // The narrowed copy is only measured; the draw below still gets the original text. If
            // the text measures 100 and its narrowed copy 88, a centred item in a cell 200 wide
            // starts at 56 instead of 50.
            if (matched) size = text_services().measure(*font, narrowed.data(), narrowed.data() + narrowed.size(), flags);
        }
        if (!matched) size = text_services().measure(*font, text, end, flags);
        const float w = float(size.first), h = float(size.second);
        const uint32_t horizontal = item_flags & ALIGN_H_MASK, vertical = item_flags & ALIGN_V_MASK;
        // Nothing is clamped: text 200 wide in a cell of 160 starts 20 before the cell when
        // centred and 40 before it when right-aligned.
        cache->x_offset = horizontal == ALIGN_CENTRE ? (param.width - w) * 0.5f
                          : horizontal == ALIGN_RIGHT ? param.width - w
                                                      : 0.0f;
        // The fallback differs from the horizontal one: a value that is neither top nor bottom is
        // centred, not put at the start.
        cache->y_offset = vertical == ALIGN_TOP      ? 0.0f
                          : vertical == ALIGN_BOTTOM ? param.height - h
                                                     : (param.height - h) * 0.5f;
    }
    DrawOutlinedText(int32_t(std::trunc(param.x + cache->x_offset + dx + 0.5f)),
                     int32_t(std::trunc(param.y + cache->y_offset + dy + 0.5f)), text, end, colour, shadow, *font,
                     flags);
}

void CMenu2Item::CDefaultDraw::operator()(const CMenu2& menu, const SDrawParam& param) const {
    (void)menu;
    CMenu2Item* item = param.item;
    if (!item || !param.font) return;
    const uint32_t flags = uint32_t(item->state);
    const uint32_t alignment = flags & (ALIGN_H_MASK | ALIGN_V_MASK);
    // The cache is made on the first aligned draw and belongs to the item; top-left text needs no
    // measuring and so gets none.
    if (alignment != ALIGN_TOP_LEFT && !item->layout) item->layout = std::make_unique<SLayoutCache>();
    CreateTextItem(param, item->text.c_str(), -1, item->colour_of(param.draw_state), item->shadow_color, param.font,
                   flags, nullptr, alignment == ALIGN_TOP_LEFT ? nullptr : item->layout.get());
}

uint32_t CMenu2Item::CDefaultBalloon::operator()(const CMenu2& menu, const SBalloonParam& param) const {
    (void)menu;
    if (!param.item || param.item->text2.empty()) return 0;
    balloon_options_t options;
    options.font_kind = 1;
    options.placement = 0;
    options.plain = true;
    // The anchor is the middle of the cell's width and half its height down, but at most 16: a
    // cell 20 high gives 10, one 60 high gives 16.
    return CWidgets::GetInstance().RequestBalloon(param.item->text2, param.x + param.width * 0.5f,
                                                  param.y + std::min(param.height * 0.5f, 16.0f), options);
}

}  // namespace menu2
