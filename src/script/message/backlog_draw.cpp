// The backlog's drawing: its page, rows, voice marks and controls
// (script/message/message_log.h).
#include "script/message/message_log.h"

#include "script/message/backlog_parts.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/plane.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "script/scene/back_voices.h"
#include "script/message/message_layout.h"
#include "script/message/message_window.h"

#include <algorithm>
#include <string>

namespace backlog_view {

// Turns the message area into the backlog's layout. The height is split into four rows by integer
// division, so up to three pixels can be left under the last row; the column is centred across the
// area, and four lines are centred within a row. With an area 800 wide and 600 high, its corner at
// 0, a cell of 24 and a line height of 30, x0 is (800 - 672) / 2 = 64, rowH is 150 and y0 is 15.
geometry measure() {
    const MessageMeasures m = GetMessageMeasures();
    geometry g{};
    g.L = m.area.left;
    g.T = m.area.top;
    g.R = m.area.right;
    g.B = m.area.bottom;
    g.cell = m.cell;
    g.LH = m.line_height;
    g.rowH = (g.B - g.T) / 4;
    g.x0 = g.L + (g.R - g.L - kColumns * g.cell) / 2;
    g.y0 = g.T + (g.rowH - 4 * g.LH) / 2;
    g.scale = m.scale;
    return g;
}

int32_t clamp_alpha(double value) { return std::clamp(static_cast<int32_t>(value), 0, 255); }

// A plane of one quad from (l, t) to (r, b) in screen pixels, its vertices
// half a pixel up and left, showing `source` of the texture (null: none).
D3DPlane* quad_plane(const char* name, D3DTexture* texture, const RECT& screen, const RECT& source,
                     D3DCOLOR colour) {
    auto* plane = new D3DPlane();
    (void)plane->SetName(name);
    // Texture coordinates are divided by the texture's own size, not by image_width, because a
    // texture may be larger than the picture in it. Without a texture the divisor is 1, which
    // keeps the divisions defined.
    const float tw = texture && texture->texture_width ? float(texture->texture_width) : 1.0f;
    const float th = texture && texture->texture_height ? float(texture->texture_height) : 1.0f;
    // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. The shift
    // lines the two up, so a picture drawn at its own size is not smeared over neighbouring
    // pixels.
    const float l = float(screen.left) - 0.5f, t = float(screen.top) - 0.5f;
    const float r = float(screen.right) - 0.5f, b = float(screen.bottom) - 0.5f;
    const float u0 = float(source.left) / tw, u1 = float(source.right) / tw;
    const float v0 = float(source.top) / th, v1 = float(source.bottom) / th;
    const TVertex quad[4] = {{l, t, 0, 1, colour, u0, v0},
                             {r, t, 0, 1, colour, u1, v0},
                             {l, b, 0, 1, colour, u0, v1},
                             {r, b, 0, 1, colour, u1, v1}};
    if (FAILED(plane->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, quad, 4, 0, D3DPOOL_SYSTEMMEM))) {
        plane->Release();
        return nullptr;
    }
    plane->colour = colour;
    if (texture) {
        // The plane takes its own reference, so a caller that loaded the texture just for its
        // quads can release it straight afterwards, as the arrow buttons and the scroll bar do.
        texture->AddRef();
        plane->texture = texture;
        plane->flags |= D3DPlane::flag_borrowed_texture;
        // Texel for pixel, whatever filter the drawing before left set.
        plane->filter = D3DTEXF_POINT;
    }
    return plane;
}

// The vertices are written again only when the alpha changes.
void set_alpha(D3DPlane* plane, int32_t alpha) {
    if (plane && static_cast<int32_t>(plane->colour >> 24) != alpha) SetPlaneAlpha(*plane, alpha);
}

}  // namespace backlog_view

namespace bv = backlog_view;


// The opacity travels through this shared value because DrawBacklogText is handed to GetGlobalWord
// as a callback whose parameters have no room for it. DrawBacklog sets it before drawing rows: 255
// for the stored page, the fade's alpha for rows drawn straight to the screen.
int32_t& BacklogTextAlpha() {
    static int32_t alpha = 255;
    return alpha;
}

// Draws the text in three passes: a shadow two pixels down and right, an outline, then the
// coloured text on top. The alpha byte of the colours passed in is replaced by BacklogTextAlpha.
// Without a font or a device it returns with *second_colour untouched.
void DrawBacklogText(int32_t x, int32_t y, D3DFont* font, D3DCOLOR colour, D3DCOLOR* second_colour,
                     std::string_view text) {
    if (!font || !font->shared) return;
    IDirect3DDevice9* d = D3DApp::current_device();
    if (!d) return;
    dunvel::graphic::render_state_guard alpha_ref(D3DRS_ALPHAREF, 1);
    const int32_t A = std::clamp(BacklogTextAlpha(), 0, 255);
    const auto with_alpha = [](D3DCOLOR c, int32_t a) { return (c & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24); };
    const char* begin = text.data();
    const char* end = begin + text.size();
    const uint32_t flags = font->draw_flags;
    const uint32_t plain = (flags | D3DFont::draw_keep_colour | D3DFont::draw_no_icons) & ~D3DFont::create_mask;
    (void)D3DFont::Draw(font->shared.get(), x + 2, y + 2, nullptr, 0, begin, end, font->scale_x, font->scale_y, plain,
                        with_alpha(bv::kTextShadow, A), nullptr, nullptr, &font->user_icons);
    const double ratio = A / 255.0;
    // The outline is four overlapping copies whose opacities build up, so its alpha falls with the
    // square of the fade: A = 128 gives 0.502 * 0.502 * 255, cut to 64.
    const int32_t outline = A >= 255 ? 255 : static_cast<int32_t>(ratio * ratio * 255.0);
    static const D3DXVECTOR2 offsets[4] = {{0, 0}, {-1, -1}, {-1, 0}, {0, -1}};
    (void)D3DFont::Draw(font->shared.get(), x, y, offsets, 4, begin, end, font->scale_x, font->scale_y, plain,
                        with_alpha(bv::kTextShadow, outline), nullptr, nullptr, &font->user_icons);
    // On entry a nonzero *second_colour is a colour to use; zero or a null pointer means there is
    // none, and Draw then gets null.
    D3DCOLOR pending = second_colour && *second_colour ? with_alpha(*second_colour, A) : 0;
    D3DCOLOR finish = with_alpha(colour, A);
    (void)D3DFont::Draw(font->shared.get(), x, y, nullptr, 0, begin, end, font->scale_x, font->scale_y, flags,
                        with_alpha(colour, A), pending ? &pending : nullptr, &finish, &font->user_icons);
    font->draw_flags = flags;
    if (second_colour) {
        // The same parameter carries the text's width back, overwriting the colour, so a caller
        // must set it again before the next call.
        const auto size = D3DFont::MeasureText(font->shared.get(), begin, end, flags, nullptr, &font->user_icons);
        *second_colour = static_cast<D3DCOLOR>(size.first);
    }
}

namespace backlog_view {
namespace {

// Full-width space, and the opening brackets a line may start with unindented.
constexpr char kWideSpace[] = "\x81\x40";
constexpr char kOpeningBrackets[] = "\x81\x40\x81\x65\x81\x67\x81\x71\x81\x73\x81\x75\x81\x77\x81\x79\x81\x6b"
                                    "\x81\x69\x81\x6d\x81\x6f";

bool opening_bracket(std::string_view c) {
    if (c.size() != 2) return false;
    const std::string_view list(kOpeningBrackets, sizeof kOpeningBrackets - 1);
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list.substr(i, 2) == c) return true;
    return false;
}

int32_t measure_text(D3DFont* font, std::string_view text) {
    if (!font || !font->shared || text.empty()) return 0;
    return D3DFont::MeasureText(font->shared.get(), text.data(), text.data() + text.size(), font->draw_flags,
                                nullptr, &font->user_icons)
        .first;
}

// The font an entry is drawn in: its cached font, made when missing, else
// the current window's.
D3DFont* entry_font(const MessageLogEntry& entry) {
    if (D3DFont* f = FindCachedFont(entry.font)) return f;
    if (D3DFont* made = CreateFontForDescription(entry.font)) {
        // The cache is asked again after taking the new font, so the pointer returned is the
        // cache's and not the caller's to free. If the font is still not found, the window's font
        // serves; it may be null, which draw_row and DrawBacklogText both allow for.
        CacheFont(made);
        if (D3DFont* f = FindCachedFont(entry.font)) return f;
    }
    return MessageWindowRecord(CurrentMessageWindow()).text_object.get();
}

// One row: the speaker's name, then its lines from (x0 - cell, y + LH).
void draw_row(const MessageLogEntry& entry, const geometry& g, int32_t x0, int32_t y) {
    if (!entry.name.empty()) {
        const SpeakerNameRecord& record = FindSpeakerName(entry.name.c_str());
        std::string shown = record.format;
        // The name goes in by a plain replacement of the first "%s", not by a printf call, so a
        // percent sign in the name or elsewhere in the format has no effect.
        if (const size_t at = shown.find("%s"); at != std::string::npos) shown.replace(at, 2, entry.name);
        std::string line;
        int32_t count = 0;
        const D3DCOLOR colour = record.colour < 0 ? 0xFFFFFFFFu : (0xFF000000u | static_cast<uint32_t>(record.colour));
        (void)GetGlobalWord(x0 + g.cell * record.indent, y, shown, &count, line, colour, nullptr, false,
                            &DrawBacklogText, MessageWindowRecord(CurrentMessageWindow()).text_object.get(), false);
    }
    D3DFont* font = entry_font(entry);
    const int32_t height = font && font->shared ? static_cast<int32_t>(font->shared->desc.logfont.lfHeight) : g.cell;
    // The pitch keeps the gap of the base size, LH - cell, whatever the entry's font: with cell 24
    // and LH 30, a font 20 high steps by 26.
    const int32_t advance = height + g.LH - g.cell;
    int32_t line_y = y + g.LH + static_cast<int32_t>(4 * g.scale);
    const bool measures_each = font && font->shared && (font->shared->desc.flags & D3DFont::create_proportional);
    for (const std::string& text : entry.lines) {
        size_t at = 0;
        bool first_piece = true;
        while (at < text.size()) {
            if (text[at] == '\0') {
                ++at;
                first_piece = false;
                continue;
            }
            const std::string_view rest(text.data() + at, text.size() - at);
            const std::string_view c = rest.substr(0, MessageCharLength(rest.data(), rest.data() + rest.size()));
            // Text starts one cell left of the column, and the full-width space put in front
            // brings it back to x0. An opening bracket gets no such space and hangs in the margin,
            // so that the character after it lines up with the other lines.
            int32_t x = x0 - g.cell;
            std::string line;
            if (first_piece && c == std::string_view(kWideSpace, 2)) {
                line = kWideSpace;
            } else if (!opening_bracket(c)) {
                line = kWideSpace;
            } else if (measures_each) {
                // A bracket narrower than the space is moved right by the difference: with a
                // 24-pixel space and a 10-pixel bracket, x becomes x0 - 10, so the next character
                // still falls on x0.
                x += measure_text(font, std::string_view(kWideSpace, 2)) - measure_text(font, c);
            }
            int32_t count = 0;
            (void)GetGlobalWord(x, line_y, rest, &count, line, 0xFFFFFFFFu, nullptr, false, &DrawBacklogText, font,
                                false);
            // count is the number of bytes taken by this screen line. If nothing was taken, the
            // loop would repeat the same piece for good, so the rest of this text is dropped and
            // the entry's next line follows.
            if (count <= 0) break;
            at += static_cast<size_t>(count);
            line_y += advance;
            first_piece = false;
        }
    }
}

void draw_quad_plane(D3DPlane* plane, int32_t alpha) {
    if (!plane) return;
    set_alpha(plane, alpha);
    (void)plane->Draw(false);
}

// The "voice" sprite is looked up once per run.
int8_t& voice_sprite_state() {
    static int8_t state = 0;  // 0 not looked up, 1 found, -1 missing
    return state;
}

bool voice_sprite_exists() {
    int8_t& state = voice_sprite_state();
    if (state == 0) {
        ArchiveFindDataA found{};
        int where = 0;
        // A missing sprite is remembered as well, so the search is not repeated for each frame
        // drawn; a file that turns up later in the run goes unnoticed.
        state = FindFileA(MakePathA(5, "voice"), &found, &where) == 1 ? 1 : -1;
    }
    return state > 0;
}

void draw_voice_icons(MessageLog& log, const geometry& g, float t) {
    BacklogView& v = *log.backlog;
    const int32_t alpha = clamp_alpha(t * 255.0);
    for (int32_t r = 0; r < 4; ++r) {
        const int32_t y = g.y0 + r * g.rowH;
        if (!log.BacklogRowFilled(r)) {
            delete v.icons[r];
            v.icons[r] = nullptr;
            continue;
        }
        // This is false while a top-level menu is over the backlog, so the icons are deleted then
        // and made anew afterwards.
        const bool voiced = log.BacklogRowHasVoice(r);
        if (voice_sprite_exists()) {
            if (!voiced) {
                delete v.icons[r];
                v.icons[r] = nullptr;
                continue;
            }
            if (!v.icons[r]) {
                ISprite* icon = ISprite::Create("voice", 1);
                if (!icon) continue;
                double start = 0.0;
                // A new icon begins at the time another icon has reached, so that the rows animate
                // in step; with no other icon it starts at 0.
                for (const ISprite* other : v.icons)
                    if (other) start = other->total_time;
                if (const SpriteAnimation* a = icon->GetAnimationRecord("VOICE", -1))
                    (void)icon->StartAnimation(a, 25, start);
                icon->x = static_cast<float>(g.x0 - g.cell);
                icon->y = static_cast<float>(y + g.LH);
                icon->scale_x = icon->scale_y = static_cast<float>(g.scale);
                icon->filter = g.scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
                v.icons[r] = icon;
            }
            v.icons[r]->colour = (v.icons[r]->colour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
            v.icons[r]->Draw(true);
        } else if (voiced) {
            DrawBacklogText(g.x0 - 3 * g.cell, y + g.LH, MessageWindowRecord(CurrentMessageWindow()).text_object.get(),
                            0xFFFF00u, nullptr, "\x81\xf4");
        }
    }
}

}  // namespace
}  // namespace backlog_view

// The origin is a parameter because the same rows go either to the screen or into the page
// texture, where the drawing area's corner is at 0, 0.
void DrawBacklogRows(const MessageLog& log, int32_t x0, int32_t y0) {
    if (!log.backlog) return;
    IDirect3DDevice9* d = D3DApp::current_device();
    if (!d) return;
    const bv::geometry g = bv::measure();
    dunvel::graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
    dunvel::graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dunvel::graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dunvel::graphic::render_state_guard separate(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    dunvel::graphic::render_state_guard test(D3DRS_ALPHATESTENABLE, FALSE);
    dunvel::graphic::render_state_guard zwrite(D3DRS_ZWRITEENABLE, FALSE);
    dunvel::graphic::render_state_guard z(D3DRS_ZENABLE, FALSE);
    for (int32_t r = 0; r < 4; ++r) {
        const int32_t position = log.backlog->rows[r];
        if (position < 0 || position >= static_cast<int32_t>(log.count())) continue;
        bv::draw_row(log.entry(size_t(position)), g, x0, y0 + r * g.rowH);
    }
}

void DrawBacklog(MessageLog& log) {
    if (!log.backlog) return;
    D3DApp* app = D3DApp::instance();
    IDirect3DDevice9* d = app ? app->device : nullptr;
    BacklogView& v = *log.backlog;
    const bv::geometry g = bv::measure();
    // fade_timer runs down to 0 in both directions, and t becomes the visible share: with 0.05 of
    // 0.2 seconds left, t is 0.75 while opening and 0.25 while closing. A timer of 0 gives 1 or 0
    // at once.
    float t = static_cast<float>(v.fade_timer / bv::kFadeSeconds);
    if (v.open) t = 1.0f - t;
    if (!v.back_plane && d) {
        const MessageMeasures m = GetMessageMeasures();
        v.back_plane = bv::quad_plane("BACK MSG BACK", nullptr, RECT{0, 0, m.screen_width, m.screen_height}, RECT{},
                                  bv::kBackColour);
    }
    if (static_cast<double>(t) != v.last_back_alpha) {
        v.last_back_alpha = t;
        if (!v.open && t <= 0.0f) {
            // A closed view lives on until its fade has run out and is destroyed here. v refers to
            // it, so the function must return at once.
            log.backlog.reset();
            return;
        }
        bv::set_alpha(v.back_plane, bv::clamp_alpha(t * 128.0));
    }
    // Placed after the fade step, so that a closed view also goes away while there is no device.
    if (!d) return;
    CreateMessageFont();

    // The page is painted once after a layout and reused until LayoutBacklog clears page_valid.
    // The scene behind is copied in first, then darkened, and the rows are drawn over it.
    if (v.page_plane && !v.page_valid) {
        if (SUCCEEDED(D3D_SetRenderTarget(v.page_texture))) {
            IDirect3DSurface9* back = nullptr;
            IDirect3DSurface9* target = nullptr;
            bool copied = false;
            if (SUCCEEDED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back &&
                SUCCEEDED(static_cast<IDirect3DTexture9*>(v.page_texture->texture)->GetSurfaceLevel(0, &target)) &&
                target) {
                const RECT source{g.L, g.T, g.R, g.B};
                const RECT dest{0, 0, g.R - g.L, g.B - g.T};
                copied = SUCCEEDED(d->StretchRect(back, &source, target, &dest, D3DTEXF_POINT));
            }
            if (target) target->Release();
            if (back) back->Release();
            if (!copied) (void)v.page_texture->ColorFill(nullptr, 0xFF000000u);
            if (v.back_plane) {
                SetPlaneAlpha(*v.back_plane, 128);
                // The page needs the dark layer at full strength wherever the fade stands. Minus
                // one is a value t does not take, so the next frame writes the fade's own alpha
                // again.
                v.last_back_alpha = -1.0;
                dunvel::graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
                (void)v.back_plane->Draw(true);
            }
            BacklogTextAlpha() = 255;
            DrawBacklogRows(log, g.x0 - g.L, g.y0 - g.T);
            v.page_valid = true;
            (void)D3D_SetRenderTarget(nullptr);
        }
    }

    BacklogTextAlpha() = bv::clamp_alpha(t * 255.0);
    if (!v.page_valid) {
        if (v.back_plane) {
            bv::set_alpha(v.back_plane, bv::clamp_alpha(t * 128.0));
            dunvel::graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
            (void)v.back_plane->Draw(true);
        }
        DrawBacklogRows(log, g.x0, g.y0);
    } else {
        bv::set_alpha(v.page_plane, BacklogTextAlpha());
        dunvel::graphic::render_state_guard separate(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
        dunvel::graphic::render_state_guard blend(D3DRS_ALPHABLENDENABLE, TRUE);
        dunvel::graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_ONE);
        dunvel::graphic::render_state_guard dest(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        dunvel::graphic::render_state_guard source_alpha(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCCOLOR);
        dunvel::graphic::render_state_guard dest_alpha(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCCOLOR);
        (void)v.page_plane->Draw(false);
    }

    (void)d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    if (v.cursor >= 0) {
        // The row's position is fixed in the quad's vertices, so a moved cursor needs a new plane.
        // DBL_MAX then makes the test below write its alpha for the current fade.
        if (!v.highlight_plane || v.highlight_dirty) {
            bv::release(v.highlight_plane);
            v.highlight_plane = bv::quad_plane("BACK MSG HILIGHT", nullptr,
                                           RECT{g.L, g.T + v.cursor * g.rowH, g.R, g.T + (v.cursor + 1) * g.rowH},
                                           RECT{}, bv::kHighlightColour);
            if (v.highlight_plane) {
                v.highlight_plane->source_blend = D3DBLEND_SRCALPHA;
                v.highlight_plane->dest_blend = D3DBLEND_ONE;
            }
            v.highlight_dirty = false;
            v.last_highlight_alpha = DBL_MAX;
        }
        if (v.highlight_plane) {
            if (static_cast<double>(t) != v.last_highlight_alpha) {
                v.last_highlight_alpha = t;
                bv::set_alpha(v.highlight_plane, bv::clamp_alpha(t * 192.0));
            }
            (void)v.highlight_plane->Draw(true);
        }
    }
    (void)d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    (void)d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    const int32_t control_alpha = bv::clamp_alpha(t * 255.0);
    if (v.bar.visible) {
        bv::draw_quad_plane(v.bar.body, control_alpha);
        bv::draw_quad_plane(v.bar.cap_top, control_alpha);
        bv::draw_quad_plane(v.bar.cap_bottom, control_alpha);
    }
    if (v.up.visible) bv::draw_quad_plane(v.up.plane, control_alpha);
    if (v.down.visible) bv::draw_quad_plane(v.down.plane, control_alpha);

    bv::draw_voice_icons(log, g, t);
}
