// The backlog view: opening and closing, the layout of its four rows, the
// scrolling and its input (script/message/message_log.h); its drawing is
// script/message/backlog_draw.cpp.
#include "script/message/message_log.h"

#include "script/message/backlog_parts.h"

#include "app/frame/cursor.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/input_devices.h"
#include "device/plane.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/sound_volume.h"
#include "script/host/LuaScript.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_window.h"
#include "script/scene/story_services.h"
#include "script/scene/story_sound.h"
#include "script/message/skip_mode.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "ui/framed_menu.h"

#include <algorithm>
#include <string>

namespace backlog_view {
namespace {

// A drag this far beside the thumb lets the thumb go back.
constexpr int32_t kDragReach = 426;
// Rows take no hover or click within this distance of the right edge.
constexpr int32_t kRowRightMargin = 166;

// The scrolling keys by their virtual key codes.
constexpr uint16_t kClose = VK_ESCAPE, kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kUp = VK_UP,
                   kDown = VK_DOWN;

const DIApplication& input() { return dunvel::input_services::devices(); }
bool key_held(DWORD vk) { return vk < 256 && (input().keys[vk] & 0x80) != 0; }
bool mouse_held() { return (input().mouse_buttons[0] & 0x80) != 0; }
bool mouse_new() { return mouse_held() && !(input().mouse_buttons_previous[0] & 0x80); }
bool pad_held(unsigned b) { return b < DIApplication::pad_button_count && (input().pad_buttons[b] & 0x80) != 0; }
bool pad_new(unsigned b) { return input().IsPadTriggered(b); }

bool top_menus_open() { return story_system::system().toplevel_menu_open(); }
bool fades_on() { return GetSystemFlagValue(AdvEffectFlag); }
double fade_length() { return fades_on() ? kFadeSeconds : 0.0; }
void play(const char* name) { story_services::scene().PlayInterfaceSound(name); }
bool kind_in_use() { return dunvel::cursor::CursorState().pending_kind != 0; }
void set_cursor_kind(int kind) { dunvel::input_services::shell().SetCursorKind(kind); }
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
int32_t log_count(const MessageLog& log) { return static_cast<int32_t>(log.count()); }
// The greatest useful first entry, which puts the newest entry in the last row: ten entries give
// 6, three give 0.
int32_t last_first(const MessageLog& log) { return std::max(0, log_count(log) - 4); }

// "frame4" of the picture folder; null when it cannot be loaded.
D3DTexture* load_frame4() {
    D3DTexture* texture = nullptr;
    if (FAILED(D3DTexture::CreateFromFile(MakePathA(17, "frame4"), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    return texture;
}

// The menus hidden by OpenBacklog are kept as bare pointers and may be destroyed meanwhile, so a
// pointer is looked up in the current list without being followed.
bool live_menu(const CMenu* menu) {
    const auto& list = FramedMenus().menus;
    return std::find(list.begin(), list.end(), menu) != list.end();
}

// The page texture: a render target the size of the drawing area.
void make_page(BacklogView& view) {
    D3DApp* app = D3DApp::instance();
    if (!app || !app->device) return;
    const geometry g = measure();
    D3DTexture* texture = nullptr;
    if (FAILED(D3DTexture::CreateEmpty(static_cast<UINT>(std::max(1, g.R - g.L)), static_cast<UINT>(std::max(1, g.B - g.T)),
                                       D3DUSAGE_RENDERTARGET, app->present_parameters.BackBufferFormat,
                                       D3DPOOL_DEFAULT, &texture)) ||
        !texture)
        return;
    // The texture made can differ in size from the area asked for. Both rectangles are built from
    // its picture size, so that a texel still falls on one pixel; the area's size is used where
    // the texture reports 0.
    const RECT screen{g.L, g.T, g.L + static_cast<LONG>(texture->image_width ? texture->image_width : UINT(g.R - g.L)),
                      g.T + static_cast<LONG>(texture->image_height ? texture->image_height : UINT(g.B - g.T))};
    const RECT source{0, 0, screen.right - screen.left, screen.bottom - screen.top};
    view.page_plane = quad_plane("BACK MSG MESSAGE", texture, screen, source, 0xFFFFFFFFu);
    if (view.page_plane) view.page_texture = texture;
    else texture->Release();
}

// The cursor moves down past empty rows (at most to the last row).
void skip_empty_rows(const MessageLog& log, BacklogView& view) {
    while (view.cursor < 3 && !log.BacklogRowFilled(view.cursor)) ++view.cursor;
}

// The backlog's key from the keyboard and the pad, over the mouse's `k`:
// arrows, page keys, Home and End while held; the close keys on their press
// while the backlog is open with no menu over it. None while input is off.
uint16_t keys_over(uint16_t k, bool closable) {
    // Later tests win, so the pad overrides the keyboard, the keyboard overrides the k passed in,
    // and Page Down beats Page Up when both are held.
    if (key_held(VK_UP) || key_held(VK_NUMPAD8)) k = kUp;
    if (key_held(VK_DOWN) || key_held(VK_NUMPAD2)) k = kDown;
    if (key_held(kPageUp)) k = kPageUp;
    if (key_held(kPageDown)) k = kPageDown;
    if (key_held(kHome)) k = kHome;
    if (key_held(kEnd)) k = kEnd;
    if (closable && (IsKeyNewlyPressed(VK_ESCAPE) || IsKeyNewlyPressed(VK_BACK) || IsKeyNewlyPressed(GetCustomKey(5))))
        k = kClose;
    // The stick counts from nine tenths of its range: 900 for an axis_max of 1000. The lower bound
    // of 1 keeps a centred stick, at 0, from passing both tests when axis_max is 0.
    const LONG t = std::max<LONG>(1, input().axis_max * 9 / 10);
    if (input().pad.stick_y <= -t) k = kUp;
    if (input().pad.stick_y >= t) k = kDown;
    if (pad_held(4) || pad_held(6)) k = kPageUp;
    if (pad_held(5) || pad_held(7)) k = kPageDown;
    if (closable && pad_new(1)) k = kClose;
    if (GetSystemFlagValue(DisableInput)) k = 0;
    return k;
}

// Plays a backlog row's voices again.
void replay_voices(const std::vector<std::string>& names) {
    VoiceState& voices = Voices();
    const size_t before = voices.playing.size();
    for (const std::string& name : names) {
        if (name.empty()) continue;
        voices.backlog_replaying = true;
        (void)CmdPlayVoice(name.c_str(), 1);
        voices.backlog_replaying = false;
    }
    if (voices.playing.size() > before) MessageText().voice_played = 1;
}

}  // namespace
}  // namespace backlog_view

namespace bv = backlog_view;

// ---- the controls ----

BacklogButton::~BacklogButton() { bv::release(plane); }

void BacklogButton::SetVisible(bool show) {
    visible = show;
    // The plane is built at the first showing. made is set before the picture is loaded, so a
    // failed load is not tried again; the button then has no plane, and Hit stays false even
    // though visible is true.
    if (!show || made) return;
    made = true;
    D3DTexture* texture = bv::load_frame4();
    if (!texture) return;
    const auto w = static_cast<LONG>(texture->image_width), h = static_cast<LONG>(texture->image_height);
    const bv::geometry g = bv::measure();
    // The lower left quarter is the down arrow, the lower right the up arrow.
    const RECT source = is_up ? RECT{w / 2 + 1, h / 2 + 1, w - 1, h - 1} : RECT{1, h / 2 + 1, w / 2 - 1, h - 1};
    const RECT screen = is_up ? RECT{g.R - w / 2, g.T, g.R, g.T + h / 2} : RECT{g.R - w / 2, g.B - h / 2, g.R, g.B};
    plane = bv::quad_plane(is_up ? "up button" : "down button", texture, screen, source, 0xFFFFFFFFu);
    texture->Release();
    if (plane) rect = screen;
}

bool BacklogButton::Hit(POINT p) const { return visible && plane && bv::contains(rect, p); }

BacklogScrollBar::~BacklogScrollBar() { ReleasePlanes(); }

void BacklogScrollBar::ReleasePlanes() {
    bv::release(body);
    bv::release(cap_top);
    bv::release(cap_bottom);
}

// Outside a drag the offset follows position, in 64 bits so that the product cannot overflow:
// track_top 50, track_length 400, position 3 and range 10 give 50 + 120 = 170. In a drag it
// follows the mouse pixel by pixel, held within the track.
int32_t BacklogScrollBar::offset() const {
    const int32_t r = std::max(1, range);
    if (!dragging()) return track_top + static_cast<int32_t>(int64_t(track_length) * std::max(0, position) / r);
    return std::clamp(drag_start + drag_delta, track_top, track_top + std::max(0, track_length));
}

void BacklogScrollBar::Set(int32_t new_position, int32_t new_range) {
    const int32_t r = std::max(1, new_range);
    const int32_t p = std::clamp(new_position, 0, r);
    // The pieces are rebuilt when the range changes or when none has been made so far. After a
    // failed load position is no longer negative, so the same range is not tried again on later
    // calls.
    if (r != range || (!body && !cap_top && !cap_bottom && position < 0)) {
        ReleasePlanes();
        position = -1;
        range = r;
        visible = false;
        if (D3DTexture* texture = bv::load_frame4()) {
            const auto w = static_cast<LONG>(texture->image_width), h = static_cast<LONG>(texture->image_height);
            const bv::geometry g = bv::measure();
            const LONG left = g.R - w / 2 + 2, right = left + w / 2;
            // Made at offset 0 and moved down by the thumb's offset.
            body = bv::quad_plane("scroll-bar thumb", texture, RECT{left, 0, right, h / 2}, RECT{w / 2, 1, w, h / 2},
                              0xFFFFFFFFu);
            cap_top = bv::quad_plane("scroll-bar thumb top", texture, RECT{left, -h / 4 + 1, right, 0},
                                 RECT{0, 0, w / 2, h / 4}, 0xFFFFFFFFu);
            cap_bottom = bv::quad_plane("scroll-bar thumb bottom", texture, RECT{left, h / 2, right, 3 * h / 4 - 1},
                                    RECT{0, h / 4 + 1, w / 2, h / 2}, 0xFFFFFFFFu);
            texture->Release();
            thumb_hit = RECT{g.R - w / 2, -h / 4, g.R, 3 * h / 4};
            track_hit = RECT{g.R - w / 2, g.T + h / 4, g.R, g.B - h / 4};
            track_top = g.T + h / 2;
            // Two arrows and the thumb's body, each h / 2 high, are taken from the area's height.
            // With T = 0, B = 600 and h = 64 the body's top travels from 32 to 536, where its
            // lower edge, 568, meets the down arrow.
            track_length = g.B - g.T - 3 * (h / 2);
            visible = body || cap_top || cap_bottom;
        }
    }
    if (p != position) {
        position = p;
        PlaceThumb();
    }
}

// Moves the pieces and the rectangle tested for hits by the same offset, so that what is seen and
// what can be grabbed stay together. During a drag offset() reads the drag fields, so those must
// be set before this call.
void BacklogScrollBar::PlaceThumb() {
    const int32_t d = offset();
    thumb_rect = RECT{thumb_hit.left, thumb_hit.top + d, thumb_hit.right, thumb_hit.bottom + d};
    for (D3DPlane* plane : {body, cap_top, cap_bottom}) {
        if (!plane) continue;
        plane->y = static_cast<float>(d);
        plane->flags |= D3DPlane::flag_position_dirty;
    }
}

// ---- the view ----

BacklogView::BacklogView() {
    up.is_up = true;
}

// The icons are owned outright and deleted, while the planes and the page texture are
// reference-counted and released. The menus in hidden_menus are not owned and not touched: showing
// them again is the work of CloseBacklog.
BacklogView::~BacklogView() {
    for (ISprite*& icon : icons) {
        delete icon;
        icon = nullptr;
    }
    bv::release(back_plane);
    bv::release(highlight_plane);
    bv::release(page_plane);
    bv::release(page_texture);
}

std::vector<int32_t> BacklogView::RowEntries() const { return std::vector<int32_t>(std::begin(rows), std::end(rows)); }

// ---- the log's backlog ----

bool MessageLog::IsBacklogActive() const { return backlog_open() && !bv::top_menus_open(); }

bool MessageLog::BacklogRowFilled(int32_t row) const {
    // A row keeps the position it was laid out with; once the log has
    // changed under it, a position past the end shows nothing.
    return backlog_open() && row >= 0 && row < 4 && backlog->rows[row] >= 0 &&
           backlog->rows[row] < bv::log_count(*this);
}

// A row counts as voiced when the general voice volume is above 0 and at least one of its named
// voices has a volume above 0. The row is checked first because its position is used as an index
// below.
bool MessageLog::BacklogRowHasVoice(int32_t row) const {
    if (!IsBacklogActive() || !BacklogRowFilled(row)) return false;
    if (ApplyVolumeLimitSE(static_cast<int32_t>(dunvel::settings::Settings().VoiceVolume)) <= 0) return false;
    for (const std::string& voice : entries[size_t(backlog->rows[row])].voices)
        if (!voice.empty() && StoryVoiceVolume(voice.c_str(), 0) > 0) return true;
    return false;
}

// Lays the entries from v.first onwards into the rows and returns the row for the cursor: 3, or -1
// when there is nothing to show. The backlog must exist. Clearing page_valid makes DrawBacklog
// paint the page again, so a change of first has to be followed by this call.
int32_t MessageLog::LayoutBacklog() {
    BacklogView& v = *backlog;
    v.page_valid = false;
    int32_t shown = 0;
    for (int32_t& row : v.rows) row = -1;
    for (int32_t r = 0; r < 4 && v.first + r < bv::log_count(*this); ++r) {
        v.rows[r] = v.first + r;
        ++shown;
    }
    if (shown == 0) return -1;
    for (int32_t r = 0; r < shown; ++r) {
        const D3DFont::SDesc& desc = entries[size_t(v.rows[r])].font;
        if (FindCachedFont(desc)) continue;
        if (D3DFont* made = CreateFontForDescription(desc)) CacheFont(made);
    }
    // With two entries {0, 1, -1, -1} becomes {-1, -1, 0, 1}. The last row is thus filled whenever
    // there is something to show, which is why 3 can be returned.
    if (shown < 4) {
        // The entries take the bottom rows.
        std::rotate(std::begin(v.rows), std::begin(v.rows) + shown, std::end(v.rows));
    }
    return 3;
}

// Call it after v.first has changed, since first decides which arrows show and where the thumb
// stands. Up to four entries fit without scrolling, so the controls are then left as they are; ten
// entries give the positions 0 to 6.
void MessageLog::UpdateBacklogScroll() {
    if (!backlog_open() || bv::log_count(*this) < 5) return;
    BacklogView& v = *backlog;
    const int32_t span = bv::log_count(*this) - 4;
    const int32_t p = std::clamp(v.first, 0, span);
    v.up.SetVisible(p > 0);
    v.down.SetVisible(p < span);
    v.bar.Set(p, span);
}

void MessageLog::OpenBacklog(bool at_top) {
    // An open backlog stays as it is. One still fading out is dropped and replaced, which is
    // possible because CloseBacklog has already given back the windows, the menus and the enter
    // cursor.
    if (backlog) {
        if (backlog->IsOpen()) return;
        backlog.reset();
    }
    auto& scene = story_services::scene();
    if (SystemFlagWord(MsgAutoMode) != 0 || SystemFlagWord(MsgSkipMode) != 0) {
        if (SystemFlagWord(MsgAutoMode) != 0) {
            StoreSystemFlagWord(MsgAutoMode, 0);
            StoryState& st = Story();
            st.click_wait = st.saved_click_wait;
            if (st.saved_auto_wait) st.page_wait = 0;
            st.saved_auto_wait = 0;
        }
        if (!dunvel::settings::Settings().MsgSkipLowCancel) ClearSkipRequest();
        scene.RefreshButtonEnables();
        scene.UpdateEnterCursorMode();
    }
    if (Links().active && Links().hovered >= 0) {
        scene.LeaveSpriteLink(Links().hovered);
        Links().hovered = -1;
    }

    // The cache is emptied before LayoutBacklog fills it with the fonts of the rows; the other way
    // round those would be lost.
    ClearFontCache();
    backlog = std::make_unique<BacklogView>();
    BacklogView& v = *backlog;
    bv::make_page(v);
    v.fade_timer = bv::fade_length();
    if (at_top) {
        v.first = 0;
        (void)LayoutBacklog();
        v.cursor = 0;
        // With one to three entries the top rows are empty, so a cursor set to 0 has to go down:
        // with two entries it ends on row 2.
        bv::skip_empty_rows(*this, v);
    } else {
        v.first = bv::last_first(*this);
        v.cursor = LayoutBacklog();
    }
    Story().wheel_lock_timer = bv::kFadeSeconds;

    // Deactivating a menu can make another one active, so the menus are hidden one after another
    // until none is left. The loop also ends when a menu stays active or after 64 rounds, so it
    // cannot hang.
    for (int guard = 0; FramedMenus().active && guard < 64; ++guard) {
        CMenu* menu = FramedMenus().active;
        menu->flags |= CMenu::flag_hidden;
        menu->Deactivate();
        v.hidden_menus.push_back(menu);
        if (FramedMenus().active == menu) break;
    }
    if (bv::log_count(*this) > 4) UpdateBacklogScroll();

    for (int window = 0; window < 2; ++window) {
        v.window_shown[window] = scene.WindowShown(window);
        if (v.window_shown[window]) scene.HideMessageWindows(window, false);
    }

    EnterCursorState& c = EnterCursor();
    v.enter_cursor_shown = c.sprite ? (c.sprite->play_flags & kSpriteVisible) != 0 : (c.flags & 2u) != 0;
    if (c.sprite) c.sprite->play_flags &= ~kSpriteVisible;
    c.flags &= ~2u;

    if (dunvel::settings::Settings().VoiceSkip && scene.AnyVoicePlaying()) scene.StopAllVoices();
}

// Gives back at once what OpenBacklog hid, but leaves the view in place with open false, so that
// DrawBacklog can fade it out and then destroy it. The pointer returned is good until then; null
// means that nothing was open.
BacklogView* MessageLog::CloseBacklog() {
    if (!backlog_open()) return nullptr;
    BacklogView& v = *backlog;
    v.open = false;
    auto& scene = story_services::scene();
    const bool keep_other = GetSystemFlagValue(MultiMsg);
    for (int window = 0; window < 2; ++window) {
        if (!v.window_shown[window]) continue;
        for (int other = 0; other < 2; ++other) {
            MessageWindow& w = MessageWindowRecord(other);
            if (w.state == 1) w.state = keep_other ? 2 : 0;
        }
        MessageWindowRecord(window).state = 2;
        scene.SetWindowFadeTimer(bv::fade_length());
    }

    EnterCursorState& c = EnterCursor();
    if (c.sprite) {
        if (v.enter_cursor_shown) c.sprite->play_flags |= kSpriteVisible;
        else c.sprite->play_flags &= ~kSpriteVisible;
    }
    if (v.enter_cursor_shown) c.flags |= 2u;
    else c.flags &= ~2u;

    Story().wheel_lock_timer = bv::kFadeSeconds;
    CMenu* last = nullptr;
    for (CMenu* menu : v.hidden_menus) {
        if (!bv::live_menu(menu)) continue;
        menu->flags &= ~CMenu::flag_hidden;
        last = menu;
    }
    if (last) CMenu::SetActive(last);
    v.hidden_menus.clear();
    v.fade_timer = bv::fade_length();
    ClearFontCache();

    // OpenBacklog cleared the hovered link, and a mouse at rest sends no message, so a move to its
    // present place is sent to have the link under it found again. y goes in the upper half; the
    // mask keeps a negative x from spilling into it.
    if (Links().active && Links().hovered < 0 && bv::kind_in_use()) {
        if (const HWND window = dunvel::startup::AppState().main_window) {
            const auto p = dunvel::input_services::shell().cursor_client_position();
            (void)SendMessageA(window, WM_MOUSEMOVE, GetMouseKeyFlags(),
                               static_cast<LPARAM>((static_cast<uint32_t>(p.y) << 16) |
                                                   (static_cast<uint32_t>(p.x) & 0xFFFF)));
        }
    }
    dunvel::input_services::devices().RefreshKeyState();
    return &v;
}

bool MessageLog::ScrollBacklogTo(int32_t index) {
    if (!backlog_open()) return false;
    // first is held between 0 and the last useful start. False means that the list already was
    // there, which the paging code takes as the sign to move the cursor instead.
    const int32_t n = std::clamp(index, 0, bv::last_first(*this));
    if (backlog->first == n) return false;
    backlog->first = n;
    UpdateBacklogScroll();
    (void)LayoutBacklog();
    return true;
}

// kind 0 moves the cursor and scrolls once it is in the top row, 1 scrolls the list by an entry, 2
// goes up a page and 3 goes to the oldest entry. While the backlog is closed the call can open it
// instead, kind 3 at the top; the result is false then too, so the caller must compare the state
// before and after.
bool MessageLog::ScrollBacklogUp(int32_t kind) {
    if (entries.empty()) return false;
    if (!backlog_open()) {
        auto& system = story_system::system();
        const CProcess* top = CProcess::GetTopProcess();
        if (Story().click_wait && story_services::scene().WindowShown(CurrentMessageWindow()) && top &&
            top->name == "Script" && !system.toplevel_menu_open() && !system.save_load_menu_open() &&
            !GetSystemFlagValue(DisableInput) && !GetSystemFlagValue(DisableLog))
            OpenBacklog(kind == 3);
        return false;
    }
    TrimFontCache();
    BacklogView& v = *backlog;
    if (kind == 3) {
        v.first = 0;
        v.highlight_dirty = true;
        UpdateBacklogScroll();
        (void)LayoutBacklog();
        v.cursor = 0;
        bv::skip_empty_rows(*this, v);
        bv::play("se004");
        return true;
    }
    // A page is three entries, so one stays in view: first 5 becomes 2. Once first is 0, the
    // cursor takes up to three steps instead.
    if (kind == 2 && ScrollBacklogTo(v.first - 3)) return true;
    const int repeats = kind == 2 ? 3 : 1;
    for (int i = 0; i < repeats; ++i) {
        if (v.first > 0 && kind == 1) {
            --v.first;
            UpdateBacklogScroll();
            (void)LayoutBacklog();
            return true;
        }
        if (v.cursor > 0) {
            --v.cursor;
            bv::skip_empty_rows(*this, v);
            v.highlight_dirty = true;
            UpdateBacklogScroll();
        } else {
            if (v.first <= 0) return false;
            --v.first;
            UpdateBacklogScroll();
            (void)LayoutBacklog();
            return true;
        }
    }
    bv::play("se004");
    return true;
}

// Takes the same kinds as ScrollBacklogUp, downwards. It differs at the end: a step that finds
// nothing further to scroll or select closes the backlog, and the result is then false.
bool MessageLog::ScrollBacklogDown(int32_t kind) {
    if (!backlog_open()) return false;
    TrimFontCache();
    BacklogView& v = *backlog;
    if (kind == 3) {
        const int32_t first = bv::last_first(*this);
        const int32_t before_first = v.first, before_cursor = v.cursor;
        v.first = first;
        v.cursor = LayoutBacklog();
        // With the newest entry already selected nothing changes here, and the request goes on as
        // a page down, which finds nothing to move and so closes the backlog.
        if (v.first != before_first || v.cursor != before_cursor) {
            v.highlight_dirty = true;
            UpdateBacklogScroll();
            (void)LayoutBacklog();
            bv::play("se004");
            return true;
        }
        kind = 2;
    }
    if (kind == 2 && ScrollBacklogTo(v.first + 3)) return true;
    int moved = 0;
    const int repeats = kind == 2 ? 3 : 1;
    bool at_end = false;
    for (int i = 0; i < repeats; ++i) {
        at_end = v.first >= bv::last_first(*this);
        if (!at_end && kind == 1) {
            ++v.first;
            UpdateBacklogScroll();
            (void)LayoutBacklog();
            return true;
        }
        if (v.cursor + 1 < 4 && BacklogRowFilled(v.cursor + 1)) {
            ++v.cursor;
            v.highlight_dirty = true;
            UpdateBacklogScroll();
            ++moved;
            if (i == repeats - 1) {
                bv::play("se004");
                return true;
            }
        } else {
            break;
        }
    }
    if (!at_end) {
        ++v.first;
        UpdateBacklogScroll();
        (void)LayoutBacklog();
        return true;
    }
    if (moved == 0) (void)CloseBacklog();
    return false;
}

void MessageLog::HandleBacklogInput(POINT mouse, double& elapsed, bool& handled) {
    if (backlog && backlog->fade_timer != 0.0) backlog->fade_timer = std::max(0.0, backlog->fade_timer - elapsed);
    const auto reset = [this] {
        backlog_repeat = KeyRepeatState{};
        backlog_mouse_key = 0;
    };
    const bv::geometry g = bv::measure();
    const bool menus = bv::top_menus_open();
    bool skip_keys = handled || menus;
    // With the backlog closed the keys are still followed while the script waits for a click,
    // since they can open it. Otherwise the repeat state is reset, so that a key held now does not
    // carry a running repeat over.
    if (!skip_keys && !backlog_open()) {
        skip_keys = !(Story().click_wait && story_services::scene().WindowShown(CurrentMessageWindow()) &&
                      !entries.empty() && !story_services::scene().ChoicePending());
    }
    if (skip_keys) reset();

    if (!skip_keys && backlog_open() && backlog->bar.visible) {
        BacklogScrollBar& bar = backlog->bar;
        if (!bar.dragging()) {
            if (bv::contains(bar.thumb_rect, mouse)) {
                if (bv::mouse_held()) {
                    bar.drag_start = bar.offset();
                    bar.grab_y = mouse.y;
                    bar.drag_delta = 0;
                    bar.PlaceThumb();
                    bv::set_cursor_kind(2);
                    reset();
                    skip_keys = true;
                } else if (bv::kind_in_use()) {
                    bv::set_cursor_kind(2);
                }
            }
        } else if (bv::mouse_held()) {
            const bool beside = mouse.x > bar.thumb_rect.left - bv::kDragReach && mouse.x < bar.thumb_rect.right + bv::kDragReach;
            // When the mouse is too far beside the thumb the delta is 0, so thumb and list go back
            // to where the drag began, and they follow the mouse again when it returns.
            bar.drag_delta = beside ? mouse.y - bar.grab_y : 0;
            bar.PlaceThumb();
            bv::set_cursor_kind(2);
            // The reverse of offset(): with track_top 50, track_length 400 and range 10, a thumb
            // at 170 gives 120 * 10 / 400 = 3. The half added below rounds to the nearest entry.
            const float along = static_cast<float>(bar.drag_delta + bar.drag_start - bar.track_top) *
                                static_cast<float>(bar.range) / static_cast<float>(std::max(1, bar.track_length));
            const auto wanted = static_cast<int32_t>(along + 0.5f);
            if (wanted != bar.position) (void)ScrollBacklogTo(wanted);
            reset();
            skip_keys = true;
        } else {
            // INT32_MAX ends the drag. Placing the thumb again moves it from the mouse's pixel to
            // the exact place of the entry shown.
            bar.drag_start = INT32_MAX;
            bar.PlaceThumb();
        }
    }

    if (!skip_keys) {
        uint16_t k = 0;
        bool list_step = false, wheel = false, click = false;
        if (backlog_open() && !menus) {
            BacklogView& v = *backlog;
            uint16_t over = 0;
            if (v.up.Hit(mouse)) over = bv::kUp;
            else if (v.down.Hit(mouse)) over = bv::kDown;
            else if (v.bar.visible && bv::contains(v.bar.track_hit, mouse)) {
                if (mouse.y < v.bar.thumb_rect.top) over = bv::kPageUp;
                else if (mouse.y >= v.bar.thumb_rect.bottom) over = bv::kPageDown;
            }
            // On the arrows a step moves the list, not the cursor. The pointer resting there is
            // enough, so an arrow key pressed meanwhile scrolls the list as well.
            if (over == bv::kUp || over == bv::kDown) list_step = true;
            if (over != 0 && bv::kind_in_use()) bv::set_cursor_kind(2);
            // A held button repeats only over the control it was pressed on. backlog_mouse_key
            // survives sliding off and is cleared on release, so coming back with the button still
            // down goes on repeating.
            if (over != 0 && bv::mouse_new()) {
                k = over;
                click = true;
            } else if (over != 0 && bv::mouse_held() && over == backlog_mouse_key) {
                k = over;
            } else {
                k = 0;
                if (!bv::mouse_held()) backlog_mouse_key = 0;
            }
            if (k != 0) backlog_mouse_key = k;
        }
        int32_t& A = ScriptWheelAccumulator();
        const int32_t N = bv::input().wheel_step, V = bv::input().wheel_reset;
        // Crossing the threshold gives a single step, however far the wheel was turned, because
        // the accumulator is then set to a fixed value, not reduced by a step.
        if (A < -N) {
            k = bv::kDown;
            list_step = wheel = true;
            A = V;
        }
        if (A > N) {
            k = bv::kUp;
            list_step = wheel = true;
            A = -V;
        }
        k = bv::keys_over(k, backlog_open() && !menus);

        const uint16_t fired = backlog_repeat.Update(elapsed, k);
        if (fired != 0) {
            // Taken before the call, because the scrolling methods return false both when they
            // open the backlog and when a step down closes it. Comparing the state afterwards
            // tells these from a click that did nothing.
            const bool was_active = IsBacklogActive();
            bool moved = false;
            switch (fired) {
                case bv::kClose: moved = CloseBacklog() != nullptr; break;
                case bv::kPageUp: moved = ScrollBacklogUp(2); break;
                case bv::kPageDown: moved = ScrollBacklogDown(2); break;
                case bv::kEnd: moved = ScrollBacklogDown(3); break;
                case bv::kHome: moved = ScrollBacklogUp(3); break;
                case bv::kUp: moved = ScrollBacklogUp(list_step ? 1 : 0); break;
                case bv::kDown: moved = ScrollBacklogDown(list_step ? 1 : 0); break;
                default: break;
            }
            const bool dead_click = click && !moved;
            if (was_active && !backlog_open()) {
                bv::play("se002");
                Story().wheel_cooldown_timer = 0.5;
                handled = true;
            } else if (was_active && dead_click) {
                bv::play("se001");
            } else if ((!was_active && backlog_open()) || dead_click) {
                bv::play("se001");
            }
            if (wheel) backlog_repeat = KeyRepeatState{1, 0.0, k};
        } else if (wheel) {
            backlog_repeat = KeyRepeatState{1, 0.0, k};
        }
    }

    if (backlog_open() && !menus && !handled) {
        BacklogView& v = *backlog;
        int32_t row = -1;
        if (mouse.x >= g.L && mouse.x < g.R - bv::kRowRightMargin && mouse.y >= g.T && mouse.y < g.B && g.rowH > 0) {
            row = (mouse.y - g.T) / g.rowH;
            // Pixels left under the fourth row by the division give row 4, which BacklogRowFilled
            // refuses: with a height of 602, rowH is 150 and 601 / 150 is 4.
            if (!BacklogRowFilled(row)) row = -1;
        }
        const bool row_click = row >= 0 && bv::mouse_new();
        const bool still = mouse.x == v.last_mouse.x && mouse.y == v.last_mouse.y;
        // Hovering follows movement, so a resting pointer does not pull the cursor back after a
        // key has moved it. The first position seen, with last_mouse still at INT32_MAX, is just
        // recorded.
        if (row_click || !still) {
            if (v.last_mouse.x != INT32_MAX && row >= 0 && row != v.cursor) {
                v.cursor = row;
                v.highlight_dirty = true;
                UpdateBacklogScroll();
                bv::play("se004");
            }
            v.last_mouse = mouse;
        }
        const bool replay_key = IsKeyNewlyPressed(VK_RETURN) || IsKeyNewlyPressed(0xC3) ||
                                IsKeyNewlyPressed(GetCustomKey(4)) || bv::pad_new(0) || bv::pad_new(3);
        if (!row_click && !replay_key) {
            if (row >= 0 && bv::kind_in_use() && BacklogRowHasVoice(row)) bv::set_cursor_kind(2);
        } else {
            if (ApplyVolumeLimitSE(static_cast<int32_t>(dunvel::settings::Settings().VoiceVolume)) > 0 &&
                BacklogRowFilled(v.cursor))
                // The row's voices, copied: a replay must not depend on the log staying put.
                bv::replay_voices(std::vector<std::string>(entries[size_t(v.rows[v.cursor])].voices));
            handled = true;
        }
    }

    // Nearly stops time for what uses elapsed after this while the backlog is up. The smallest
    // positive number is used, not 0, so that a test for elapsed > 0 still passes. The fade timer
    // and the key repeat have had the real value above.
    if (elapsed > 0.0 && IsBacklogActive()) elapsed = std::numeric_limits<double>::denorm_min();
}
