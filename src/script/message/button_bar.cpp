/*
 * Runs the bar of eight message buttons and loads the window frame sprite they are copied from.
 * LoadMessageFrame builds the sprites and measures them at their fully shown place; the rectangles
 * stay cached in g_bar, where hit tests, orientation, sliding and keyboard steps read them until
 * ReleaseButtonSprites or a new load of window 0 resets them. HandleButtonBarInput turns mouse,
 * key and pad input into button states and, on a release or confirm, into ButtonAction.
 * UpdateButtonBarVisibility slides the bar by moving sprites, not rectangles, and DrawButtonBar
 * uses the same visibility as alpha.
 */
#include "script/message/button_bar.h"

#include "app/frame/balloon.h"
#include "app/frame/cursor.h"
#include "app/frame/frame_services.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "device/sprite.h"
#include "engine/archive.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/string.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/message/message_services.h"
#include "script/message/message_window.h"
#include "script/host/script_process.h"
#include "script/message/select_menu.h"
#include "script/scene/story_services.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Indexed by the BUTTON_ constants, so the order must match them. Each name is the first half of
// an animation name built in SetButtonAnimation.
constexpr const char* kButtonNames[kButtonCount] = {"SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"};
// Indexed by button state: 0 idle, 1 hovered, 2 held by the mouse, 3 latched while skip or auto
// mode runs. States 2 and 3 look the same but must stay apart, because UpdateButtonHover leaves a
// button in state 2 alone.
constexpr const char* kStateNames[4] = {"ENABLE", "OVER", "DOWN", "DOWN"};
constexpr const char* kDefaultFrame = "message";
constexpr double kSlideSeconds = 0.2;

ButtonBarState g_bar;
BarCursor g_cursor;
CursorGlide g_glide;
int8_t g_message_file = 0;  // 0 not looked up, 1 found, -1 missing for the run

// The frame sprite and the fourth point a window owns.
struct FrameObject final : MessageWindowObject {
    // The window record holds this object through a smart pointer, so replacing or clearing
    // window_object also frees the sprite.
    ~FrameObject() override { delete sprite; }
    ISprite* sprite = nullptr;
    POINT fourth{0, 0};
};

// Null when the window has no object yet, or holds one of another type.
FrameObject* frame_object(int window) {
    return dynamic_cast<FrameObject*>(MessageWindowRecord(window).window_object.get());
}

// An existing FrameObject is returned as it is, with its old sprite still inside, so the caller
// has to delete that sprite before storing a new one. An object of another type is destroyed and
// replaced.
FrameObject& make_frame_object(int window) {
    MessageWindow& w = MessageWindowRecord(window);
    if (FrameObject* f = frame_object(window)) return *f;
    auto made = std::make_unique<FrameObject>();
    FrameObject& ref = *made;
    w.window_object = std::move(made);
    return ref;
}

const DIApplication& input() { return dunvel::input_services::devices(); }
// True just on the frame the key goes down: bit 0x80 set now and clear in the previous snapshot.
// The range test comes first because vk indexes the key arrays.
bool key_new(DWORD vk) { return vk < 256 && (input().keys[vk] & 0x80) && !(input().keys_previous[vk] & 0x80); }
bool mouse_held() { return (input().mouse_buttons[0] & 0x80) != 0; }
bool mouse_new() { return mouse_held() && !(input().mouse_buttons_previous[0] & 0x80); }
bool pad_new(unsigned b) { return input().IsPadTriggered(b); }

bool flag(int32_t id) { return SystemFlagWord(id) == 1; }
bool auto_mode() { return SystemFlagWord(MsgAutoMode) != 0; }

// An installed callback takes precedence; without one the answer comes from the cursor state.
// Mouse hover counts just while this is true, unless UpdateButtonHover is called with `forced`.
bool kind_in_use() {
    if (g_cursor.kind_in_use) return g_cursor.kind_in_use();
    return dunvel::cursor::CursorState().pending_kind != 0;
}
bool software_cursor() {
    if (g_cursor.software) return g_cursor.software();
    return dunvel::frame_services::hooks().software_cursor().texture != nullptr;
}
void set_cursor_kind(int kind) { dunvel::input_services::shell().SetCursorKind(kind); }

bool top_is_script() {
    const CProcess* top = CProcess::GetTopProcess();
    return top && top->name == "Script";
}

// The common condition for the button enables: the script process is on top and neither the
// top-level menu nor the save/load menu is open.
bool base_allowed() {
    auto& system = story_system::system();
    return top_is_script() && !system.toplevel_menu_open() && !system.save_load_menu_open();
}

bool backlog_open() { return story_services::scene().IsBacklogOpen(); }

bool log_allowed() {
    return base_allowed() && !flag(DisableInput) && !flag(DisableLog) && GetMessageLog().count() > 0;
}

void play(const char* name) { story_services::scene().PlayInterfaceSound(name); }

// Right and bottom edges are outside, so two rectangles that share an edge do not both claim a
// point on it.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
POINT centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

int32_t bottom_edge() { return GetMessageMeasures().area.bottom; }

// A left of INT_MAX means "not measured yet" for the button, bar and zone rectangles, and 0 means
// the same for the orientation. They are derived from one another, so they are reset together; a
// leftover zone or orientation would describe the old sprites.
void reset_measures() {
    for (MessageButton& b : g_bar.buttons) b.rect = RECT{INT_MAX, 0, 0, 0};
    g_bar.bar = RECT{INT_MAX, 0, 0, 0};
    g_bar.zone = RECT{INT_MAX, 0, 0, 0};
    g_bar.orientation = 0;
}

// Moves the real cursor to a client point; whether it is inside the client area.
bool move_real_cursor(POINT p) {
    auto& hooks = dunvel::frame_services::hooks();
    // The cursor is moved before the window is checked, so a false result means "not known to be
    // inside", not "not moved".
    hooks.SetCursorPos(hooks.client_to_screen({p.x, p.y}));
    RECT client{};
    const HWND window = dunvel::startup::AppState().main_window;
    if (!window || !GetClientRect(window, &client)) return false;
    return contains(client, p);
}

void glide_to(POINT p) {
    g_glide.target = p;
    g_glide.timers[0] = g_glide.timers[1] = -1.0;
}

// The button under the mouse for a press, enables ignored, without touching
// any state; BUTTON_NONE when the bar does not take the mouse now.
int32_t button_at(POINT mouse) {
    if (!MessageWindowAcceptsInput() || g_bar.visibility < 0.9) return BUTTON_NONE;
    int32_t found = BUTTON_NONE;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        // The cached rectangle is that of the fully shown bar, which is why the visibility test
        // above turns clicks away until the bar is nearly in place.
        RECT r{};
        if (GetButtonRect(i, &r, true) && contains(r, mouse)) found = i;
    }
    return found;
}

// The button a Left or Right step goes to from `from`, along the bar's axis;
// `wrapped` tells whether it came round from the far end.
int32_t step_along(int32_t from, bool right, bool& wrapped) {
    const bool vertical = GetButtonBarOrientation() < 0;
    auto axis = [&](const RECT& r) { return vertical ? centre(r).y : centre(r).x; };
    RECT current{};
    (void)GetButtonRect(from, &current, true);
    const int32_t here = axis(current);
    int32_t best = BUTTON_NONE, best_distance = INT_MAX;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        RECT r{};
        if (i == from || !GetButtonRect(i, &r, true)) continue;
        // Distance counts in the step's direction, so buttons behind have d <= 0 and drop out.
        // With centres at 100, 150 and 200, a Right step from 100 sees 50 and 100 and takes the
        // button at 150.
        const int32_t d = right ? axis(r) - here : here - axis(r);
        if (d > 0 && d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    wrapped = false;
    if (best != BUTTON_NONE) return best;
    // From the far end: the first button along the axis in the step's direction.
    int32_t edge = INT_MAX;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        RECT r{};
        if (!GetButtonRect(i, &r, true)) continue;
        // Negating the axis for Left makes the smallest v the far end: with centres 100, 150 and
        // 200, Right wraps to 100, and Left picks -200, the button at 200. `from` is not left out
        // here, so a lone button returns itself with `wrapped` set.
        const int32_t v = right ? axis(r) : -axis(r);
        if (v < edge) {
            edge = v;
            best = i;
        }
    }
    wrapped = best != BUTTON_NONE;
    return best;
}

// Silent for a disabled button, during skipping, and for AUTO while auto mode is on, where the
// latched button would otherwise sound on being hovered.
void play_over_sound(int32_t button) {
    if (g_bar.buttons[button].enabled && !IsSkipping() && !(auto_mode() && button == BUTTON_AUTO)) play("se004");
}

}  // namespace

ButtonBarState& ButtonBar() { return g_bar; }
BarCursor& ButtonBarCursor() { return g_cursor; }
CursorGlide& SoftwareCursorGlide() { return g_glide; }

ISprite* MessageFrameSprite(int window) {
    const FrameObject* f = frame_object(window);
    return f ? f->sprite : nullptr;
}

POINT MessageFourthPoint(int window) {
    const FrameObject* f = frame_object(window);
    return f ? f->fourth : POINT{0, 0};
}

namespace {

constexpr double kSkipHintSeconds = 4.0;

const char* skip_hint_text() {
    // Static, so the pointer handed out stays valid after the return and the text is converted
    // once.
    static const std::string text =
        dunvel::to_engine(u"Unread pages are not skipped./Hold Ctrl to pass them, or tick"
                          u"/「未読メッセージも早送りする」 on the メッセージ page/of the settings (F6, 環境設定).")
            .str();
    return text.c_str();
}

// Works with no balloon showing too, since deleting null does nothing. Clearing the pointer
// matters because UpdateButtonBarVisibility tests it every time it runs.
void hide_skip_hint() {
    delete g_bar.skip_hint;
    g_bar.skip_hint = nullptr;
    g_bar.skip_hint_left = 0.0;
}

// A SKIP the unread page refused says why, in a balloon over the button.
void show_skip_hint() {
    // The old balloon goes first, so a repeated refusal restarts the time with one balloon instead
    // of losing the pointer to the earlier one.
    hide_skip_hint();
    RECT r{};
    if (!GetButtonRect(BUTTON_SKIP, &r, true)) return;
    g_bar.skip_hint = CBalloon::Create((r.left + r.right) / 2, r.top, skip_hint_text(), 0);
    if (g_bar.skip_hint) g_bar.skip_hint_left = kSkipHintSeconds;
}

}  // namespace

// The rectangles were measured from these sprites, so they are forgotten along with them, and a
// press in progress is dropped. The frame sprites stay, as they belong to the window records.
void ReleaseButtonSprites() {
    hide_skip_hint();
    for (MessageButton& b : g_bar.buttons) {
        delete b.sprite;
        b.sprite = nullptr;
    }
    reset_measures();
    g_bar.pressed = BUTTON_NONE;
}

// With auto-hide the bar starts out of sight and slides in when the mouse enters its zone; without
// it the bar starts fully shown.
void ResetButtonBarVisibility() { g_bar.visibility = dunvel::settings::Settings().MsgBtnAutoHide ? 0.0 : 1.0; }

// Makes the next LoadMessageFrame without a frame name search for the default file again, even
// after an earlier search found nothing.
void ResetMessageFrameLookup() { g_message_file = 0; }

// Loads the current window's frame once and, for window 0, the buttons as well. False means there
// is no frame to show: no name, a name starting with '*', or a sprite that could not be created.
// The default layout may already have been applied by then.
bool LoadMessageFrame() {
    const int index = CurrentMessageWindow();
    if (MessageFrameSprite(index)) return true;
    // The buttons come from window 0's frame, so that one has to exist before window 1 loads. The
    // flag is switched to make the nested call work on window 0, then put back; `index` was read
    // beforehand and stays 1.
    if (index == 1 && !MessageFrameSprite(0)) {
        StoreSystemFlagWord(MsgUpper, 0);
        (void)LoadMessageFrame();
        StoreSystemFlagWord(MsgUpper, 1);
    }
    MessageWindow& w = MessageWindowRecord(index);
    // A nonzero text_top_y means the window already has a layout. It must be read before the
    // defaults are filled in, because the frame's points further down may replace defaults but not
    // a layout that was set earlier.
    const bool layout_set = w.text_top_y != 0;
    if (!layout_set) message_services::SetDefaultWindowLayout(index);
    if (index == 0) reset_measures();

    std::string name = w.frame_name;
    if (name.empty()) {
        // The archive is searched once and the answer kept, a miss included, so loading without a
        // frame name does not repeat the search.
        if (g_message_file == 0) {
            ArchiveFindDataA found{};
            int where = 0;
            g_message_file = FindFileA(MakePathA(5, kDefaultFrame), &found, &where) ? 1 : -1;
        }
        if (g_message_file > 0) name = kDefaultFrame;
    }
    if (name.empty() || name[0] == '*') return false;
    ISprite* sprite = ISprite::Create(name.c_str(), 1);
    if (!sprite) return false;

    const MessageMeasures m = GetMessageMeasures();
    const int32_t base_y = m.window_bottom(index);
    (void)sprite->SetAnimation("FRAME", ISprite::flag_playing);
    // Unscaled art is sampled point for point; at other scales linear filtering smooths it.
    sprite->filter = m.scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    sprite->scale_x = sprite->scale_y = static_cast<float>(m.scale);
    sprite->play_flags |= kSpriteVisible;
    sprite->x = static_cast<float>(m.area.left);
    sprite->y = static_cast<float>(base_y);
    FrameObject& frame = make_frame_object(index);
    delete frame.sprite;
    frame.sprite = sprite;

    if (index == 0) {
        for (int32_t i = 0; i < kButtonCount; ++i) {
            MessageButton& b = g_bar.buttons[i];
            delete b.sprite;
            b.sprite = new ISprite();
            b.sprite->CopyFrom(*sprite);
            // Set before SetButtonAnimation, which carries the current visible bit over into the
            // new animation.
            b.sprite->play_flags = kSpriteVisible;
            // Enabled and state live outside the sprite and survive a reload, so the new sprite
            // takes up the look the old one had.
            SetButtonAnimation(i);
            if (b.state == 1) play_over_sound(i);
            b.sprite->filter = sprite->filter;
            b.sprite->scale_x = sprite->scale_x;
            b.sprite->scale_y = sprite->scale_y;
            b.sprite->play_flags |= sprite->play_flags & kSpriteVisible;
            b.sprite->x = static_cast<float>(m.area.left);
            b.sprite->y = static_cast<float>(m.area.bottom);
        }
        (void)GetButtonBarRect(false);
        PlaceButtonBar();
    }

    if (!layout_set && sprite->data && sprite->current_frame >= 0 &&
        static_cast<size_t>(sprite->current_frame) < sprite->data->point_lists.size()) {
        const auto& points = sprite->data->point_lists[static_cast<size_t>(sprite->current_frame)];
        for (size_t i = 0; i < points.size() && i < 4; ++i) {
            // A point packs two signed 16-bit values, x low and y high, relative to the frame's
            // origin. The int16_t cast restores the sign: 0xFFF00020 gives x 32 and y -16, which
            // at scale 1.5 become 48 and -24.
            const auto x = static_cast<int32_t>(static_cast<int16_t>(points[i] & 0xFFFF) * m.scale);
            const auto y = static_cast<int32_t>(static_cast<int16_t>(points[i] >> 16) * m.scale);
            switch (i) {
                case 0:
                    w.cursor_x = m.area.left + x;
                    w.cursor_y = base_y + y;
                    break;
                case 1:
                    w.name_centre_x = x;
                    // The point marks the middle of a text cell, so half a cell is taken off to
                    // reach the top.
                    w.window_top_y = base_y + y - m.cell / 2;
                    break;
                case 2:
                    w.text_x = x;
                    w.text_top_y = base_y + y;
                    break;
                default:
                    frame.fourth = POINT{m.area.left + x, base_y + y};
                    break;
            }
        }
    }
    if (index == 0) {
        g_bar.threshold = w.text_top_y + m.line_height;
        // The height as far above the window's upper edge as the area's bottom is below it: with
        // an upper edge at 500 and a bottom at 720 this is 1000 - 720 = 280, which is 220 above
        // 500.
        g_bar.scene_command_value = 2 * std::min(w.window_top_y, w.text_top_y) - m.area.bottom;
    }
    return true;
}

// Joins button and state into an animation name such as "SKIP_OVER"; a disabled button gets
// "SKIP_DISABLE" whatever its state. It has to be called after a change of `enabled` or `state`,
// as nothing else brings the sprite into line.
void SetButtonAnimation(int32_t button) {
    if (button < 0 || button >= kButtonCount) return;
    MessageButton& b = g_bar.buttons[button];
    if (!b.sprite) return;
    char name[32];
    std::snprintf(name, sizeof name, "%s_%s", kButtonNames[button],
                  b.enabled ? kStateNames[std::clamp(b.state, 0, 3)] : "DISABLE");
    const DWORD shown = b.sprite->play_flags & kSpriteVisible;
    // Without its animation the button shows nothing and cannot be hit.
    if (!b.sprite->SetAnimation(name, ISprite::flag_playing | shown)) b.sprite->current_frame = -1;
}

// True when the state really changed. Setting the same state again does nothing, so callers can
// repeat it every frame without restarting the animation or the hover sound.
bool SetButtonState(int32_t button, int32_t state) {
    if (button < 0 || button >= kButtonCount || state < 0 || state > 3) return false;
    MessageButton& b = g_bar.buttons[button];
    if (b.state == state) return false;
    b.state = state;
    SetButtonAnimation(button);
    if (state == 1) play_over_sound(button);
    return true;
}

// Measures the button on first use and then answers from the cache, even after the sprite has been
// moved or given another animation. False, with an empty rectangle in `out`, when there is no
// sprite, no current frame or nothing measurable.
bool GetButtonRect(int32_t button, RECT* out, bool keep) {
    if (button < 0 || button >= kButtonCount) return false;
    MessageButton& b = g_bar.buttons[button];
    if (b.rect.left == INT_MAX && b.sprite && b.sprite->current_frame >= 0) {
        RECT r{};
        b.sprite->GetBoundingRect(&r);
        if (empty(r)) {
            // The bounds can be empty before the sprite has been drawn, so it is drawn once with
            // alpha 0, which shows nothing, and asked again. The colour is restored afterwards.
            const D3DCOLOR colour = b.sprite->colour;
            b.sprite->colour = colour & 0x00FFFFFFu;
            b.sprite->Draw(true);
            b.sprite->colour = colour;
            b.sprite->GetBoundingRect(&r);
        }
        if (!empty(r)) b.rect = r;
    }
    if (b.rect.left == INT_MAX) {
        (void)keep;
        if (out) *out = RECT{0, 0, 0, 0};
        return false;
    }
    if (out) *out = b.rect;
    return true;
}

// The union of the button rectangles, cached once at least one is known. If none is, `keep`
// decides: true returns zeros and leaves the cache open for a later try, false stores the zeros
// until the next reset.
RECT GetButtonBarRect(bool keep) {
    if (g_bar.bar.left != INT_MAX) return g_bar.bar;
    RECT u{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    bool any = false;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        RECT r{};
        if (!GetButtonRect(i, &r, keep)) continue;
        any = true;
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    if (any) g_bar.bar = u;
    else if (!keep) g_bar.bar = RECT{0, 0, 0, 0};
    return any || !keep ? g_bar.bar : RECT{0, 0, 0, 0};
}

// The sign gives the axis and the number the side: 1 top, 2 bottom, -2 left, -1 right, 0 not
// measurable yet. A bar 40 wide and 300 high at x 1200 on a 1280 screen has its middle at 1220,
// past 640, so it is -1.
int32_t GetButtonBarOrientation() {
    if (g_bar.orientation != 0) return g_bar.orientation;
    const RECT u = GetButtonBarRect(true);
    const int32_t w = u.right - u.left, h = u.bottom - u.top;
    if (w < 1 && h < 1) return 0;
    const MessageMeasures m = GetMessageMeasures();
    if (w < h) g_bar.orientation = u.left + w / 2 >= m.screen_width / 2 ? -1 : -2;
    else g_bar.orientation = u.top + h / 2 >= g_bar.threshold ? 2 : 1;
    return g_bar.orientation;
}

// Shifts the sprites towards the bar's own screen side by the hidden share of its size. A bottom
// bar 40 high at visibility 0.25 moves down by 30. Sprites share one origin, so a single offset
// serves the whole bar.
void PlaceButtonBar() {
    const MessageMeasures m = GetMessageMeasures();
    double x = m.area.left, y = m.area.bottom;
    const double v = g_bar.visibility;
    if (v < 1.0) {
        const RECT u = GetButtonBarRect(true);
        const double w = u.right - u.left, h = u.bottom - u.top, k = 1.0 - v;
        switch (GetButtonBarOrientation()) {
            case 1: y -= h * k; break;
            case 2: y += h * k; break;
            case -2: x -= w * k; break;
            case -1: x += w * k; break;
            default: break;
        }
    }
    for (MessageButton& b : g_bar.buttons) {
        if (!b.sprite) continue;
        b.sprite->x = static_cast<float>(x);
        b.sprite->y = static_cast<float>(y);
    }
}

bool ButtonEnabled(int32_t button) {
    auto& system = story_system::system();
    auto& scene = story_services::scene();
    const bool base = base_allowed();
    switch (button) {
        // SKIP and AUTO stay enabled while their mode runs, whatever else is open, so that the
        // mode can still be switched off.
        case BUTTON_SKIP:
            return SystemFlagWord(MsgSkipMode) != 0 || (base && !flag(DisableInput) && !flag(DisableSkip) &&
                                                         !backlog_open() && scene.AllMenusFinished());
        case BUTTON_AUTO:
            return auto_mode() || (base && !flag(DisableInput) && !backlog_open() && scene.AllMenusFinished());
        case BUTTON_LOG: return log_allowed();
        case BUTTON_MENU: return base && system.can_open_system_menu();
        case BUTTON_SAVE: return base && system.can_open_system_menu() && flag(SaveEnable);
        case BUTTON_QSAVE: return base && flag(SaveEnable);
        case BUTTON_LOAD: return base && system.can_open_system_menu() && flag(LoadEnable);
        case BUTTON_QLOAD: return base && flag(LoadEnable) && system.quick_save_slot_exists();
        default: return false;
    }
}

// At most one button changes per call; the loop returns after the first difference, and further
// ones wait for the next calls.
void RefreshButtonEnables() {
    for (int32_t i = 0; i < kButtonCount; ++i) {
        MessageButton& b = g_bar.buttons[i];
        const bool enabled = ButtonEnabled(i);
        if (enabled == b.enabled) continue;
        b.enabled = enabled;
        SetButtonAnimation(i);
        return;
    }
}

// Returns the button under the mouse and updates the states of the others on the way. `forced`
// hovers even when the cursor kind is not in use, and `ignore_enables` lets disabled buttons
// count, as keyboard steps need.
int32_t UpdateButtonHover(POINT mouse, bool forced, bool ignore_enables) {
    if (!MessageWindowAcceptsInput() || g_bar.visibility < 0.9) return BUTTON_NONE;
    const bool hovering = forced || kind_in_use();
    const bool skipping = IsSkipping(), autoing = auto_mode();
    int32_t result = BUTTON_NONE;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        MessageButton& b = g_bar.buttons[i];
        RECT r{};
        const bool under = hovering && (ignore_enables || b.enabled) && GetButtonRect(i, &r, true) && contains(r, mouse);
        if (under) result = i;
        // State 2 belongs to the press handling in HandleButtonBarInput; hover must not lift a
        // button that is still held.
        if (b.state == 2) continue;
        // A latched mode button keeps its DOWN without restarting it each frame.
        const bool latched = (i == BUTTON_SKIP && skipping) || (i == BUTTON_AUTO && autoing);
        (void)SetButtonState(i, latched ? 3 : under ? 1 : 0);
    }
    // Repeated after the loop because a button in state 2 was passed over there, and a running
    // mode has to win over the press.
    if (skipping) (void)SetButtonState(BUTTON_SKIP, 3);
    if (autoing) (void)SetButtonState(BUTTON_AUTO, 3);
    return result;
}

int32_t UpdateButtonHoverAtCursor() {
    const auto p = dunvel::input_services::shell().cursor_client_position();
    return UpdateButtonHover(POINT{p.x, p.y}, false, false);
}

// Carries out a button and plays its sound; true when it did something. Cases that cannot act
// leave the switch and end in the refusal sound. `open` matters to LOG and MENU: LOG closes the
// backlog when it is false.
bool ButtonAction(int32_t button, bool open) {
    auto& system = story_system::system();
    auto& scene = story_services::scene();
    switch (button) {
        case BUTTON_SKIP: {
            // Read before the update, so that switching skip off is not mistaken for a refusal:
            // both leave the flag at 0 afterwards, but just the refusal started from 0.
            const bool was_requested = SystemFlagWord(MsgSkipMode) != 0;
            UpdateSkipState();
            (void)UpdateButtonHoverAtCursor();
            // Refused for the unread page alone: the bar's own sound, and a
            // balloon that says why.
            const bool refused = !was_requested && SystemFlagWord(MsgSkipMode) == 0 &&
                                 !dunvel::settings::Settings().MsgSkipUnseen && MessageText().page_unread != 0 &&
                                 scene.AllMenusFinished();
            if (refused)
                show_skip_hint();
            else
                hide_skip_hint();
            play("se001");
            return true;
        }
        case BUTTON_AUTO:
            ToggleAutoMode();
            (void)UpdateButtonHoverAtCursor();
            play("se001");
            return true;
        case BUTTON_LOG:
            if (open && !backlog_open() && log_allowed()) {
                scene.OpenBacklog();
                play("se001");
                return true;
            }
            // Closing does not ask log_allowed, so an open backlog can be closed even if logging
            // has been disabled meanwhile.
            if (!open && backlog_open()) {
                scene.CloseBacklog();
                play("se002");
                return true;
            }
            break;
        case BUTTON_MENU:
            if (open && system.toggle_system_menu()) {
                play("se001");
                glide_to(POINT{-1, -1});
                return true;
            }
            break;
        case BUTTON_SAVE:
            play("se001");
            system.open_save_menu();
            return true;
        case BUTTON_LOAD:
            play("se001");
            system.open_load_menu();
            return true;
        case BUTTON_QSAVE:
            system.run_save_load_command(40400, -1, -1);
            return true;
        case BUTTON_QLOAD:
            system.run_save_load_command(40200, 1, -1);
            return true;
        default: break;
    }
    play("se003");
    return false;
}

// Returns before ButtonAction when the log is not allowed, so a refused toggle makes no sound.
bool ToggleBacklog() {
    if (!log_allowed()) return false;
    return ButtonAction(BUTTON_LOG, !backlog_open());
}

// Finds a resting point just off the button under the mouse, on the side facing the screen's
// middle, keeping the other coordinate. For a bottom bar at scale 1.5 and a button top of 660 that
// is y = 660 - 36 = 624. Off the buttons it returns false and leaves `out` alone.
bool ButtonCursorPoint(POINT mouse, POINT* out) {
    for (int32_t i = 0; i < kButtonCount; ++i) {
        RECT r{};
        if (!GetButtonRect(i, &r, true) || !contains(r, mouse)) continue;
        const MessageMeasures m = GetMessageMeasures();
        const auto a = static_cast<int32_t>(m.scale * 24);
        POINT p = mouse;
        switch (GetButtonBarOrientation()) {
            case 1: p.y = r.bottom + a; break;
            case 2: p.y = r.top - a; break;
            case -2: p.x = r.right + a; break;
            case -1: p.x = r.left - a; break;
            default:
                // With no known orientation the point goes below the button, unless the button
                // ends within 32 scaled pixels of the screen's bottom.
                p.y = static_cast<double>(r.bottom) > m.screen_height - m.scale * 32 ? r.top - a : r.bottom + a;
                break;
        }
        if (out) *out = p;
        return true;
    }
    return false;
}

// A software cursor glides there, while the real one jumps. `in_client` is written just for the
// jump, so callers must give it a value first.
bool MoveCursorOffButtonBar(POINT mouse, bool& in_client) {
    if (story_system::system().toplevel_menu_open() || !MessageWindowAcceptsInput() || ChoicePending()) return false;
    POINT p{};
    if (!ButtonCursorPoint(mouse, &p)) return false;
    if (software_cursor()) {
        glide_to(p);
        set_cursor_kind(2);
    } else {
        in_client = move_real_cursor(p);
        set_cursor_kind(1);
    }
    return true;
}

void UpdateButtonBarVisibility(POINT mouse, double elapsed) {
    // Stands before the early returns below, so the balloon also times out when auto-hide is off
    // or the window takes no input.
    if (g_bar.skip_hint) {
        g_bar.skip_hint_left -= elapsed;
        // It speaks of the page: gone with it, and under the backlog that
        // covers it.
        if (g_bar.skip_hint_left <= 0.0 || Story().click_wait == 0 || backlog_open()) hide_skip_hint();
    }
    if (!dunvel::settings::Settings().MsgBtnAutoHide) {
        if (g_bar.visibility < 1.0) {
            g_bar.visibility = 1.0;
            PlaceButtonBar();
        }
        return;
    }
    if (!MessageWindowAcceptsInput()) return;
    // The zone is worked out once, from the fully shown rectangles, so it stays put while the bar
    // slides. Until the orientation is known it stays unset and counts as outside.
    if (g_bar.zone.left == INT_MAX) {
        const int32_t o = GetButtonBarOrientation();
        if (o != 0) {
            const MessageMeasures m = GetMessageMeasures();
            const auto a = static_cast<int32_t>(m.scale * 32), b = static_cast<int32_t>(m.scale * 16);
            const RECT u = GetButtonBarRect(true);
            const int32_t sw = m.screen_width, sh = m.screen_height;
            switch (o) {
                case 1: g_bar.zone = RECT{-b, (u.top >= a ? u.top : 0) - b, sw + b, u.bottom + b}; break;
                // Spans the screen's width with a margin, and reaches the bottom edge when the bar
                // ends close to it. At scale 1 on a 720 high screen, a bar from 680 to 700 leaves
                // a gap of 20, under 32, so the zone runs from 664 to 736. The other cases mirror
                // this.
                case 2: g_bar.zone = RECT{-b, u.top - b, sw + b, (sh - u.bottom < a ? sh : u.bottom) + b}; break;
                case -2: g_bar.zone = RECT{(u.left >= a ? u.left : 0) - b, -b, u.right + b, sh + b}; break;
                default: g_bar.zone = RECT{u.left - b, -b, (sw - u.right < a ? sw : u.right) + b, sh + b}; break;
            }
        }
    }
    const bool inside = g_bar.zone.left != INT_MAX && contains(g_bar.zone, mouse);
    const double before = g_bar.visibility;
    // A full slide takes kSlideSeconds: 0.05 seconds moves the visibility by 0.25. The clamps
    // below keep it between 0 and 1.
    const double rate = elapsed / kSlideSeconds;
    g_bar.visibility = inside ? std::min(1.0, before + rate) : std::max(0.0, before - rate);
    if (g_bar.visibility != before) PlaceButtonBar();
}

// Handles keys and pad first, then the mouse. `handled` comes in true when something else took the
// input and is set when the bar takes it. The keyboard part needs a page waiting for a click, with
// no skip, auto mode or pending choice.
void HandleButtonBarInput(POINT mouse, double elapsed, bool& handled, bool& in_client) {
    if (!handled && !story_system::system().toplevel_menu_open() && Story().click_wait && !auto_mode() &&
        !IsSkipping() && MessageWindowAcceptsInput() && !ChoicePending()) {
        const bool shown = g_bar.visibility >= 0.9;
        // The stick counts as a direction from nine tenths of its range, 900 for an axis_max of
        // 1000. The minimum of 1 keeps a centred stick from firing when the range is 0.
        const LONG t = std::max<LONG>(1, input().axis_max * 9 / 10);
        uint16_t k = 0;
        // Later tests overwrite earlier ones, so cancel beats confirm and the pad beats the keys.
        // Left and Right work on a hidden bar, since they bring the cursor to it; confirm and
        // cancel need it shown.
        if (LeftHeld()) k = VK_LEFT;
        if (RightHeld()) k = VK_RIGHT;
        if (shown && (key_new(VK_RETURN) || key_new(0xC3) || key_new(GetCustomKey(4)))) k = VK_RETURN;
        if (shown && (key_new(VK_ESCAPE) || key_new(VK_BACK) || key_new(GetCustomKey(5)))) k = VK_ESCAPE;
        if (input().pad.stick_x <= -t) k = VK_LEFT;
        if (input().pad.stick_x >= t) k = VK_RIGHT;
        if (shown && (pad_new(0) || pad_new(3))) k = VK_RETURN;
        if (shown && (pad_new(1) || pad_new(2))) k = VK_ESCAPE;
        const uint16_t fired = g_bar.repeat.Update(elapsed, k);
        if (fired != 0) {
            // Disabled buttons count here, so steps can pass over them and start from them. The
            // second hover call further down applies the real enables again.
            const int32_t current = UpdateButtonHover(mouse, true, true);
            POINT target = mouse;
            bool wrapped = false;
            const MessageMeasures m = GetMessageMeasures();
            auto beside_bar = [&] {
                POINT p{};
                if (ButtonCursorPoint(mouse, &p)) return p;
                return POINT{mouse.x, bottom_edge() - static_cast<int32_t>(m.scale * 24)};
            };
            // With the cursor off the buttons, the first Left or Right goes to the nearest button
            // centre, whichever direction was given. Squared distances suffice for the comparison.
            if (current == BUTTON_NONE) {
                if (fired == VK_LEFT || fired == VK_RIGHT) {
                    int32_t chosen = BUTTON_NONE;
                    double best = INFINITY;
                    for (int32_t i = 0; i < kButtonCount; ++i) {
                        RECT r{};
                        if (!GetButtonRect(i, &r, true)) continue;
                        const POINT c = centre(r);
                        const double dx = c.x - mouse.x, dy = c.y - mouse.y;
                        if (dx * dx + dy * dy < best) {
                            best = dx * dx + dy * dy;
                            chosen = i;
                        }
                    }
                    RECT r{};
                    if (chosen != BUTTON_NONE && GetButtonRect(chosen, &r, true)) target = centre(r);
                }
            } else if (fired == VK_RETURN) {
                if (kind_in_use()) {
                    if (g_bar.buttons[current].enabled) {
                        if (ButtonAction(current, true)) handled = true;
                        // After a confirm the cursor leaves the button for a point beside the bar,
                        // even when the action was refused.
                        target = beside_bar();
                    } else {
                        play("se003");
                        handled = true;
                    }
                }
            } else if (fired == VK_ESCAPE) {
                target = beside_bar();
                play("se002");
            } else {
                const int32_t next = step_along(current, fired == VK_RIGHT, wrapped);
                RECT r{};
                if (next != BUTTON_NONE && GetButtonRect(next, &r, true)) target = centre(r);
            }
            if (target.x != mouse.x || target.y != mouse.y) {
                // A wrap jumps with the real cursor, as a glide would cross the whole bar to the
                // far end.
                if (wrapped || !software_cursor()) {
                    in_client = move_real_cursor(target);
                    set_cursor_kind(1);
                } else {
                    glide_to(target);
                    set_cursor_kind(2);
                }
                handled = true;
            }
        }
    }

    // Runs even when the input is already handled, so the button states keep following the mouse.
    const int32_t hover = UpdateButtonHover(mouse, false, false);
    if (handled) return;
    const bool in_use = kind_in_use();
    if (hover == BUTTON_NONE) {
        if (g_bar.pressed == BUTTON_NONE) {
            // A click on a button that is not hoverable, such as a disabled one, is refused with a
            // sound and taken, so it does not pass through the bar.
            if (mouse_new() && button_at(mouse) != BUTTON_NONE) {
                play("se003");
                handled = true;
            }
            return;
        }
        (void)SetButtonState(g_bar.pressed, 0);
        if (in_use) set_cursor_kind(1);
        // Dragged off the bar, the press stays pending and keeps the mouse for itself. Releasing
        // there forgets it without an action.
        if (mouse_held()) handled = true;
        else g_bar.pressed = BUTTON_NONE;
        return;
    }
    if (mouse_new()) {
        if (g_bar.pressed != BUTTON_NONE) (void)SetButtonState(g_bar.pressed, 0);
        (void)SetButtonState(hover, 2);
        if (in_use) set_cursor_kind(2);
        g_bar.pressed = hover;
        in_client = false;
    } else if (!mouse_held() && g_bar.pressed != BUTTON_NONE) {
        const int32_t pressed = g_bar.pressed;
        (void)SetButtonState(pressed, 0);
        if (in_use) set_cursor_kind(1);
        // The button acts on release, and just when the mouse is still on the one that was
        // pressed; released over a neighbour, it does nothing.
        if (hover == pressed) (void)ButtonAction(pressed, true);
        g_bar.pressed = BUTTON_NONE;
        handled = true;
    } else if (mouse_held() && g_bar.pressed != BUTTON_NONE) {
        (void)SetButtonState(g_bar.pressed, 2);
    } else if (in_use) {
        set_cursor_kind(2);
    }
}

// Fades with the slide: visibility 0.5 at full fade gives alpha 127. Drawing runs from the last
// button to the first, so the first ends up on top where they overlap.
void DrawButtonBar(float fade) {
    const auto alpha = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(g_bar.visibility * fade * 255.0), 0, 255));
    for (int32_t i = kButtonCount; i-- > 0;) {
        ISprite* s = g_bar.buttons[i].sprite;
        if (!s || !(s->play_flags & kSpriteVisible)) continue;
        s->colour = (alpha << 24) | 0x00FFFFFFu;
        s->Draw(true);
    }
}

// Covers the frames of both windows, not just the current one, and the buttons whether or not they
// are visible.
void MarkMessageSpritesDrawn() {
    for (int window = 0; window < 2; ++window)
        if (ISprite* s = MessageFrameSprite(window)) s->drawn = 1;
    for (MessageButton& b : g_bar.buttons)
        if (b.sprite) b.sprite->drawn = 1;
}

void DrawMessageFrame(int32_t alpha) {
    ISprite* s = MessageFrameSprite(CurrentMessageWindow());
    if (!s || !(s->play_flags & kSpriteVisible)) return;
    // Clamped before the shift, so an alpha of 300 becomes 255 and cannot spill out of its byte.
    s->colour = (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | 0x00FFFFFFu;
    s->Draw(true);
}
