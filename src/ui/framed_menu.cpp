/*
 * Keeps the framed menus of the process, moves their cursors from keyboard, pad, mouse and wheel,
 * and draws them with Direct3D 9. A menu joins the shared list in its constructor and leaves it in
 * its destructor, and being on that list is how the code tells, after a callback, that a menu
 * still exists. AdvanceAll settles on one key a frame and applies it to the active menu; DrawAll
 * then paints the menus at different depths. Both rely on the rectangles that Layout computed. For
 * messages with a default action, such as paging or drawing a row, a nonzero answer from the
 * callback replaces that action.
 */
#include "ui/framed_menu.h"

#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/font_desc.h"
#include "engine/archive.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/system.h"
#include "ui/bokeh.h"
#include "ui/draw_state.h"
#include "ui/grid_menu.h"
#include "ui/registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Stands in for the screen size when there is no back buffer size, and is the area Layout keeps
// menus inside.
constexpr int32_t kBaseWidth = 1280, kBaseHeight = 720;

enum key_t : int32_t {
    key_none = 0,
    key_up = 0x26,
    key_down = 0x28,
    key_left = 0x25,
    key_right = 0x27,
    key_page_up = 0x21,
    key_page_down = 0x22,
    key_enter = 0x0D,
    key_pad_a = 0xC3,
    key_escape = 0x1B,
    key_back = 0x08,
    key_space = 0x20,
};

int32_t read_le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The pointer is only compared and not followed, so the address of a menu already deleted may be
// passed; null gives false.
bool live(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return menu && std::find(list.begin(), list.end(), menu) != list.end();
}

// The pointer is cleared through the reference, so releasing the same slot twice does no harm.
void release_texture(D3DTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

int32_t screen_width() {
    const D3DApp* app = D3DApp::instance();
    return app && app->present_parameters.BackBufferWidth ? int32_t(app->present_parameters.BackBufferWidth)
                                                          : kBaseWidth;
}
int32_t screen_height() {
    const D3DApp* app = D3DApp::instance();
    return app && app->present_parameters.BackBufferHeight ? int32_t(app->present_parameters.BackBufferHeight)
                                                           : kBaseHeight;
}

void read_metrics_once() {
    framed_menu_state_t& st = FramedMenus();
    if (st.metrics_read) return;
    // Set before the attempt, so that a missing or unusable file is not looked for again with each
    // new menu.
    st.metrics_read = true;
    const char* path = MakePathA(4, "mainFrame.dat");
    if (!path || !*path || !FindFileA(path, nullptr, nullptr)) return;
    const std::u16string wide = MultiByteToWString(path, -1, &MultiByteToWideChar, 0);
    DWORD size = 0;
    void* block = LoadFile(wide.c_str(), &size, 0);
    if (!block) return;
    if (const auto values = ParseFramedMenuMetrics({static_cast<const uint8_t*>(block), size}))
        std::copy(values->begin(), values->end(), st.metrics);
    LocalFree(block);
}

// The right and bottom edges are outside, so a point between two rows hits just one, and an empty
// rectangle, as parts not shown have, is never hit.
bool pt_in(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Truncates toward zero: 5 at 1.5 gives 7, and -5 gives -7.
int32_t scaled(int32_t v, float k) { return int32_t(float(v) * k); }

// A row the cursor skips is drawn in the grey of its colour (the mean of
// its strongest and weakest channel), so that an item that cannot be taken
// never reads as the cursor's highlight.
D3DCOLOR disabled_colour(D3DCOLOR c) {
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // For 0xFFFF8000 the strongest channel is 255 and the weakest 0, so the grey is 127 and the
    // result 0xFF7F7F7F.
    const uint32_t grey = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
    return (c & 0xFF000000u) | grey << 16 | grey << 8 | grey;
}

void draw_piece(D3DTexture* texture, const RECT& dest, const RECT& source, D3DCOLOR colour) {
    if (!texture || dest.right <= dest.left || dest.bottom <= dest.top) return;
    (void)D3DTexture::Draw(texture, &dest, &source, colour, 0.0f);
}

}  // namespace

framed_menu_state_t& FramedMenus() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const state = new framed_menu_state_t;
    return *state;
}

std::optional<std::vector<int32_t>> ParseFramedMenuMetrics(std::span<const uint8_t> bytes) {
    // No value instead of zeros for a wrong size, so the caller keeps the metrics it has.
    if (bytes.size() != 64) return std::nullopt;
    std::vector<int32_t> values(16);
    for (size_t i = 0; i < 16; ++i) values[i] = read_le32(bytes.data() + 4 * i);
    return values;
}

void SetFramedMenuDefaultFont(const framed_font_desc_t& desc, int32_t height) {
    framed_menu_state_t& st = FramedMenus();
    st.default_font = desc;
    st.default_font.logfont.lfHeight = height;
    st.default_font_set = true;
}

// Each delete takes its menu off the list, which is what ends the loop. Textures and balloon go
// before the state is overwritten, since the assignment would only drop the raw pointers.
void ResetFramedMenusForTest() {
    framed_menu_state_t& st = FramedMenus();
    while (!st.menus.empty()) delete st.menus.back();
    for (D3DTexture*& t : st.default_frame) release_texture(t);
    if (st.balloon) menu2::registry_services().destroy_balloon(st.balloon);
    st = framed_menu_state_t{};
}

// ---- construction ----

CMenu::CMenu() {
    framed_menu_state_t& st = FramedMenus();
    wheel_accumulator = st.wheel_reset;
    // New menus go to the end, so the list runs from oldest to newest; Deactivate relies on this
    // when it looks for a successor from the back.
    st.menus.push_back(this);
    read_metrics_once();
}

CMenu::~CMenu() {
    framed_menu_state_t& st = FramedMenus();
    // Off the list before the destroy message, so that live is already false for this menu while
    // the callback runs. Its items, fonts and textures are still there for the callback.
    st.menus.remove(this);
    Notify(msg_destroy, 0);
    for (D3DTexture*& t : frame_textures) release_texture(t);
    release_fonts();
    items.clear();
    if (st.active == this) {
        // Deactivate looks for a successor on the list, which no longer holds this menu.
        Deactivate();
    }
}

// The menu owns its main font and the fonts Draw made for single rows; slots without a font of
// their own are null.
void CMenu::release_fonts() {
    for (D3DFont*& f : item_fonts) {
        if (f) smart_ptr::releaser_t()(f);
        f = nullptr;
    }
    item_fonts.clear();
    if (font) smart_ptr::releaser_t()(font);
    font = nullptr;
}

// The menu is always centred horizontally and sized from its items; the two unnamed arguments have
// no effect. The menu must come from new, because a nonzero answer to the create message deletes
// it and returns null.
CMenu* CMenu::Initialize(CMenu* menu, int32_t y, int32_t, int32_t, int32_t line_height, callback_t callback,
                         int32_t user, uint32_t flags) {
    if (!menu) return nullptr;
    framed_menu_state_t& st = FramedMenus();
    menu->requested_x = centre;
    menu->requested_y = y;
    menu->flags = flags | flag_just_active;
    // Kept at 1 or more, because positions are divided by the row height.
    menu->line_height = std::max(1, line_height);
    menu->callback = callback;
    menu->user = user;
    menu->requested_width = automatic;
    menu->requested_height = automatic;
    // Without any of these flag bits, input waits until all keys and buttons are let go, so a key
    // still held from opening the menu does not act in it.
    if ((flags & 0x8802) == 0) st.release_lock = 1;
    // Runs before the create message so that the callback finds valid rectangles, and again at the
    // end because the borders depend on the frame textures set below.
    menu->Layout();
    if (menu->Notify(msg_create, 0) != 0) {
        delete menu;
        return nullptr;
    }
    for (int i = 0; i < 5; ++i) {
        release_texture(menu->frame_textures[i]);
        if (st.default_frame[i]) {
            // Each menu holds a reference of its own, so replacing or releasing the default frame
            // leaves open menus with their images.
            st.default_frame[i]->AddRef();
            menu->frame_textures[i] = st.default_frame[i];
        }
    }
    framed_font_desc_t desc = st.default_font_set ? st.default_font : *DefaultFontDesc();
    if (!st.default_font_set) desc.logfont.lfHeight = 25;
    (void)menu->SetTextFont(desc);
    menu->Layout();
    return menu;
}

HRESULT CMenu::SetTextFont(const framed_font_desc_t& desc) {
    // Stored before anything can fail, so that AddItem and Draw can try again with the same
    // description once there is a device.
    font_desc = desc;
    if (font) smart_ptr::releaser_t()(font);
    font = nullptr;
    const D3DApp* app = D3DApp::instance();
    if (!app || !app->device) return E_FAIL;
    framed_font_desc_t copy = desc;
    D3DFont* made = nullptr;
    const HRESULT hr = CreateD3DFont(&made, &copy, 0);
    if (SUCCEEDED(hr)) font = made;
    else if (made) smart_ptr::releaser_t()(made);
    return hr;
}

// Stores a copy of the item, measures its text and returns its index. Without a font the measured
// width and height stay 0.
int32_t CMenu::AddItem(const CMenuItem& item) {
    auto copy = std::make_unique<CMenuItem>(item);
    if (!font && D3DApp::instance() && D3DApp::instance()->device) (void)SetTextFont(font_desc);
    int32_t w = 0, h = 0, lines = 1;
    if (copy->text) {
        const std::string& t = *copy->text;
        lines = 1 + int32_t(std::count(t.begin(), t.end(), '\n'));
        if (font && font->shared) {
            const auto size = D3DFont::MeasureText(font->shared.get(), t.data(), t.data() + t.size(), font->draw_flags,
                                                   nullptr, &font->user_icons);
            w = size.first;
            h = size.second;
        }
    }
    if (h != 0 && lines > 1) {
        // A row with several lines sets the height for the menu, with 0.8 of the measured height
        // to spare: two lines and a measured height of 24 give int(2.8 * 24) = 67.
        line_height = std::max(1, int32_t((double(lines) + 0.8) * double(h)));
        most_lines = std::max(most_lines, lines);
    }
    copy->rect = RECT{0, 0, w, line_height};
    auto_width = std::max<int32_t>(auto_width, copy->rect.right);
    auto_height += line_height;
    items.push_back(std::move(copy));
    // Items and item fonts share one index, so both lists must grow together; the slot stays null
    // until Draw has to fit the text.
    item_fonts.push_back(nullptr);
    Layout();
    return int32_t(items.size()) - 1;
}

// Works out the borders, then the content rectangle, then the outer one. It has to run again after
// a change of textures, items or requested position.
void CMenu::Layout() {
    const framed_menu_state_t& st = FramedMenus();
    const auto half_w = [this](int i) { return frame_textures[i] ? int32_t(frame_textures[i]->image_width) / 2 : 0; };
    const auto half_h = [this](int i) { return frame_textures[i] ? int32_t(frame_textures[i]->image_height) / 2 : 0; };
    if (st.metrics[0] != 0) {
        border_left = frame_textures[1] ? st.metrics[0] : 0;
        border_right = frame_textures[3] ? st.metrics[0] : 0;
    } else {
        // Without a width from the file, half the side image counts, and the corner image's half
        // serves the right side if there is no side image. A side image 32 pixels wide gives 16 on
        // both sides.
        border_left = half_w(1);
        border_right = border_left != 0 ? border_left : half_w(3);
    }
    if (st.metrics[1] != 0) {
        border_top = frame_textures[2] ? st.metrics[1] : 0;
        border_bottom = frame_textures[3] ? st.metrics[1] : 0;
    } else {
        border_top = half_h(2);
        border_bottom = border_top != 0 ? border_top : half_h(3);
    }
    const int32_t w = content_width(), h = content_height();
    int32_t x = requested_x != centre ? requested_x : (screen_width() - w) / 2;
    int32_t y = requested_y != centre ? requested_y : (screen_height() - h) / 2;
    // Moves the menu left until its border fits: with w = 300, a border of 16 and x = 1000, the
    // edge would be at 1316, so x becomes 964. The clamp to the left border comes last, so a menu
    // too wide for the area keeps its left edge in view.
    if (x + w + border_left > kBaseWidth) x -= x + w + border_left - kBaseWidth;
    x = std::max(x, border_left);
    if (y + h + border_top > kBaseHeight) y -= y + h + border_top - kBaseHeight;
    y = std::max(y, border_top);
    content = RECT{x, y, x + w, y + h};
    outer = RECT{x - border_left, y - border_top, x + w + border_left, y + h + border_top};
}

// ---- activity ----

void CMenu::SetActive(CMenu* menu) {
    framed_menu_state_t& st = FramedMenus();
    if (st.active == menu) return;
    CMenu* old = st.active;
    // The old menu hears of the change while it is still the active one. It gets the cursor
    // message only if it answered 0 and the callback did not delete it.
    if (old && old->callback && old->Notify(msg_deactivated, reinterpret_cast<intptr_t>(menu)) == 0 && live(old))
        old->Notify(msg_cursor, -1);
    st.active = menu;
    if (menu && menu->callback && menu->Notify(msg_activated, menu->cursor) == 0 && live(menu))
        menu->Notify(msg_cursor, menu->cursor);
    ResetHelpBalloon();
    // The activation callback may have deleted the menu, so its fields are touched only if it is
    // still listed; a null menu ends up here as well.
    if (live(menu)) {
        menu->flags |= flag_just_active;
        menu->wheel_accumulator = st.wheel_reset;
    }
}

void CMenu::Deactivate() {
    framed_menu_state_t& st = FramedMenus();
    if (st.active != this) return;
    // Cleared before SetActive is called, so that the successor's activation sends no message to
    // this menu, which may be in its destructor.
    st.active = nullptr;
    wheel_accumulator = st.wheel_reset;
    // The newest menu comes first; it needs at least one item and none of the flag bits in 0x8006.
    // If none qualifies, no menu is active.
    for (auto it = st.menus.rbegin(); it != st.menus.rend(); ++it) {
        CMenu* m = *it;
        if (m != this && !m->items.empty() && (m->flags & 0x8006) == 0) {
            SetActive(m);
            break;
        }
    }
    ResetHelpBalloon();
}

// Also true when there are no menus at all.
bool CMenu::AllFinished() {
    const auto& list = FramedMenus().menus;
    return std::all_of(list.begin(), list.end(), [](const CMenu* m) { return (m->flags & flag_finished) != 0; });
}

void CMenu::ResetHelpBalloon() {
    framed_menu_state_t& st = FramedMenus();
    // Restarts the highlight at its brightest, since Draw takes the cosine of the pulse time and
    // cos(0) is 1.
    st.pulse = 0.0;
    st.balloon_countdown = st.balloon_reset;
    if (st.balloon) menu2::registry_services().destroy_balloon(st.balloon);
    st.balloon = nullptr;
}

// Returns false only for a hidden or inactive menu; true does not mean that the cursor moved.
bool CMenu::MoveCursor(int32_t delta) {
    if (flags & (flag_hidden | flag_inactive)) return false;
    const int32_t count = item_count();
    const int32_t before = cursor;
    if (count == 0) {
        cursor = 0;
    } else {
        int32_t next = cursor + delta;
        if (flags & flag_wrap) {
            while (next < 0) next += count;
            // With five rows, a step of -1 from row 0 gives 4, and a step of 4 from row 3 gives 7
            // % 5 = 2.
            next %= count;
        } else {
            next = std::clamp(next, 0, count - 1);
        }
        if (items[size_t(next)]->flags & CMenuItem::flag_disabled) {
            int32_t step = delta < 0 ? -1 : 1;
            // Only a single step may carry the search past an end to the other side; a page step
            // turns around there instead.
            const bool may_wrap = (flags & flag_wrap) && (delta == 1 || delta == -1);
            // The row aimed at, which is disabled. Arriving here again means that no row can be
            // taken, and the cursor then rests on it.
            const int32_t start = next;
            bool wrapped = false;
            int32_t i = next;
            // With all rows disabled and no wrap, the search can go back and forth between the
            // ends, so only this limit ends it. The index is within the list after each pass.
            for (int guard = 0; guard < 2 * count + 2; ++guard) {
                i += step;
                if (i < 0 || i >= count) {
                    if (may_wrap && !wrapped) {
                        wrapped = true;
                        i = i < 0 ? count - 1 : 0;
                    } else {
                        // An end turns the search around from where it started.
                        step = -step;
                        // With rows 0 to 4, row 4 disabled and the cursor on 3, a step down aims
                        // at 4, runs off the end, turns and finds 3, so the cursor stays where it
                        // was.
                        i = start + step;
                        if (i < 0 || i >= count) {
                            i = start;
                            break;
                        }
                    }
                }
                if (i == start) break;
                if (!(items[size_t(i)]->flags & CMenuItem::flag_disabled)) break;
            }
            next = i;
        }
        cursor = next;
    }
    ResetHelpBalloon();
    const int32_t l = line(), h = content_height();
    if (cursor * l < scroll) scroll = cursor * l;
    // Scrolls just far enough to show the whole row: with rows of 30, a height of 90 and the
    // cursor on row 4, the scroll becomes 150 - 90 = 60.
    if ((cursor + 1) * l > scroll + h) scroll = (cursor + 1) * l - h;
    // When the menu is as high as its rows need, nothing can be scrolled.
    if (requested_height == automatic || auto_height <= requested_height) scroll = 0;
    if (cursor != before) {
        Notify(msg_cursor, cursor);
        if ((flags & (flag_pointer_follows | flag_pointer_moved)) && FramedMenus().drag_mode == 0)
            flags |= flag_just_active;
    }
    return true;
}

// A negative index stands for the cursor's row; an index past the list, or an empty list, throws.
CMenuItem& CMenu::GetItem(int32_t index) {
    if (index < 0) index = cursor;
    if (index < 0 || size_t(index) >= items.size()) throw std::out_of_range("invalid vector subscript");
    return *items[size_t(index)];
}

// The pointer leads into the vector, so it goes stale when AddItem makes the list grow.
std::unique_ptr<CMenuItem>* CMenu::GetItemSlot(int32_t index) {
    // A negative index reads as a huge one: past the list as well.
    if (index < 0 || size_t(index) >= items.size()) throw std::out_of_range("invalid vector subscript");
    return &items[size_t(index)];
}

bool CMenu::GetItemRect(RECT* out, int32_t index) const {
    if (index < 0) index = cursor;
    if (index < 0 || index >= item_count()) return false;
    RECT r{0, 0, content.right - content.left, line()};
    r.left += content.left;
    r.right += content.left;
    r.top += index * line() + content.top - scroll;
    r.bottom += index * line() + content.top - scroll;
    // A row scrolled out of view becomes an empty rectangle at the edge, and the call still
    // succeeds. With the content's top at 100, rows of 30 and a scroll of 45, row 0 would span 55
    // to 85, and both ends become 100.
    r.top = std::max(std::min(r.top, content.bottom), content.top);
    r.bottom = std::max(std::min(r.bottom, content.bottom), content.top);
    *out = r;
    return true;
}

// Without a callback the answer is 0, so the default actions take place. The callback may delete
// the menu, so callers that go on using it check live first.
int32_t CMenu::Notify(int32_t message, intptr_t wparam) {
    return callback ? callback(this, message, wparam, user) : 0;
}

bool CMenu::LoadDefaultFrame(const char* name) {
    framed_menu_state_t& st = FramedMenus();
    const std::string full = name ? name : "";
    const size_t slash = full.find_last_of("\\/");
    const size_t dot = full.find_last_of('.');
    // A dot counts as an extension only after the last slash, so a folder name with a dot in it is
    // not cut. "skin/frame.png" leads to skin/frame0.png up to skin/frame4.png.
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_ext ? full.substr(0, dot) : full;
    const std::string ext = has_ext ? full.substr(dot) : std::string();
    for (int i = 0; i < 5; ++i) {
        release_texture(st.default_frame[i]);
        const std::string path = stem + std::to_string(i) + ext;
        // The old texture of this slot is already released, so a missing file leaves the slot
        // empty.
        if (!FindFileA(path.c_str(), nullptr, nullptr)) continue;
        D3DTexture* t = nullptr;
        if (SUCCEEDED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &t)))
            st.default_frame[i] = t;
    }
    return true;
}

int32_t CMenu::OnWindowMessage(UINT message) {
    framed_menu_state_t& st = FramedMenus();
    // 2 is WM_DESTROY and 512 is WM_MOUSEMOVE. The default frame has to be released before the
    // device goes.
    if (message == 2) {
        for (D3DTexture*& t : st.default_frame) release_texture(t);
    } else if (message == 512 && !st.menus.empty()) {
        st.mouse_moved = true;
        OnMouseMove();
    }
    return 0;
}

// ---- input ----

void CMenu::OnMouseMove() {
    framed_menu_state_t& st = FramedMenus();
    const auto c = dunvel::input_services::shell().cursor_client_position();
    const POINT p{c.x, c.y};
    // Both coordinates share one value as in Windows mouse messages, x in the low and y in the
    // high 16 bits.
    const LPARAM packed = LPARAM((uint32_t(uint16_t(p.x))) | (uint32_t(uint16_t(p.y)) << 16));
    CMenu* active = st.active;
    CMenu* hit = nullptr;
    int32_t hit_message = 0;
    const auto scroll_hit = [&](CMenu* m) {
        return pt_in(m->upper_indicator, p) || pt_in(m->lower_indicator, p) || pt_in(m->thumb, p);
    };
    // The active menu has the first claim on the point. After it, the oldest menu under the point
    // wins, if its level is not below the active one's and it has none of the flag bits in 0x8002.
    if (active && pt_in(active->outer, p)) {
        hit = active, hit_message = msg_frame_hover;
    } else if (active && scroll_hit(active)) {
        hit = active, hit_message = msg_scroll_hover;
    } else {
        const int32_t level = active ? active->level : INT32_MIN;
        for (CMenu* m : st.menus) {
            if (m->level < level || (m->flags & 0x8002)) continue;
            if (pt_in(m->outer, p)) {
                hit = m, hit_message = msg_frame_hover;
                break;
            }
            if (scroll_hit(m)) {
                hit = m, hit_message = msg_scroll_hover;
                break;
            }
        }
    }
    if (!hit) return;
    hit->Notify(hit_message, packed);
    // The hover callback may have deleted either menu. With no active menu the hover message is
    // all that happens; the pointer does not make one active.
    if (!live(hit) || !active || !live(active)) return;
    if ((hit->flags & 0x8002) || hit->items.empty()) return;
    if (hit != active && (active->flags & flag_click_outside)) return;
    const int32_t before = hit->cursor;
    if (pt_in(hit->content, p)) {
        // With a scroll of 60, the content's top at 100, the point at 135 and rows of 30, this
        // gives 95 / 30 = row 3.
        const int32_t row = (hit->scroll + p.y - hit->content.top) / hit->line();
        if (row >= 0 && row < hit->item_count()) {
            // Returns before the activation below, so a disabled row takes neither the cursor nor
            // the activity.
            if (hit->items[size_t(row)]->flags & CMenuItem::flag_disabled) return;
            hit->cursor = row;
        }
    }
    if (active != hit) {
        // A cursor of -1 tells the menu that it has lost the highlight; its own cursor field keeps
        // the row for later.
        active->Notify(msg_cursor, -1);
        if (!live(hit)) return;
    }
    // Set directly and not through SetActive, so the pointer's move sends cursor messages but no
    // activated or deactivated ones.
    st.active = hit;
    if (hit->cursor != before) {
        hit->Notify(msg_cursor, hit->cursor);
        ResetHelpBalloon();
    }
}

namespace {

// The menu key of the keyboard: the first hit of the table, arrows and
// page keys while held, the others on their press.
int32_t table_key(const DIApplication& in) {
    const auto held = [&in](int vk) { return (in.keys[vk] & 0x80) != 0; };
    const auto went_down = [&in](int vk) { return (in.keys[vk] & 0x80) && !(in.keys_previous[vk] & 0x80); };
    // 0x68, 0x62, 0x64 and 0x66 are 8, 2, 4 and 6 on the numeric pad and act as arrows.
    if (held(0x26) || held(0x68)) return key_up;
    if (held(0x28) || held(0x62)) return key_down;
    if (held(0x25) || held(0x64)) return key_left;
    if (held(0x27) || held(0x66)) return key_right;
    if (held(0x21)) return key_page_up;
    if (held(0x22)) return key_page_down;
    if (went_down(0x0D)) return key_enter;
    if (went_down(0xC3)) return key_pad_a;
    if (went_down(0x1B)) return key_escape;
    if (went_down(0x08)) return key_back;
    if (went_down(0x20)) return key_space;
    return key_none;
}

// The keyboard's presses since the frame before of the keys that give the
// held key `key`; none for the keys taken on their press.
int32_t presses_of(int32_t key) {
    int32_t count[25] = {};
    menu2::CountedMenuPresses(false, count);
    switch (key) {
    case key_up: return count[menu2::INPUT_UP];
    case key_down: return count[menu2::INPUT_DOWN];
    case key_left: return count[menu2::INPUT_LEFT];
    case key_right: return count[menu2::INPUT_RIGHT];
    case key_page_up: return count[menu2::INPUT_PAGE_UP];
    case key_page_down: return count[menu2::INPUT_PAGE_DOWN];
    default: return 0;
    }
}

// The pad's stick and buttons, over the keyboard's key where they say
// something; true while the pad is used at all.
bool read_pad(const DIApplication& in, CMenu& menu, int32_t& key) {
    // A direction needs nine tenths of the full swing. With a maximum of 1000, under 450 counts as
    // rest, while 450 to 900 counts as use of the pad but gives no key.
    const LONG t = LONG(int64_t(in.axis_max) * 9 / 10);
    LONG x = in.pad.stick_x, y = in.pad.stick_y;
    if (std::abs(x) < t / 2) x = 0;
    if (std::abs(y) < t / 2) y = 0;
    // Drops the weaker axis, so a diagonal gives one direction; equal swings keep the horizontal
    // one.
    if (x != 0 && y != 0) (std::abs(x) >= std::abs(y) ? y : x) = 0;
    bool pad_input = x != 0 || y != 0;
    if (key == key_none) {
        if (x < -t) key = key_left;
        if (x > t) key = key_right;
        if (y < -t) key = key_up, menu.flags |= CMenu::flag_pointer_moved;
        if (y > t) key = key_down, menu.flags |= CMenu::flag_pointer_moved;
    }
    // Buttons replace whatever the keyboard or stick gave, and later lines win over earlier ones:
    // a held page button beats a fresh Enter.
    if (in.IsPadTriggered(0) || in.IsPadTriggered(3)) key = key_enter;
    if (in.IsPadTriggered(1) || in.IsPadTriggered(2)) key = key_escape;
    if ((in.pad_buttons[4] & 0x80) || (in.pad_buttons[6] & 0x80))
        key = key_page_up, menu.flags |= CMenu::flag_pointer_moved;
    if ((in.pad_buttons[5] & 0x80) || (in.pad_buttons[7] & 0x80))
        key = key_page_down, menu.flags |= CMenu::flag_pointer_moved;
    for (size_t i = 0; i < DIApplication::pad_button_count && !pad_input; ++i) pad_input = in.pad_buttons[i] & 0x80;
    return pad_input;
}

// The wheel's turn adds up until it makes a step; a menu that is hidden,
// inactive or finished starts over.
void accumulate_wheel(const DIApplication& in, CMenu& menu) {
    if (menu.flags & (CMenu::flag_hidden | CMenu::flag_inactive | CMenu::flag_finished))
        menu.wheel_accumulator = in.wheel_reset;
    else menu.wheel_accumulator += in.wheel_delta;
}

// The part of the scroll bar under the point: 1 the upper indicator, 2 the
// lower one, 3 the thumb, 0 none.
int32_t scroll_part_at(const CMenu& menu, POINT p) {
    if (pt_in(menu.upper_indicator, p)) return 1;
    if (pt_in(menu.lower_indicator, p)) return 2;
    if (pt_in(menu.thumb, p)) return 3;
    return 0;
}

// Whether any key or mouse button is held.
bool key_or_button_held(const DIApplication& in) {
    for (int vk = 1; vk < 256; ++vk)
        if (in.keys[vk] & 0x80) return true;
    for (size_t i = 0; i < DIApplication::mouse_button_count; ++i)
        if (in.mouse_buttons[i] & 0x80) return true;
    return false;
}

// The pointer is hidden while a key acts, and after a move shows whether it
// is over something that takes a click.
void set_pointer_shape(framed_menu_state_t& st, bool key_acts, bool over_clickable) {
    if (key_acts) {
        menu2::registry_services().set_cursor_kind(0);
    } else if (st.mouse_moved) {
        menu2::registry_services().set_cursor_kind(over_clickable ? 2 : 1);
    }
    st.mouse_moved = false;
}

struct key_act_t {
    int32_t key = key_none;
    int32_t times = 0;
};

// The key that acts this frame and how often: a new key at once, a held one
// after the repeat delay and then at the repeat interval (never Enter). The
// keyboard's `presses` of the key since the frame before each act, also
// those the held state cannot show (a key let go and pressed again between
// two frames); a held key pressed again starts its repeat delay anew.
key_act_t repeat_key(framed_menu_state_t& st, const DIApplication& in, int32_t key, int32_t presses, double dt) {
    key_act_t act;
    if (key != st.previous_key) {
        // A new key acts at least once, even if no press was counted for it, as with pad and
        // mouse.
        act = {key, key == key_none ? 0 : std::max(presses, 1)};
        st.repeat_timer = in.repeat_delay;
    } else if (key != key_none && presses > 0) {
        act = {key, presses};
        st.repeat_timer = in.repeat_delay;
    } else if (key != key_none && key != key_enter && key != key_pad_a) {
        st.repeat_timer -= dt;
        if (st.repeat_timer <= 0.0) {
            act = {key, 1};
            // A long frame gives one act and not a burst: with an interval of 0.05 and the timer
            // at -0.12, three additions bring it to 0.03 while the key acts once.
            if (in.repeat_interval > 0.0) {
                while (st.repeat_timer <= 0.0) st.repeat_timer += in.repeat_interval;
            } else {
                st.repeat_timer = 0.0;
            }
        }
    }
    // Stored also when no key is held, so that the same key pressed again later counts as new.
    st.previous_key = key;
    return act;
}

// The help balloon of the cursor's row, shown once the pointer rested.
void update_help_balloon(framed_menu_state_t& st, const CMenu& menu) {
    const CMenu* a = &menu;
    menu2::registry_services_i& rs = menu2::registry_services();
    const bool balloons = rs.balloon_enable();
    // Goes away before a new one is considered, so turning balloons off or losing the active menu
    // takes effect in the same frame.
    if (st.balloon && (!balloons || !st.active || (st.active->flags & 0x8004))) {
        rs.destroy_balloon(st.balloon);
        st.balloon = nullptr;
    }
    if (balloons && !st.balloon && st.balloon_countdown == 0 && a->cursor >= 0 && a->cursor < a->item_count() &&
        a->items[size_t(a->cursor)]->help && a->content.right > a->content.left && !(a->flags & 0x8004)) {
        // The balloon stands above the menu, its tail on the frame's top
        // edge: over the cursor row it would hide the rows above it.
        const int32_t bx = (a->content.left + a->content.right) / 2;
        const int32_t by = a->outer.top;
        st.balloon = rs.create_balloon(*a->items[size_t(a->cursor)]->help, bx, by, 0, -1);
    }
}

// The menu's frame time runs on while its advance message is answered.
void advance_frame_time(CMenu* a, double dt) {
    // Written back only after the answer, so the callback still sees the time without this frame.
    // An answer of 0 starts the time over.
    const double kept = a->frame_time + dt;
    if (a->Notify(CMenu::msg_advance, a->cursor) != 0) {
        if (live(a)) a->frame_time = kept;
    } else if (live(a)) {
        a->frame_time = 0.0;
    }
}

}  // namespace

// Order matters here: the keyboard gives a key, pad and mouse may replace it, wheel and thumb move
// the scroll, and only then does the repeat logic decide whether the key acts. After each callback
// the menu may be gone, so the frame ends if it is.
void CMenu::AdvanceAll(double dt) {
    framed_menu_state_t& st = FramedMenus();
    if (st.menus.empty()) return;
    st.pulse += dt;
    st.balloon_countdown = std::max(0, st.balloon_countdown - int32_t(dt * 1000.0));
    // Done even when no menu is active, because DrawAll skips menus that still carry the flag.
    for (CMenu* m : st.menus) m->flags &= ~flag_drawn;
    CMenu* a = st.active;
    if (!a) return;
    DIApplication& in = dunvel::input_services::devices();
    // Kept apart from key, since the counted presses belong to the keyboard and must not be
    // applied to a key from the pad or mouse.
    const int32_t keyboard_key = table_key(in);
    int32_t key = keyboard_key;
    bool repeated = false;
    if (key == key_up || key == key_down) a->flags |= flag_pointer_moved;
    const bool pad_input = read_pad(in, *a, key);
    // The lock opens once keys, buttons and pad are all at rest; until then the frame ends here,
    // without input, balloon or advance message.
    if (!key_or_button_held(in) && !pad_input) st.release_lock = 0;
    else if (st.release_lock) return;

    // Mouse.
    const auto c = dunvel::input_services::shell().cursor_client_position();
    const POINT p{c.x, c.y};
    const int32_t s = in.wheel_step;
    if (dunvel::input_services::shell().wheel_enabled() && s > 0) accumulate_wheel(in, *a);
    const int32_t hit = scroll_part_at(*a, p);
    RECT cursor_row{};
    const bool cursor_valid = a->cursor >= 0 && a->cursor < a->item_count();
    const bool on_cursor_row = cursor_valid && a->GetItemRect(&cursor_row, a->cursor) && pt_in(cursor_row, p);
    const bool left_down = (in.mouse_buttons[0] & 0x80) && !(in.mouse_buttons_previous[0] & 0x80);
    if (left_down && !a->items.empty() && cursor_valid) {
        st.drag_mode = hit;
        // Remembers where the thumb was grabbed, so it does not jump to the pointer when the drag
        // begins.
        st.drag_anchor = p.y - a->thumb.top;
        // Testing the cursor's row is enough, since OnMouseMove has already put the cursor on the
        // row under the pointer. The click then acts as Enter.
        if (on_cursor_row && !(a->items[size_t(a->cursor)]->flags & 0x18)) {
            key = key_enter;
        } else if (hit == 1 || hit == 2) {
            key = hit == 1 ? key_up : key_down;
            // Marks the key as coming from an indicator, so the menu is asked with the repeat
            // message before the plain up or down one.
            repeated = true;
        } else if (hit == 0 && (a->flags & (flag_click_outside | flag_inactive)) && !(a->flags & flag_hidden)) {
            // A click beside the cursor's row and the scroll parts is reported as a decision for
            // row -1.
            const int32_t answer = a->Notify(msg_decide, -1);
            if (answer != 0 || !live(a)) return;
        }
    } else if ((in.mouse_buttons[0] & 0x80) && (st.drag_mode == 1 || st.drag_mode == 2) && hit == st.drag_mode) {
        // Holding the button repeats only while the pointer stays on the indicator it pressed.
        key = st.drag_mode == 1 ? key_up : key_down;
        repeated = true;
    } else if (!(in.mouse_buttons[0] & 0x80)) {
        st.drag_mode = 0;
    }
    if ((in.mouse_buttons[1] & 0x80) && !(in.mouse_buttons_previous[1] & 0x80)) key = key_escape;

    // Wheel.
    int32_t delta = 0;
    if (s > 0 && (a->wheel_accumulator > s || a->wheel_accumulator < -s)) {
        const int32_t acc = a->wheel_accumulator;
        const int32_t divisor = st.wheel_divisor > 0 ? st.wheel_divisor : 1;
        // With a step of 120, a divisor of 120 and 130 gathered, this gives 250 / 120 = 2 rows,
        // made -2 because a positive turn scrolls up.
        int32_t n = std::max(1, (std::abs(acc) + s) / divisor);
        if (acc > s) n = -n;
        if (a->Notify(msg_wheel, n) == 0) {
            if (!live(a)) return;
            // May go past either end here; the clamp below brings it back.
            a->scroll += n * a->line();
            a->flags |= flag_pointer_moved;
        } else if (!live(a)) {
            return;
        }
        a->wheel_accumulator = acc > s ? -in.wheel_reset : in.wheel_reset;
    }

    // Scroll clamp and thumb drag.
    const int32_t h = a->content_height();
    const int32_t range = std::max(0, a->auto_height - h);
    a->scroll = std::clamp(a->scroll, 0, range);
    if (st.drag_mode == 3 && (in.mouse_buttons[0] & 0x80)) {
        const int32_t thumb_length = a->thumb.bottom - a->thumb.top;
        const int32_t track = (a->outer.bottom - a->outer.top) - thumb_length;
        if (track > 0) {
            const int32_t pos = std::clamp(int32_t(p.y - a->outer.top - st.drag_anchor), 0, track);
            // The product is taken in 64 bits so that it cannot overflow. With a track of 200 and
            // a range of 300, position 50 gives a scroll of 75.
            int32_t sc = int32_t(int64_t(pos) * range / track);
            // Snaps to the nearest whole row: 75 with rows of 30 gives trunc(2.5 + 0.5) * 30 = 90.
            if (!(a->flags & flag_smooth)) sc = int32_t(std::trunc(double(sc) / a->line() + 0.5)) * a->line();
            a->scroll = sc;
            const int32_t row_top = a->cursor * a->line();
            int32_t move = 0;
            // Divides rounding up, so the cursor moves at least as far as the first row in full
            // view: from row 0 with a scroll of 90 and rows of 30, (90 + 29) / 30 = 3 rows.
            if (row_top < sc) move = (sc - row_top + a->line() - 1) / a->line();
            else if (row_top + a->line() > sc + h) move = -((row_top + a->line() - sc - h + a->line() - 1) / a->line());
            if (move != 0) (void)a->MoveCursor(move);
            if (!live(a)) return;
            // MoveCursor may have changed the scroll to suit the cursor, so the drag's own value
            // is put back.
            a->scroll = sc;
            key = key_none;
        }
    }

    const key_act_t act = repeat_key(st, in, key, key == keyboard_key && !repeated ? presses_of(key) : 0, dt);

    set_pointer_shape(st, act.key != key_none, hit != 0 || on_cursor_row);
    if ((a->flags & (flag_pointer_follows | flag_pointer_moved)) && st.drag_mode == 0 &&
        (act.key == key_up || act.key == key_down || act.key == key_left || act.key == key_right))
        a->flags |= flag_just_active;

    // Dispatch, once for each time the key acts.
    const int32_t per_page = std::max(1, h / a->line());
    for (int32_t time = 0; time < act.times; ++time) {
        delta = 0;
        switch (act.key) {
            case key_escape:
            case key_back:
            case key_space:
                if (!(a->flags & flag_hidden)) a->Notify(msg_cancel, a->cursor);
                break;
            case key_enter:
            case key_pad_a:
                if (!a->items.empty() && cursor_valid && !(a->items[size_t(a->cursor)]->flags & 0x18) &&
                    !(a->flags & flag_hidden))
                    a->Notify(msg_decide, a->cursor);
                break;
            case key_page_up:
                if (a->Notify(msg_page_up, a->cursor) == 0) delta = -per_page;
                break;
            case key_page_down:
                if (a->Notify(msg_page_down, a->cursor) == 0) delta = per_page;
                break;
            case key_left:
                a->Notify(msg_left, a->cursor);
                break;
            case key_right:
                a->Notify(msg_right, a->cursor);
                break;
            case key_up:
                if (repeated && a->Notify(msg_up_repeat, a->cursor) != 0) break;
                if (!live(a)) return;
                if (a->Notify(msg_up, a->cursor) == 0) {
                    // In page style the cursor goes to the row just above the first one in view: a
                    // scroll of 90, rows of 30 and the cursor on 4 give 3 - 4 - 1 = -2, so row 2.
                    delta = (a->flags & flag_page_style) ? a->scroll / a->line() - a->cursor - 1 : -1;
                }
                break;
            case key_down:
                if (repeated && a->Notify(msg_down_repeat, a->cursor) != 0) break;
                if (!live(a)) return;
                if (a->Notify(msg_down, a->cursor) == 0) {
                    // The counterpart goes to the row just below the view: with a height of 150
                    // and the same scroll and cursor, 5 + 3 - 4 = 4 leads to row 8.
                    delta = (a->flags & flag_page_style) ? h / a->line() + a->scroll / a->line() - a->cursor : 1;
                }
                break;
            default:
                break;
        }
        // A callback may have deleted the menu (a choice decided or cancelled).
        if (!live(a)) return;
        if (delta != 0) {
            const int32_t before = a->cursor;
            (void)a->MoveCursor(delta);
            if (!live(a)) return;
            // When the cursor cannot go further the view scrolls instead, so disabled rows at an
            // end can still be brought into sight.
            if (a->cursor == before) a->scroll = std::clamp(a->scroll + delta * a->line(), 0, range);
        }
    }

    update_help_balloon(st, *a);
    advance_frame_time(a, dt);
}

// ---- drawing ----

// The scroll bar's thumb and the indicators of rows above and below, where
// the rows do not fit; their places are kept for the pointer.
void CMenu::draw_scroll_parts(float k) {
    const int32_t L = content.left, T = content.top, W = content_width(), H = content_height();
    const int32_t* m = FramedMenus().metrics;
    // Emptied first, so that a part not drawn this time cannot be hit by the pointer.
    upper_indicator = lower_indicator = thumb = RECT{};
    if (D3DTexture* t = frame_textures[4]; t && items.size() > 1) {
        // The image holds four quarters: the thumb's caps at the top left, its body at the top
        // right, the lower indicator at the bottom left and the upper one at the bottom right.
        const int32_t w2 = int32_t(t->image_width) / 2, h2 = int32_t(t->image_height) / 2;
        const int32_t w2_ = scaled(w2, k), h2_ = scaled(h2, k);
        const int32_t ah = auto_height;
        if (!(flags & 0x8022) && H < ah) {
            const int32_t n = H < ah / line() + h2_ ? std::min(int32_t(int64_t(H) * H / std::max(1, ah)), h2_) : h2_;
            const int32_t tx = int32_t(std::trunc(m[6] * k + 0.5f)) + L + W;
            // The thumb travels in proportion to the scroll: with H = 90, ah = 150, n = 30 and a
            // scroll of 30, it stands 60 * 30 / 60 = 30 below the top.
            const int32_t ty = int32_t(std::trunc(m[7] * k + 0.5f)) +
                               int32_t(std::trunc(double(H - n) * scroll / std::max(1, ah - H))) + T;
            if (n > 0) {
                const RECT body{tx, ty, tx + w2_, ty + n};
                draw_piece(t, body, RECT{w2, 1, 2 * w2, h2 - 1}, 0xFFFFFFFF);
                draw_piece(t, RECT{tx, ty - h2_ / 2, tx + w2_, ty}, RECT{0, 0, w2, h2 / 2}, 0xFFFFFFFF);
                draw_piece(t, RECT{tx, ty + n, tx + w2_, ty + n + h2_ / 2}, RECT{0, h2 / 2, w2, h2}, 0xFFFFFFFF);
                // Includes both caps, so the thumb can be grabbed by its ends too.
                thumb = RECT{body.left, body.top - h2_ / 2, body.right, body.bottom + h2_ / 2};
            }
        }
        if (!(flags & 0x8012) && scroll + H < ah && cursor < item_count() - 1) {
            const int32_t x = scaled(m[10], k) + W / 2 - w2_ / 2 + lower_extra_x + L;
            const int32_t y = scaled(m[11], k) + lower_extra_y + T + H;
            lower_indicator = RECT{x, y, x + w2_, y + h2_};
            draw_piece(t, lower_indicator, RECT{0, h2, w2, 2 * h2}, 0xFFFFFFFF);
        }
        if (!(flags & 0x8012) && scroll > 0 && cursor > 0) {
            const int32_t x = scaled(m[8], k) + W / 2 - w2_ / 2 + upper_extra_x + L;
            const int32_t y = scaled(m[9], k) + upper_extra_y - h2_ + T;
            upper_indicator = RECT{x, y, x + w2_, y + h2_};
            draw_piece(t, upper_indicator, RECT{w2, h2, 2 * w2, 2 * h2}, 0xFFFFFFFF);
        }
    }
}

void CMenu::Draw() {
    if (flags & flag_finished) return;
    framed_menu_state_t& st = FramedMenus();
    // Set before the early returns, so DrawAll does not come back to a menu that is hidden or
    // whose callback replaced the drawing.
    flags |= flag_drawn;
    if (flags & flag_hidden) {
        flags &= ~flag_just_active;
        return;
    }
    if (Notify(msg_before_draw, 0) != 0 || !live(this)) return;
    IDirect3DDevice9* device = menu2::ui_device();
    if (!device) return;
    if (!font && !items.empty() && FAILED(SetTextFont(font_desc))) return;

    const int32_t L = content.left, T = content.top, W = content_width(), H = content_height();
    // The frame pieces are sized for rows of 30: rows of 45 draw them at 1.5. Names with a
    // trailing underscore hold the scaled sizes, the plain ones the sizes in the image.
    const float k = float(line()) / 30.0f;
    const int32_t bl = border_left, bt = border_top, br = border_right, bb = border_bottom;
    const int32_t bl_ = scaled(bl, k), bt_ = scaled(bt, k), br_ = scaled(br, k), bb_ = scaled(bb, k);
    const int32_t* m = st.metrics;

    RenderStateGuard<D3DRS_ALPHABLENDENABLE> blend(TRUE);
    RenderStateGuard<D3DRS_SRCBLEND> src(D3DBLEND_SRCALPHA);
    RenderStateGuard<D3DRS_DESTBLEND> dst(D3DBLEND_INVSRCALPHA);
    SamplerStateGuard<D3DSAMP_ADDRESSU> au(D3DTADDRESS_CLAMP);
    SamplerStateGuard<D3DSAMP_ADDRESSV> av(D3DTADDRESS_CLAMP);
    const bool linear = interface_scale != 1.0f || k != 1.0f;
    menu2::SamplerFilterGuard filter(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);

    // Body.
    if (!(flags & flag_no_body)) {
        // The body reaches under the borders, less the margins: with L = 100, W = 200, a border of
        // 16, margins of 4 and k = 1, it spans 88 to 312.
        const RECT dest{scaled(m[2], k) + L - bl_, scaled(m[3], k) + T - bt_, 2 * bl_ - scaled(m[4], k) + W + L - bl_,
                        2 * bt_ - scaled(m[5], k) + H + T - bt_};
        if (flags & flag_blur) {
            (void)menu2::DrawBokeh(blur, dest, float(frame_colour >> 24) / 255.0f);
            flags |= flag_blur_held;
        } else if (flags & flag_blur_held) {
            // The blur object is dropped once, in the first draw after the blur flag was taken
            // away.
            blur.reset();
            flags &= ~flag_blur_held;
        }
        if (frame_textures[0]) {
            // The source rectangle can be larger than the image, so the body is tiled by wrapping.
            // The edges and corners need clamping again, or their borders would pick up texels
            // from the opposite side.
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
            draw_piece(frame_textures[0], dest, RECT{m[2], m[3], 2 * bl - m[4] + W, 2 * bt - m[5] + H}, frame_colour);
            device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
    }
    if (!(flags & flag_no_edges)) {
        if (D3DTexture* t = frame_textures[3]; t && br != 0 && bb != 0) {
            const int32_t tw = int32_t(t->image_width), th = int32_t(t->image_height);
            const RECT sources[4] = {{0, 0, br, bb}, {tw - br, 0, tw, bb}, {0, th - bb, br, th}, {tw - br, th - bb, tw, th}};
            const POINT at[4] = {{L - bl_, T - bt_},
                                 {L - br_ + W + bl_, T - bt_},
                                 {L - bl_, T - bb_ + H + bt_},
                                 {L - br_ + W + bl_, T - bb_ + H + bt_}};
            for (int i = 0; i < 4; ++i)
                draw_piece(t, RECT{at[i].x, at[i].y, at[i].x + br_, at[i].y + bb_}, sources[i], frame_colour);
        }
        if (D3DTexture* t = frame_textures[1]; t && bl != 0) {
            const int32_t tw = int32_t(t->image_width);
            const int32_t sh = bt == 0 ? H - 2 * bb_ : H;
            draw_piece(t, RECT{L - bl_, T - bt_ + bb_, L, T - bt_ + bb_ + H}, RECT{0, 0, bl, sh}, frame_colour);
            draw_piece(t, RECT{L - bl_ + W + br_, T - bt_ + bb_, L + W + br_, T - bt_ + bb_ + H},
                       RECT{tw - bl, 0, tw, sh}, frame_colour);
        }
        if (D3DTexture* t = frame_textures[2]; t && bt != 0) {
            const int32_t th = int32_t(t->image_height);
            const int32_t sw = bl == 0 ? W - 2 * br_ : W;
            draw_piece(t, RECT{L - bl_ + br_, T - bt_, L - bl_ + br_ + W, T}, RECT{0, 0, sw, bt}, frame_colour);
            draw_piece(t, RECT{L - bl_ + br_, T + H + bb_ - bt_, L - bl_ + br_ + W, T + H + bb_},
                       RECT{0, th - bt, sw, th}, frame_colour);
        }
    }

    draw_scroll_parts(k);

    // Rows.
    RenderStateGuard<D3DRS_ALPHATESTENABLE> alpha_test(TRUE);
    // Under the greater-or-equal test set by DrawAll, a reference of 1 drops only fully
    // transparent pixels, whereas the 0x60 set there would cut away the faint edges of letters.
    RenderStateGuard<D3DRS_ALPHAREF> alpha_ref(1);
    const int32_t l = line();
    // Without smooth scrolling the first row starts flush with the top: a scroll of 75 with rows
    // of 30 draws as 60.
    const int32_t s = (flags & flag_smooth) ? scroll : scroll / l * l;
    int32_t row_top = T - s;
    for (int32_t i = 0; i < item_count(); ++i, row_top += l) {
        if (row_top + l <= T) continue;
        if (row_top >= T + H) break;
        const int32_t vis_top = std::max(row_top, T);
        const int32_t vis_h = std::min(row_top + l, T + H) - vis_top;
        CMenuItem* item = items[size_t(i)].get();
        if (st.active == this && !(flags & 0x8002) && i == cursor && !(item->flags & CMenuItem::flag_no_highlight)) {
            RenderStateGuard<D3DRS_ZENABLE> z(FALSE);
            RenderStateGuard<D3DRS_ZWRITEENABLE> zw(FALSE);
            RenderStateGuard<D3DRS_ALPHATESTENABLE> at(FALSE);
            RenderStateGuard<D3DRS_DESTBLEND> add(D3DBLEND_ONE);
            // A pulsing blue added to the row: the pulse is the fill's alpha.
            const uint32_t pulse = uint32_t(std::fabs(std::cos(2.0 * st.pulse)) * 255.0);
            const RECT fill{L, row_top, L + W, row_top + vis_h};
            (void)D3D_ColorFillRect(&fill, D3DCOLOR((pulse << 24) | 0xA0u));
            if (flags & flag_just_active) {
                const int32_t mid = row_top + l / 2;
                if ((flags & (flag_pointer_follows | flag_pointer_moved)) && st.drag_mode != 1 && st.drag_mode != 2) {
                    // Moves the pointer to the right end of the cursor's row, so that it does not
                    // take the cursor back to another row. It happens only in the draw after a
                    // change, since the flag is cleared at the end.
                    menu2::grid_menu_services().set_pointer(fill.right - 1, mid);
                    flags &= ~flag_pointer_moved;
                }
            }
        }
        CMenuItemDrawParam param{i, RECT{L, row_top, L + item->rect.right, row_top + l}, item};
        // A nonzero answer means that the callback drew the row itself, and the default text is
        // skipped.
        if (Notify(msg_draw_item, reinterpret_cast<intptr_t>(&param)) != 0 || !live(this)) {
            if (!live(this)) return;
            continue;
        }
        if (!item->text) continue;
        D3DFont* f = item_fonts[size_t(i)] ? item_fonts[size_t(i)] : font;
        if (!f) continue;
        const std::string& text = *item->text;
        const auto size = D3DFont::MeasureText(f->shared.get(), text.data(), text.data() + text.size(), f->draw_flags,
                                               nullptr, &f->user_icons);
        const int32_t room = std::max(1, W - 2 * text_inset);
        // A row that is too wide or too high gets a smaller font of its own. It stays in the row's
        // slot, so the fitting is done once and not in each draw.
        if (fit_text && !item_fonts[size_t(i)] && (size.first > room || size.second > vis_h) && size.first > 0 &&
            size.second > 0) {
            framed_font_desc_t desc = f->shared->desc;
            // A width of 0 in a Windows font description means the font's natural width, so half
            // the height serves as an estimate to shrink from.
            LONG cell = desc.logfont.lfWidth != 0 ? desc.logfont.lfWidth : desc.logfont.lfHeight / 2;
            // Shrinks in proportion and not below 1: a cell of 12 with text 300 wide and room for
            // 200 becomes 8.
            if (size.first > room) cell = std::max<LONG>(1, LONG(int64_t(cell) * room / size.first));
            if (size.second > vis_h)
                desc.logfont.lfHeight = std::max<LONG>(1, LONG(int64_t(desc.logfont.lfHeight) * vis_h / size.second));
            desc.logfont.lfWidth = cell;
            D3DFont* own = nullptr;
            if (SUCCEEDED(CreateD3DFont(&own, &desc, 0))) item_fonts[size_t(i)] = f = own;
        }
        const int32_t font_line = f->shared ? std::max(1, int32_t(f->shared->desc.logfont.lfHeight)) : l;
        // Centres by the largest number of lines of any row, so all rows start at the same offset:
        // a visible height of 56 with two lines of 20 gives 8.
        const int32_t y = vis_top + (vis_h - most_lines * font_line) / 2;
        int32_t x = L + text_inset;
        if (item->flags & CMenuItem::flag_centred) x = L + (W - size.first) / 2;
        else if (item->flags & CMenuItem::flag_right) x = L + W - text_inset - size.first;
        // Set just before each draw, because rows without a font of their own share one font
        // object.
        f->colour = (item->flags & CMenuItem::flag_disabled) ? disabled_colour(item->colour) : item->colour;
        const TextBoxScope box(RECT{L, T, L + W, T + H});
        (void)f->Draw(x, y, text.data(), text.data() + text.size());
    }
    flags &= ~flag_just_active;
    Notify(msg_after_draw, 0);
}

void CMenu::DrawAll() {
    framed_menu_state_t& st = FramedMenus();
    IDirect3DDevice9* device = menu2::ui_device();
    if (st.menus.empty() || !device) return;
    (void)device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    RenderStateGuard<D3DRS_ZENABLE> z(TRUE);
    RenderStateGuard<D3DRS_ZFUNC> zf(D3DCMP_LESSEQUAL);
    RenderStateGuard<D3DRS_ZWRITEENABLE> zw(TRUE);
    RenderStateGuard<D3DRS_ALPHATESTENABLE> at(TRUE);
    RenderStateGuard<D3DRS_ALPHAFUNC> af(D3DCMP_GREATEREQUAL);
    RenderStateGuard<D3DRS_ALPHAREF> ar(0x60);
    RenderStateGuard<D3DRS_CULLMODE> cull(D3DCULL_NONE);
    RenderStateGuard<D3DRS_LIGHTING> lighting(FALSE);
    float depth = 0.01f;
    CMenu* first = st.active;
    // Drawn first and at the smallest depth, so menus drawn later at greater depths fail the depth
    // test where it has written. An active menu in a draw group waits until its group is done.
    if (first && first->draw_group == 0) {
        menu2::DepthGuard d(depth);
        first->Draw();
        // A callback during the draw may have made another menu active; that one is drawn at the
        // same depth.
        if (st.active != first && live(st.active)) st.active->Draw();
    }
    int32_t group = -1;
    bool have_group = false;
    // A draw may delete menus; walk a copy and skip the dead.
    const std::vector<CMenu*> order(st.menus.begin(), st.menus.end());
    for (CMenu* m : order) {
        if (!live(m) || (m->flags & (flag_drawn | flag_finished))) continue;
        if (m == st.active && m->draw_group != 0) continue;
        // Menus of the same positive group in a row share a depth, and the others each get a step
        // of their own: the groups 0, 0, 2, 2 get 0.02, 0.03, 0.04 and 0.04.
        if (!have_group || m->draw_group != group) {
            depth += 0.01f;
            have_group = m->draw_group > 0;
            group = m->draw_group;
        }
        menu2::DepthGuard d(depth);
        m->Draw();
    }
    // Comes after its group and at the nearest depth, so it lies over the menus drawn before it.
    if (CMenu* a = st.active; a && live(a) && a->draw_group != 0 && !(a->flags & flag_drawn)) {
        menu2::DepthGuard d(0.01f);
        a->Draw();
    }
    RenderStateGuard<D3DRS_ZWRITEENABLE> zw_off(FALSE);
    RenderStateGuard<D3DRS_ALPHATESTENABLE> at_off(FALSE);
    // Copied anew, since the draws may have added or deleted menus and this message may do so as
    // well.
    for (CMenu* m : std::vector<CMenu*>(st.menus.begin(), st.menus.end()))
        if (live(m) && !(m->flags & flag_finished)) m->Notify(msg_all_drawn, 0);
}
