// The player's control step of the field test scene and its input helpers.
#include "script/debug/eff_test.h"

#include "app/frame/cursor.h"
#include "app/frame/frame_services.h"
#include "app/settings.h"
#include "battle/main/keycfg.h"
#include "device/dsound_device.h"
#include "device/input_devices.h"
#include "device/sound_levels.h"
#include "effect/effect_sound.h"
#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/input_services.h"
#include "engine/path.h"
#include "engine/script_services.h"
#include "engine/sound_volume.h"
#include "platform/win32.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace dunvel::field {

namespace {

constexpr BYTE kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kWalkThrough = 'C', kLoopKey = 'Z';
// A held key counts as twice the dead zone. The sum is later normalised, so its size affects the
// direction but not the walking speed.
constexpr int32_t kDeadZone = 500, kKeyStick = 1000;
constexpr int kModelKind = 3;

// Keys whose hold keeps the scene from being idle.
constexpr std::array<BYTE, 23> kIdleKeys = {VK_UP,      VK_DOWN,    VK_LEFT,    VK_RIGHT,   VK_RETURN, VK_ESCAPE,
                                            VK_BACK,    VK_SPACE,   VK_TAB,     kPageDown,  kPageUp,   kHome,
                                            kEnd,       VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5,
                                            VK_NUMPAD6, VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, 0xC3};

// Motion names by action index (1..10); null: none.
constexpr const char* kSpriteMotions[11] = {nullptr,      "ATTACK0_%d", "ATTACK10_%d", "CAST0_%d",
                                            "CAST1_%d",   "DAMAGE_%d",  "DEFENSE_%d",  "JUMP0_%d",
                                            "JUMP1_%d",   "FAINT_%d",   "BASIC_%d"};
// Indices 8 to 10 have no model motion. A model then falls back to the jump, walking or standing
// motion chosen in ControlPlayer.
constexpr const char* kModelMotions[11] = {nullptr,  "ATTACK01", "ATTACK02", "ATTACK03", "ATTACK04", "CAST",
                                           "DAMAGE", "DEATH",    nullptr,    nullptr,    nullptr};

const DIApplication& ctl_input() { return input_services::devices(); }
bool ctl_held(BYTE state) { return (state & 0x80) != 0; }
bool ctl_key(int vk) { return ctl_held(ctl_input().keys[vk]); }
// New means down at this poll and up at the one before, so a held key counts once.
bool ctl_key_new(int vk) { return ctl_key(vk) && !ctl_held(ctl_input().keys_previous[vk]); }
bool ctl_button(int b) { return ctl_held(ctl_input().mouse_buttons[b]); }
bool ctl_button_released(int b) { return !ctl_button(b) && ctl_held(ctl_input().mouse_buttons_previous[b]); }
bool ctl_button_new(int b) { return ctl_button(b) && !ctl_held(ctl_input().mouse_buttons_previous[b]); }

// Pads count only on the device layer's own manager, where one is open.
bool ctl_pad_present() {
    // With another input manager the cast gives null, and the scene behaves as if no pad were
    // connected.
    const auto* app = dynamic_cast<const DIApp*>(&ctl_input());
    return app && (app->pad_device || app->xinput_record);
}
size_t ctl_action_count() {
    const auto* app = dynamic_cast<const DIApp*>(&ctl_input());
    const size_t count = app ? app->pad_button_count : DIApplication::pad_button_count;
    // Bounded by the size of the button arrays, so the index test in ctl_action also keeps the
    // reads inside them.
    return std::min(count, DIApplication::pad_button_count);
}
bool ctl_action(size_t i) { return i < ctl_action_count() && ctl_held(ctl_input().pad_buttons[i]); }
bool ctl_action_new(size_t i) { return ctl_action(i) && !ctl_held(ctl_input().pad_buttons_previous[i]); }

POINT ctl_cursor_screen() {
    // If the cursor position can't be read, the point stays (0, 0).
    POINT p{0, 0};
    (void)GetCursorPos(&p);
    return p;
}

// The y turn that takes camera space into the world: the heading the view
// matrix carries.
D3DXVECTOR3 ctl_turn_into_world(D3DXVECTOR3 v) {
    const D3DXMATRIX& view = graphic_services::d3d().view;
    // _11 and _31 are the x and z of the camera's right axis in the world. If that axis points
    // along +z they are 0 and 1, the angle is -90 degrees, and a camera-space (1, 0, 0) turns into
    // (0, 0, 1).
    const float angle = -std::atan2(view._31, view._11);
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &turn);
    out.y = 0.0f;
    return out;
}

std::optional<D3DXVECTOR3> ctl_ground_direction(D3DXVECTOR3 v) {
    // A zero vector has no direction and is refused before normalising. Callers therefore get a
    // vector of length 1 on the ground or none at all.
    if (v.x == 0.0f && v.z == 0.0f) return std::nullopt;
    D3DXVec3Normalize(&v, &v);
    return ctl_turn_into_world(v);
}

bool ctl_is_sprite(const CObject& figure) { return figure.desc.kind == 2; }
const char* ctl_stand(const CObject& figure) { return ctl_is_sprite(figure) ? "STAND_%d" : "STAND"; }

// The typed keyword's sound: a file of the sound folder played once at the
// sound-effect volume.
void ctl_keyword_sound(const char* name) {
    // Shifts the level to DirectSound's scale, on which 0 is full volume and -10000 is silence: a
    // level of 10000 gives 0.
    const int32_t level = ApplyVolumeLimitSE(sound::levels().sound);
    (void)PlaySoundOnce(MakePathA(8, name), level - 10000, 128, 1.0f);
}

// The motion name with its "%d" read as the number 1.
std::string ctl_first_variant(const char* motion) {
    std::string out;
    for (const char* c = motion; *c; ++c) {
        // "ATTACK0_%d" becomes "ATTACK0_1". Looking one character ahead stays inside the string,
        // since after the last character comes the terminator.
        if (c[0] == '%' && c[1] == 'd') {
            out.push_back('1');
            ++c;
        } else {
            out.push_back(*c);
        }
    }
    return out;
}

}  // namespace

bool MouseIdle() {
    const DIApplication& in = ctl_input();
    if (in.wheel_delta != 0) return false;
    for (size_t b = 0; b < DIApplication::mouse_button_count; ++b)
        if (ctl_held(in.mouse_buttons[b])) return false;
    return true;
}

bool MouseMovedBothAxes() {
    const auto* app = dynamic_cast<const DIApp*>(&ctl_input());
    return app && app->mouse.x != 0 && app->mouse.y != 0;
}

std::optional<D3DXVECTOR3> CursorToWorldDirection(const D3DXVECTOR3& point) {
    POINT cursor = ctl_cursor_screen();
    const HWND window = core_services::shell().main_window();
    // Screen and client coordinates already agree when the client area starts at the screen's
    // origin, so the conversion is skipped.
    if (!frame_services::hooks().IsClientAtScreenOrigin()) (void)ScreenToClient(window, &cursor);
    RECT client{0, 0, 0, 0};
    (void)GetClientRect(window, &client);
    const int64_t clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    // A minimised window has no client area to scale the cursor by.
    if (clientWidth <= 0 || clientHeight <= 0) return std::nullopt;
    const auto& settings = settings::Settings();
    // Scales from the window's real size to the configured one: at x 400 in a client area 1600
    // wide, with a ScreenWidth of 800, cx is 200. The product is taken in 64 bits so that it can't
    // overflow.
    const int64_t cx = int64_t{cursor.x} * int64_t{settings.ScreenWidth} / clientWidth;
    const int64_t cy = int64_t{cursor.y} * int64_t{settings.ScreenHeight} / clientHeight;

    const D3DApplication& app = graphic_services::d3d();
    D3DVIEWPORT9 viewport{0, 0, static_cast<DWORD>(settings.ScreenWidth), static_cast<DWORD>(settings.ScreenHeight),
                          0.0f, 1.0f};
    if (app.device) (void)app.device->GetViewport(&viewport);
    D3DXVECTOR3 p;
    // The world matrix is null because the point is already in world coordinates.
    D3DXVec3Project(&p, &point, &viewport, &app.projection, &app.view, nullptr);
    // Screen y grows downwards, so the vertical difference is reversed. With the point at (400,
    // 300) and the cursor at (400, 200) the vector is (0, 0, 100), which leads away from the
    // camera.
    return ctl_ground_direction(
        D3DXVECTOR3(static_cast<float>(cx) - p.x, 0.0f, p.y - static_cast<float>(cy)));
}

std::optional<std::pair<int32_t, int32_t>> ReadMoveStick() {
    const DIApplication& in = ctl_input();
    int32_t x = in.pad.stick_x, y = in.pad.stick_y;
    // The stick is zeroed only if both axes are inside the zone. (600, 100) is kept whole, so a
    // slight slant still counts.
    if (std::abs(x) < kDeadZone && std::abs(y) < kDeadZone) x = y = 0;
    struct key_step_t {
        BYTE key;
        int32_t dx, dy;
    };
    // Positive y means down, towards the camera. Numpad 5 acts like numpad 2, and the corner keys
    // give diagonals.
    constexpr key_step_t steps[] = {
        {VK_DOWN, 0, 1},     {VK_UP, 0, -1},      {VK_RIGHT, 1, 0},    {VK_LEFT, -1, 0},   {VK_NUMPAD8, 0, -1},
        {VK_NUMPAD9, 1, -1}, {VK_NUMPAD6, 1, 0},  {VK_NUMPAD3, 1, 1},  {VK_NUMPAD2, 0, 1}, {VK_NUMPAD1, -1, 1},
        {VK_NUMPAD4, -1, 0}, {VK_NUMPAD7, -1, -1}, {VK_NUMPAD5, 0, 1}};
    for (const key_step_t& s : steps) {
        if (!ctl_key(s.key)) continue;
        // Keys add to the stick and to one another, so left and right together cancel out and may
        // leave no direction.
        x += s.dx * kKeyStick;
        y += s.dy * kKeyStick;
    }
    if (x == 0 && y == 0) return std::nullopt;
    return std::pair{x, y};
}

std::optional<D3DXVECTOR3> StickToWorldDirection(int32_t x, int32_t y) {
    if (x == 0 && y == 0) return std::nullopt;
    // Kept in float: near a straight-down pitch the product is far beyond an int.
    const float t = std::trunc(std::tan(FieldView().camera.pitch) * static_cast<float>(y));
    // The tangent stretches the vertical part to suit the camera's pitch. If it is 1, a stick of
    // (0, -1000) gives t = -1000 and z = 1000, away from the camera. At a level pitch t is 0, and
    // a purely vertical stick gives no direction.
    return ctl_ground_direction(D3DXVECTOR3(static_cast<float>(x), 0.0f, -t));
}

namespace {

// No key of the test's, no stick past its dead zone and no pad action held.
bool keys_and_pad_idle() {
    // Shift, Ctrl and the number row are not in this list, so holding them does not prolong the
    // wait for release.
    for (BYTE k : kIdleKeys)
        if (ctl_key(k)) return false;
    // Without a pad the stick values are not looked at.
    if (!ctl_pad_present()) return true;
    const DIApplication& in = ctl_input();
    if (std::abs(in.pad.stick_x) >= kDeadZone || std::abs(in.pad.stick_y) >= kDeadZone) return false;
    for (size_t i = 0; i < ctl_action_count(); ++i)
        if (ctl_action(i)) return false;
    return true;
}

// The height of a jump (state 1 low, 2 high) `time` seconds in: a quick rise,
// then a fall on a parabola; on the ground the jump ends (state 0).
double jump_height(int32_t& state, double time, double base) {
    const double height = state == 1 ? 9.0 : 12.0;
    // The rise starts at the base and reaches the full height at 0.5 s. After 0.125 s the root is
    // 0.5, so a low jump is 4.5 above its base.
    if (time < 0.5) return std::sqrt(2.0 * time) * height + base;
    // u is 0 at the peak, so the fall joins the rise without a step, and it is 1 at 1.0 s, back at
    // the base. The landing is tested against height 0, not the base: from a base above 0 the fall
    // lasts longer.
    const double u = 2.0 * (time - 0.5);
    const double y = (1.0 - u * u) * height + base;
    if (y > 0.0) return y;
    state = 0;
    return 0.0;
}

}  // namespace

// Settles what the player wants before moving the figure: the wait for release and the cancel can
// end the step early, then come direction, camera, motion keys, walking, jump and motion. The
// camera comes before walking because turning it cancels the walk. Update calls this only while
// the scene is on top.
void CEffTest::ControlPlayer(double step) {
    const ObjectHandle figure = player.lock();
    if (!figure) return;
    EffTestControlState& control = EffTestControl();

    // 1-3: cursor, idleness and the wait for release.
    const int32_t kind = cursor::CursorState().pending_kind;
    const bool mouseIdle = MouseIdle();
    int32_t shown = kind != 0 && mouseIdle ? 1 : kind;
    inputIdle = mouseIdle && keys_and_pad_idle();
    // Update sets this flag when the scene loses the top. Until mouse, listed keys and pad are at
    // rest, input still held from elsewhere is ignored.
    if (waitRelease) {
        if (!inputIdle) return;
        waitRelease = false;
    }
    const bool shift = ctl_key(VK_SHIFT) || ctl_key(VK_LSHIFT) || ctl_key(VK_RSHIFT);
    const bool ctrl = ctl_key(VK_CONTROL) || ctl_key(VK_LCONTROL) || ctl_key(VK_RCONTROL);

    // 5-6: the cancel gesture.
    const bool escapeOrAction = ctl_key_new(VK_ESCAPE) || ctl_action_new(1);
    // Escape and pad action 1 have no separate release, so they store the cursor here and pass the
    // distance test below in the same step.
    if (ctl_button_new(1) || escapeOrAction) {
        const POINT at = ctl_cursor_screen();
        cancelX = at.x;
        cancelY = at.y;
    }
    if (ctl_button_released(1) || escapeOrAction) {
        const POINT at = ctl_cursor_screen();
        // A right click cancels, a right drag does not. Pressed at (100, 100), a release at (102,
        // 99) counts and one at (103, 100) does not. A held left button also prevents it.
        if (!ctl_button(0) && std::abs(int64_t{at.x} - cancelX) <= 2 && std::abs(int64_t{at.y} - cancelY) <= 2) {
            if (CProcess* script = CProcess::FindProcess("Script")) (void)CProcess::BringToTop(script);
            script::SetScriptVar("Result", 1);
            (void)PlaySE("se001", 100, 0.0);
        }
        // Runs after a drag's release too: the figure stands, and the rest of the step is skipped.
        figure->SetMotion(ctl_stand(*figure), true, 0.0);
        return;
    }
    // Kind 2 survives while the mouse is in use; other nonzero kinds are shown as 1.
    if (kind != 0 && kind != 2) shown = 1;

    // 8: where to walk and where to face.
    D3DXVECTOR3 move(0.0f, 0.0f, 0.0f), facing(0.0f, 0.0f, 0.0f);
    if (!shift) {
        const bool left = ctl_button(0), right = ctl_button(1);
        // The latch holds until both buttons are up. Letting go of the right button first, with
        // the left still down, therefore does not send the figure walking at the end of a drag.
        if (right) rightDragLatch = true;
        else if (!left) rightDragLatch = false;
        const D3DXVECTOR3 at(figure->GetPosition()[0], figure->GetPosition()[1], figure->GetPosition()[2]);
        if (left) {
            if (!rightDragLatch)
                if (const auto d = CursorToWorldDirection(at)) move = facing = *d;
        } else {
            std::optional<D3DXVECTOR3> walk;
            // Stick and keys are read only while the left button is up, so the two ways of walking
            // never mix. With neither in use, a moving mouse turns the figure without walking it.
            if (const auto stick = ReadMoveStick()) walk = StickToWorldDirection(stick->first, stick->second);
            if (walk) {
                move = facing = *walk;
                shown = 0;
            } else if (shown != 0 && MouseMovedBothAxes()) {
                if (const auto d = CursorToWorldDirection(at)) facing = *d;
            }
        }
    }

    // 9: the camera.
    if (!ctrl) {
        // Both results are stored before they are tested, so the key orbit runs even when the
        // mouse has already turned the camera.
        const bool mouseTurned = MouseOrbit(orbit, step);
        const bool keysTurned = KeyOrbit(shift, shift, step);
        // Turning the camera stops the walk but leaves `facing`, so the figure can still turn on
        // the spot.
        if (mouseTurned || keysTurned) move = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        if (keysTurned) shown = 0;
    }

    // 10-11: the motion keys.
    if (shift) {
        bool any = false;
        for (int n = 1; n <= 10; ++n) {
            // For n = 10 the remainder is 0, which makes the 0 key the tenth motion. If several
            // are pressed at once, the highest n wins.
            if (!ctl_key_new('0' + n % 10)) continue;
            control.actionIndex = n;
            any = true;
        }
        // Z is read at the moment of choosing; letting go of it later does not end the loop.
        if (any) control.actionLoop = ctl_key(kLoopKey);
    }
    const bool moving = move.x != 0.0f || move.z != 0.0f;
    // Walking breaks off a looping motion, while one chosen without Z is still played below.
    if (moving && control.actionLoop) control.actionIndex = 0;

    // 12: walking and turning.
    if (actionTimer == 0.0) {
        if (moving) {
            // `move` had length 1 and now becomes this step's distance: at normal speed and 1/60 s
            // it is 24 / 60 = 0.4 units.
            move *= static_cast<float>(playerSpeed * kWalkSpeed * step);
            const float* p = figure->GetPosition();
            if (collision && !ctl_key(kWalkThrough)) {
                // Walking with C held moves the figure without its body. The body is brought back
                // to the figure before collision counts again, or the figure would jump to where
                // the body was left.
                if (bodyDirty) {
                    (void)PlaceBody(collision, &body, D3DXVECTOR3(p[0], p[1], p[2]));
                    bodyDirty = false;
                }
                MoveBodyStepped(collision, &body, move);
                const float at[3] = {body.position.x, body.position.y, body.position.z};
                figure->SetPositionV(at);
            } else {
                const float at[3] = {p[0] + move.x, p[1] + move.y, p[2] + move.z};
                figure->SetPositionV(at);
                if (collision) bodyDirty = true;
            }
        }
        if (facing.x != 0.0f || facing.z != 0.0f) {
            // With x first, a direction along +z gives heading 0 and one along +x gives a quarter
            // turn. Models get half a turn more than sprites for the same direction.
            float heading = std::atan2(facing.x, facing.z);
            if (figure->desc.kind == kModelKind) heading += std::numbers::pi_v<float>;
            figure->SetHeading(heading);
        }
    }

    // 13: the jump.
    if (jumpState != 0) {
        jumpTime += step;
        // Runs after walking, so a jump keeps the new x and z and replaces the height. On landing
        // the call sets jumpState to 0, and the motion choice below already sees the figure on the
        // ground.
        const double y = jump_height(jumpState, jumpTime, jumpBase);
        const float* p = figure->GetPosition();
        const float at[3] = {p[0], static_cast<float>(y), p[2]};
        figure->SetPositionV(at);
    }

    // 14: the motion.
    if (actionTimer == 0.0) {
        const bool sprite = ctl_is_sprite(*figure);
        const int index = control.actionIndex;
        // The range test comes before the table lookup. Index 0 gives no name, and the motion then
        // follows from jumping, walking or standing.
        const char* motion = index > 0 && index <= 10 ? (sprite ? kSpriteMotions : kModelMotions)[index] : nullptr;
        if (!motion) {
            if (jumpState != 0) motion = jumpTime < 0.5 ? "JUMP_b" : "JUMP_d";
            else if (moving) motion = sprite ? "RUN_%d" : "MOVE";
            else motion = ctl_stand(*figure);
        }
        const bool loop = index != 0 ? control.actionLoop : true;
        figure->SetMotion(motion, loop, 0.0);
        // A motion played once locks walking for its length, measured on the variant numbered 1
        // for sprites. Clearing the index keeps it from starting again when the timer reaches 0.
        if (index != 0 && !control.actionLoop) {
            actionTimer = figure->GetMotionLength(ctl_first_variant(motion).c_str());
            control.actionIndex = 0;
        }
    }

    // 15-17.
    moved = moving;
    // Applied once at the end, since several steps above may change the choice. The early returns
    // leave the cursor as it was.
    cursor::SetCursorKind(shown);
    if (data::input_state_t::typed_word_match("quibravo")) {
        // The sound differs between switching on and off, so the player can hear which state the
        // word led to.
        control.testMode = !control.testMode;
        ctl_keyword_sound(control.testMode ? "se001" : "se002");
    }
}

}  // namespace dunvel::field
