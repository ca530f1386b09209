/*
 * Builds, places and draws speech balloons with Direct3D 9. Create and Show load the frame picture
 * first, add cells of that picture to the content for the box size, and let Move turn size and
 * anchor into a rectangle. Draw shifts that rectangle into the screen area for one call, paints
 * frame, tail, text and picture, then puts it back. The drawn flag ties a frame together:
 * ClearBalloonDrawnFlags has to run before the frame's drawing, Draw sets the flag, and
 * DrawBalloons passes over balloons that have it. An adapter registered during static
 * initialisation gives widget code the same operations.
 */
#include "app/frame/balloon.h"

#include "app/start/startup.h"
#include "ui/widget.h"
#include "device/font_desc.h"
#include "engine/graphic_services.h"
#include "engine/path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The body with every CR LF, LF (and "/" unless it is text) made one LF.
std::string normalise(const char* text, bool slash_is_text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        // The pair is tested before the single LF so that it gives one line break and the CR is
        // dropped; a CR without an LF is copied unchanged. With slashes as breaks, "a", CR LF,
        // "b/c" becomes three lines.
        if (p[0] == '\r' && p[1] == '\n') {
            out += '\n';
            ++p;
        } else if (*p == '\n' || (*p == '/' && !slash_is_text)) {
            out += '\n';
        } else {
            out += *p;
        }
    }
    return out;
}

// Copies with malloc because the destructor frees title and body with std::free. The extra byte
// takes the terminator. On a failed allocation the result is null, which the rest of the class
// treats as having no such text.
char* copy_text(const std::string& text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The frame is only drawn from: a balloon made after the last one went (a
// camp built again on the next floor) takes back its texture.
D3DTexture* load_frame() {
    // Each balloon holds its own reference to the texture, given back in the destructor. Null here
    // makes Create and Show give up.
    D3DTexture* texture = nullptr;
    if (FAILED(D3DTexture::CreateFromFile(MakePathA(17, "balloon"), D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN,
                                          D3DPOOL_MANAGED, &texture)))
        return nullptr;
    return texture;
}

D3DFont* make_font() {
    // Works on a copy, so the height set below does not alter the shared default description. A
    // configured size of zero or less becomes 16.
    D3DFont::SDesc desc = *DefaultFontDesc();
    const int32_t size = dunvel::startup::AppState().message_font_size;
    desc.logfont.lfHeight = size > 0 ? size : 16;
    D3DFont* font = nullptr;
    // A failed creation may still have handed out an object; it is released here so that the
    // caller sees either a usable font or null.
    if (FAILED(CreateD3DFont(&font, &desc, 0)) && font) {
        smart_ptr::releaser_t()(font);
        font = nullptr;
    }
    return font;
}

// Gives 0 when there is no font, so Setup's line height also becomes 0 instead of reading through
// a null pointer.
int32_t font_height(const CBalloon& b) {
    D3DFont* f = b.font.get();
    return f && f->shared ? f->shared->desc.logfont.lfHeight : 0;
}

// The screen area balloons are kept inside.
RECT screen_area() {
    RECT r = dunvel::startup::AppState().content_rect;
    // An empty content rectangle would squeeze every balloon into nothing, so the whole back
    // buffer stands in for it.
    if (r.right <= r.left || r.bottom <= r.top) {
        const auto& app = dunvel::graphic_services::d3d();
        r = {0, 0, static_cast<LONG>(app.back_buffer_width), static_cast<LONG>(app.back_buffer_height)};
    }
    return r;
}

// Draws one line in up to three passes: a black shadow one pixel down and right, the text, and the
// text again at a quarter of its alpha to strengthen soft edges. Black text gets no shadow. The
// font must not be null; Draw checks that before calling.
void draw_text(D3DFont* font, int32_t x, int32_t y, const char* begin, const char* end, D3DCOLOR c) {
    auto once = [&](int32_t px, int32_t py, D3DCOLOR colour) {
        D3DFont::Draw(font->shared.get(), px, py, nullptr, 0, begin, end, font->scale_x, font->scale_y,
                      font->draw_flags, colour, &font->pending_colour, &font->current_colour, &font->user_icons);
    };
    if (c != 0xFF000000u) once(x + 1, y + 1, 0xFF000000u);
    once(x, y, c);
    // Shifting by 26 and back by 24 divides the alpha by four: 0xFF40C0FF gives 0x3F40C0FF. Below
    // an alpha of 4 the quarter would be zero, so the pass is left out.
    if (c >= 0x04000000u) once(x, y, ((c >> 26) << 24) | (c & 0xFFFFFFu));
}

}  // namespace

std::list<CBalloon*>& BalloonList() {
    // Never destroyed: a balloon whose owner ends at exit (a camp a script
    // opened lives in a process-wide slot made before the first balloon)
    // leaves the list after this function's statics would be gone.
    static auto* const list = new std::list<CBalloon*>;
    return *list;
}

// Appending keeps the list in creation order, which is also the order DrawBalloons paints in, so
// newer balloons cover older ones.
CBalloon::CBalloon() { BalloonList().push_back(this); }

// Releases what the balloon owns, leaves the list and only then tells the callback. By that time
// frame, picture, font and texts are gone, so the callback may use plain fields such as the anchor
// but can no longer draw the balloon.
CBalloon::~CBalloon() {
    if (picture) picture->Release();
    picture = nullptr;
    if (frame) frame->Release();
    frame = nullptr;
    font.reset();
    std::free(title);
    title = nullptr;
    std::free(body);
    body = nullptr;
    BalloonList().remove(this);
    if (callback) callback(this, 3, nullptr, user);
}

// The frame picture is a grid of 4 by 4 cells, so a file 64 pixels wide gives 16. Without a frame
// the size is 0.
int32_t CBalloon::cell_width() const { return frame ? static_cast<int32_t>(frame->file_width / 4) : 0; }
int32_t CBalloon::cell_height() const { return frame ? static_cast<int32_t>(frame->file_height / 4) : 0; }

// The caller owns the result and ends it with delete. A failed Setup is cleaned up the same way,
// which also takes the half-built balloon off the list.
CBalloon* CBalloon::Create(int32_t x, int32_t y, const char* text, uint32_t new_flags, const char* new_title,
                           D3DTexture* new_picture) {
    auto* balloon = new CBalloon;
    if (!balloon->Setup(x, y, text, new_flags, new_title, new_picture)) {
        delete balloon;
        return nullptr;
    }
    return balloon;
}

int CBalloon::Setup(int32_t x, int32_t y, const char* text, uint32_t new_flags, const char* new_title,
                    D3DTexture* new_picture) {
    frame = load_frame();
    if (!frame) return 0;
    font.reset(make_font());
    if (new_picture) {
        // The balloon takes its own reference, so the caller keeps and releases its own.
        new_picture->AddRef();
        picture = new_picture;
    }
    if (new_title && *new_title) title = copy_text(new_title);
    const std::string normalised = normalise(text, (new_flags & flag_slash_is_text) != 0);
    if (!normalised.empty()) body = copy_text(normalised);
    anchor_x = x;
    anchor_y = y;
    // Flags, anchor, frame and line height must all be set before Move below, which reads them.
    flags = new_flags;
    int32_t width = 0, lines = 1;
    D3DFont* f = font.get();
    if (f && body) {
        width = D3DFont::MeasureText(f->shared.get(), body, body + std::strlen(body), f->draw_flags, &lines,
                                     &f->user_icons)
                    .first;
    }
    // A balloon without body or font still gets the height of one line.
    lines = std::max(lines, 1);
    const int32_t fh = font_height(*this);
    // Lines are spaced at 120 percent of the font height, and the gap after the last one is taken
    // off again. With a height of 16 the spacing is 19, so three lines need 57 - 3 = 54 pixels; a
    // title adds another 19.
    line_height = fh * 120 / 100;
    int32_t text_height = lines * line_height - fh * 20 / 100;
    if (title) text_height += line_height;
    // Two cells of width are the left and right borders. A picture takes four more between the
    // left border and the text, matching the five-cell text offset in Draw.
    rect = {0, 0, (picture ? 6 : 2) * cell_width() + width, text_height + 2 * cell_height()};
    Move();
    text_flag = 0;
    reserved1 = 0;
    reserved2 = 1;
    callback = nullptr;
    return 1;
}

CBalloon* CBalloon::Show(int32_t content_width, int32_t content_height, int32_t x, int32_t y, callback_t new_callback,
                         void* new_user, uint32_t new_flags) {
    auto* balloon = new CBalloon;
    balloon->frame = load_frame();
    if (!balloon->frame) {
        delete balloon;
        return nullptr;
    }
    balloon->anchor_x = x;
    balloon->anchor_y = y;
    balloon->flags = new_flags;
    // No text lines are laid out here; the value only leaves one pixel between the anchor and a
    // balloon that Move puts below it.
    balloon->line_height = 1;
    // One cell of border goes above and below the content, plus a spare one unless the balloon is
    // centred. With 16-pixel cells, content of 200 by 100 gives a box of 232 by 148, or 232 by 132
    // when centred.
    const int32_t k = (new_flags & flag_centred) ? 2 : 3;
    balloon->rect = {0, 0, content_width + 2 * balloon->cell_width(), content_height + k * balloon->cell_height()};
    balloon->Move();
    balloon->text_flag = 0;
    balloon->callback = new_callback;
    balloon->user = new_user;
    // Callback and user are stored before this call, so a cancelled balloon also reports code 3
    // while it is being deleted.
    if (new_callback && new_callback(balloon, 0, nullptr, new_user) != 0) {
        delete balloon;
        return nullptr;
    }
    return balloon;
}

// Recomputes the position from the anchor and keeps only the size of rect, so it can be called
// again after either changes. The balloon goes above the anchor unless it is taller than the space
// from y 0 down to the anchor; then it goes below.
void CBalloon::Move() {
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int32_t x = anchor_x - width / 2;
    int32_t y;
    if (flags & flag_centred) {
        y = anchor_y - height / 2;
    } else if (anchor_y < height) {
        y = anchor_y + line_height + (no_tail ? 2 * cell_height() : 0);
    } else {
        // The cell left free is where the tail hangs. For a height of 80, an anchor at 300 and
        // 16-pixel cells, the box spans 204 to 284 and the tail ends at 300.
        y = anchor_y - height + (no_tail ? cell_height() : -cell_height());
    }
    rect = {x, y, x + width, y + height};
}

int CBalloon::Draw() {
    // Set before the callback runs, so a balloon that the callback paints itself also counts as
    // drawn.
    flags |= flag_drawn;
    // On a non-zero answer nothing of the balloon is touched any more, and code 2 is not sent.
    if (callback && callback(this, 1, nullptr, user) != 0) return 1;
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return 1;
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // The shift into the screen area is temporary. Keeping the original lets the next Draw start
    // again from the anchored position.
    const RECT kept = rect;
    if (!(flags & flag_not_kept_inside)) {
        const RECT area = screen_area();
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        if (rect.left < area.left) rect.left = area.left;
        // The right and bottom tests come last and win for a balloon larger than the area. With an
        // area ending at 1280, a 200-pixel balloon at 1150 moves to 1080.
        if (rect.left + w > area.right) rect.left = area.right - w;
        if (rect.top < area.top) rect.top = area.top;
        if (rect.top + h > area.bottom) rect.top = area.bottom - h;
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
    }

    const auto cw = static_cast<float>(cell_width()), ch = static_cast<float>(cell_height());
    const auto left = static_cast<float>(rect.left), top = static_cast<float>(rect.top);
    const auto width = static_cast<float>(rect.right - rect.left), height = static_cast<float>(rect.bottom - rect.top);
    if (!(flags & flag_no_frame) && frame) {
        // Takes a cell by column and row and stretches it over a part of the box. Corners keep
        // their size, edges stretch one way and the centre both ways: in a box 232 wide with
        // 16-pixel cells, the top edge cell covers 200 pixels.
        auto piece = [&](float col, float row, float x0, float y0, float x1, float y1) {
            const RECTF dest{left + x0, top + y0, left + x1, top + y1};
            const RECTF source{col * cw, row * ch, (col + 1) * cw, (row + 1) * ch};
            D3DTexture::DrawF(frame, &dest, &source, frame_colour, 0.0f);
        };
        piece(0, 0, 0, 0, cw, ch);
        piece(2, 0, width - cw, 0, width, ch);
        piece(2, 2, width - cw, height - ch, width, height);
        piece(0, 2, 0, height - ch, cw, height);
        piece(1, 0, cw, 0, width - cw, ch);
        piece(1, 2, cw, height - ch, width - cw, height);
        piece(0, 1, 0, ch, cw, height - ch);
        piece(2, 1, width - cw, ch, width, height - ch);
        piece(1, 1, cw, ch, width - cw, height - ch);
        // A balloon centred on its anchor has no room for a tail: one would
        // be drawn over its last line, pointing at nothing.
        if (!no_tail && !(flags & flag_centred)) {
            const float tail_left = static_cast<float>(anchor_x) - cw / 2.0f;
            // Flags decide first, the top flag over the bottom one. Otherwise the tail points up
            // when the anchor lies above the box as shifted, not as Move placed it.
            const bool up = (flags & flag_tail_top) || (!(flags & flag_tail_bottom) && anchor_y < rect.top);
            if (up) {
                // The tail is two cells tall and overlaps the box by about one, hiding the border
                // where they join.
                const RECTF dest{tail_left, top - ch - 1.0f, tail_left + cw, top - ch - 1.0f + 2.0f * ch};
                const RECTF source{3 * cw, 2 * ch, 4 * cw, 0};  // upside down
                D3DTexture::DrawF(frame, &dest, &source, frame_colour, 0.0f);
            } else {
                const RECTF dest{tail_left, top + height - ch, tail_left + cw, top + height + ch};
                const RECTF source{3 * cw, 0, 4 * cw, 2 * ch};
                D3DTexture::DrawF(frame, &dest, &source, frame_colour, 0.0f);
            }
        }
    }

    {
        // Text and picture are painted without depth testing, and fully transparent pixels are
        // dropped. The old values are saved for the caller.
        const D3DRENDERSTATETYPE kinds[5] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,
                                             D3DRS_ALPHAREF};
        const DWORD values[5] = {0, 0, 1, D3DCMP_GREATER, 0};
        DWORD saved[5] = {};
        for (int i = 0; i < 5; ++i) {
            d->GetRenderState(kinds[i], &saved[i]);
            d->SetRenderState(kinds[i], values[i]);
        }
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        POINT origin{rect.left + (picture ? 5 : 1) * cell_width(), rect.top + cell_height()};
        // A negative text_flag suppresses title, body and picture, while the callback below still
        // gets its origin.
        if (text_flag >= 0) {
            D3DFont* f = font.get();
            int32_t y = origin.y;
            if (f && title) {
                draw_text(f, origin.x, y, title, title + std::strlen(title), 0xFF40C0FFu);
                y += line_height;
            }
            if (f && body) {
                for (const char* p = body; *p;) {
                    const char* e = std::strchr(p, '\n');
                    if (!e) e = p + std::strlen(p);
                    draw_text(f, origin.x, y, p, e, 0xFF000000u);
                    y += line_height;
                    // Steps over the LF but stays on the terminator, which ends the loop. An empty
                    // line in the middle still moves y down.
                    p = *e ? e + 1 : e;
                }
            }
            if (picture) {
                // The picture fills four by four cells at the lower left whatever its own size.
                // Its foot stands 1.4 cells above the bottom of the box, cut to whole pixels: 22
                // for a 16-pixel cell.
                const float bottom = top + height - static_cast<float>(static_cast<int32_t>(1.4f * ch));
                const RECTF dest{left + cw, bottom - 4 * ch, left + 5 * cw, bottom};
                D3DTexture::DrawF(picture, &dest, nullptr, 0xFFFFFFFFu, 0.0f);
            }
        }
        // Restored before the callback, so it draws under the caller's depth and alpha states. It
        // sees the shifted rect, and it must not destroy this balloon, since rect is written
        // afterwards.
        for (int i = 0; i < 5; ++i) d->SetRenderState(kinds[i], saved[i]);
        if (callback) callback(this, 2, &origin, user);
    }
    rect = kept;
    return 1;
}

void ClearBalloonDrawnFlags() {
    for (CBalloon* b : BalloonList()) b->flags &= ~CBalloon::flag_drawn;
}

void DrawBalloons() {
    if (BalloonList().empty()) return;
    IDirect3DDevice9* d = dunvel::graphic_services::d3d().device;
    if (!d) return;
    const D3DRENDERSTATETYPE saved_states[6] = {D3DRS_ZENABLE,         D3DRS_ZWRITEENABLE, D3DRS_ZFUNC,
                                                D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,    D3DRS_ALPHAREF};
    // Depth testing is off, so balloons overlay the scene and each other in list order; the alpha
    // test drops pixels with zero alpha.
    const DWORD values[6] = {0, 1, D3DCMP_LESSEQUAL, 1, D3DCMP_GREATEREQUAL, 1};
    DWORD saved[6] = {};
    for (int i = 0; i < 6; ++i) {
        d->GetRenderState(saved_states[i], &saved[i]);
        d->SetRenderState(saved_states[i], values[i]);
    }
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // A callback may destroy balloons: the walk goes over a snapshot and
    // skips those no longer listed.
    const std::vector<CBalloon*> snapshot(BalloonList().begin(), BalloonList().end());
    for (CBalloon* b : snapshot) {
        const auto& list = BalloonList();
        // This search compares addresses only and must stay ahead of the flags test, which would
        // otherwise read a destroyed balloon. Balloons created during the walk are not in the
        // snapshot and are not drawn by this call.
        if (std::find(list.begin(), list.end(), b) == list.end()) continue;
        if (b->flags & (CBalloon::flag_drawn | CBalloon::flag_hidden)) continue;
        b->Draw();
    }
    for (int i = 0; i < 6; ++i) d->SetRenderState(saved_states[i], saved[i]);
}

// The widget family's balloon box reaches balloons through this access,
// installed whenever the balloon is part of the program.
namespace {

struct widget_balloon_access final : dunvel::widget::balloon_access_t {
    uint32_t flags(const CBalloon& balloon) const override { return balloon.flags; }
    void set_flags(CBalloon& balloon, uint32_t value) override { balloon.flags = value; }
    void set_colour(CBalloon& balloon, D3DCOLOR colour) override { balloon.frame_colour = colour; }
    int draw(CBalloon& balloon) override { return balloon.Draw(); }
    // A balloon shown with no content yet, so that it has its frame picture:
    // a bare balloon has none and draws nothing, and what a box writes on it
    // in dark text stands on whatever lies behind.
    CBalloon* create(uint32_t style) override { return CBalloon::Show(0, 0, 0, 0, nullptr, nullptr, style); }
    void destroy(CBalloon* balloon) override { delete balloon; }
    std::pair<int32_t, int32_t> frame_size(const CBalloon& balloon) override {
        if (!balloon.frame) return {0, 0};
        return {int32_t(balloon.frame->image_width), int32_t(balloon.frame->image_height)};
    }
    // Only the size of the given rectangle survives, because Move places it anew from the anchor.
    // Move also reads the centred flag, so set flags before placing.
    void place(CBalloon& balloon, const RECT& rect, int32_t anchor_x, int32_t anchor_y) override {
        balloon.rect = rect;
        balloon.anchor_x = anchor_x;
        balloon.anchor_y = anchor_y;
        balloon.Move();
    }
};

// Runs during static initialisation. The adapter is a function-local static so that the registered
// pointer stays valid after the lambda returns.
[[maybe_unused]] const bool widget_access_installed = [] {
    static widget_balloon_access access;
    dunvel::widget::set_balloon_access(&access);
    return true;
}();

}  // namespace
