/*
 * Keeps the two message windows, builds their textures and planes, and draws them. Showing or
 * hiding changes the windows' states and sets one fade timer they share; the plane callbacks turn
 * that timer into colour, alpha and offset. Text goes through a render target per window, which
 * BeginMessageTextTarget creates and selects, and the areas reported to AddMessageTextInk later
 * limit what is drawn to the screen. Many of the functions act on the window the MsgUpper flag
 * selects, so DrawMessageWindows switches that flag while it prepares the windows and then puts it
 * back.
 */
#include "script/message/message_window.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/font_desc.h"
#include "engine/path.h"
#include "script/message/button_bar.h"
#include "script/message/char_queue.h"
#include "script/message/message_services.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

MessageTextState g_text;

constexpr float kFadeSeconds = 0.2f;

// Device objects die with the device manager: a reference outliving it is
// dropped without a release.
template <class T> void release(T*& object) {
    // The pointer is looked up in the type's list of live objects first, so one whose object has
    // already gone is only cleared. It is null afterwards in either case, which makes a second
    // call do nothing.
    if (object && D3DApp::instance()) {
        const auto& list = T::List();
        if (std::find(list.begin(), list.end(), object) != list.end()) object->Release();
    }
    object = nullptr;
}

bool keep_other() { return SystemFlagWord(MultiMsg) != 0; }

int32_t user_value(void* user) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(user)); }
void* as_user(int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

// A height of 0 or less keeps the height of the default description.
D3DFont::SDesc message_desc(int32_t height) {
    D3DFont::SDesc desc = DefaultMessageFontDesc();
    if (height > 0) desc.logfont.lfHeight = height;
    return desc;
}

void set_fade_after_change(bool immediate_planes) {
    g_text.fade_timer = dunvel::settings::Settings().AdvEffectEnable ? kFadeSeconds : 0.0f;
    if (immediate_planes) UpdateMessageWindowPlanes();
}

void set_states_for_show() {
    // State 1 marks a window that was on screen when the windows were hidden. With MultiMsg set it
    // comes back together with the current one; otherwise it drops to 0.
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        if (w.state == 1) w.state = keep_other() ? 2 : 0;
    }
    MessageWindowRecord(CurrentMessageWindow()).state = 2;
}

// The three text planes of a window made from its texture; false when one
// cannot be made.
bool make_text_planes(MessageWindow& w, int index, const MessageMeasures& m, int32_t h) {
    // The texture holds two bands of this height, one above the other: the upper feeds the shadow
    // and the mask, the lower the words. With a screen height of 720 and h = 558 the bands are
    // rows 0 to 162 and 162 to 324.
    const LONG half = m.screen_height - h;
    const RECT upper{0, 0, m.screen_width, half};
    const RECT lower{0, half, m.screen_width, 2 * half};
    const char* base = index == 0 ? "MSG" : "UpperMSG";
    struct spec {
        D3DPlane** plane;
        const RECT* rect;
        int32_t user;
        const char* suffix;
        float x, y;
        D3DBLEND source, dest;
    };
    w.text_upper = upper;
    w.text_lower = lower;
    const float left = static_cast<float>(m.area.left);
    // Shadow and mask darken the screen by their texel's brightness, and the words are then added
    // on top. Black texels change nothing under either blend, so black is the texture's empty
    // colour, and the words must be drawn last or the mask would wipe them out.
    const spec specs[3] = {
        {&w.shadow_plane, &upper, 0, " SHADOW", left + 2, float(h + 2), D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
        {&w.mask_plane, &upper, 1, " MASK", left, float(h), D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
        {&w.word_plane, &lower, 2, " WORD", left, float(h), D3DBLEND_ONE, D3DBLEND_ONE},
    };
    for (const spec& s : specs) {
        D3DPlane* plane = nullptr;
        if (FAILED(D3DPlane::CreateFromTextureRect(w.text_texture, s.rect, &plane)) || !plane) {
            if (plane) plane->Release();
            return false;
        }
        *s.plane = plane;
        plane->update = &MessageTextPlaneCallback;
        plane->user = as_user(s.user);
        plane->x = s.x;
        plane->y = s.y;
        plane->flags |= D3DPlane::flag_position_dirty;
        const std::string name = std::string(base) + s.suffix;
        (void)plane->SetName(name.c_str());
        // The plane already belongs to the window here, so a failure leaves it in place and the
        // caller releases all three together.
        if (FAILED(plane->Update(0.0))) return false;
        plane->source_blend = s.source;
        plane->dest_blend = s.dest;
    }
    return true;
}

// The result lies above v, not at it, until the top bit caps it: 1280 gives 2048, and so does
// 1024.
uint32_t round_up_pow2(uint32_t v) {
    uint32_t p = 1;
    while (p <= v && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

MessageWindow::MessageWindow() : font_desc(DefaultMessageFontDesc()) {}

MessageWindow::~MessageWindow() { ReleaseResources(); }

void MessageWindow::ReleaseResources() {
    text_object.reset();
    second_text_object.reset();
    ruby_text_object.reset();
    window_object.reset();
    release(frame_plane);
    release(face_plane);
    release(text_texture);
    // The ink rectangles describe the texture just released. They must not be applied to a later
    // one, which may even get the same address.
    text_ink_known = false;
    text_ink_texture = nullptr;
    release(shadow_plane);
    release(mask_plane);
    release(word_plane);
}

void MessageWindow::Reset() {
    ReleaseResources();
    frame_name.clear();
    back_image_name.clear();
    // A text top y of 0 is what lets the next frame load set the layout again.
    frame_x = face_y = cursor_x = cursor_y = name_centre_x = window_top_y = text_x = text_top_y = 0;
    // Both coordinates negative mean that no position is set, and the back picture then goes to
    // the window's bottom left.
    position_x = position_y = -1;
    name_shift = 0;
    face_on_right = 0;
    font_desc = message_desc(GetMessageMeasures().cell);
    text_colour = 0xFFFFFFFF;
    byte_flag = 1;
    state = 0;
    lines.clear();
    line_count = -1;
    speaker_name.clear();
}

// Any index but 1 gives window 0. The records are static, so references to them, and the pointer a
// face plane keeps as its user value, stay valid until the program ends.
MessageWindow& MessageWindowRecord(int window) {
    static MessageWindow windows[2];
    return windows[window == 1 ? 1 : 0];
}

int CurrentMessageWindow() { return SystemFlagWord(MsgUpper) != 0 ? 1 : 0; }

MessageTextState& MessageText() { return g_text; }

void ResetMessageTextState() { g_text = MessageTextState{}; }

int32_t MessageMeasures::window_bottom(int window) const {
    if (window == 0) return area.bottom;
    // The terms cancel against the default layout, which puts the upper window's top exactly three
    // cells below the area's top. With a cell of 27 and a line height of 39 the bottom is at 156 +
    // 19 + 81 - 13 = 243, and the top at 81.
    return area.top + 4 * line_height + line_height / 2 + 3 * cell - cell / 2;
}

MessageMeasures GetMessageMeasures() {
    const auto& app = dunvel::startup::AppState();
    MessageMeasures m;
    m.scale = app.content_scale > 0.0 ? app.content_scale : 1.0;
    m.area = app.content_rect;
    // An empty or reversed content rectangle would make the sizes below zero or negative, so a
    // 1280 by 720 area stands in.
    if (m.area.right <= m.area.left || m.area.bottom <= m.area.top) m.area = RECT{0, 0, 1280, 720};
    // Each size is truncated before the next one is derived from it. At scale 1 with no font size
    // set: base 25, cell 27, ruby 12, line height 39.
    m.base = app.message_font_size > 0 ? app.message_font_size : static_cast<int32_t>(25 * m.scale);
    m.cell = static_cast<int32_t>(1.1 * m.base);
    m.ruby = 4 * m.cell / 9;
    m.line_height = static_cast<int32_t>(1.45 * m.cell);
    // Left plus right is the full width when the margins on both sides are equal: 160 and 1120
    // give 1280. A back buffer size that is not 0 takes its place below.
    m.screen_width = m.area.right + m.area.left;
    m.screen_height = m.area.bottom + m.area.top;
    if (const D3DApp* a = D3DApp::instance(); a && a->device) {
        if (a->present_parameters.BackBufferWidth) m.screen_width = static_cast<int32_t>(a->present_parameters.BackBufferWidth);
        if (a->present_parameters.BackBufferHeight)
            m.screen_height = static_cast<int32_t>(a->present_parameters.BackBufferHeight);
    }
    return m;
}

// ---- window state ----

void HideMessageWindows(bool immediate) {
    MessageWindow& cur = MessageWindowRecord(CurrentMessageWindow());
    if (keep_other()) {
        // Read before the loop changes any state. If the current window is shown, shown windows
        // become 1 and the others 0, which forgets older marks. A repeated hide finds the current
        // window no longer shown and leaves the marks of the first hide as they are.
        const bool current_shown = cur.state == 2;
        for (int i = 0; i < 2; ++i) {
            MessageWindow& w = MessageWindowRecord(i);
            if (w.state == 2) w.state = 1;
            else if (current_shown) w.state = 0;
        }
    } else {
        MessageWindowRecord(0).state = 0;
        MessageWindowRecord(1).state = 0;
    }
    if (!immediate && dunvel::settings::Settings().AdvEffectEnable) {
        g_text.fade_timer = kFadeSeconds;
    } else {
        // With effects off the timer still goes to 0, but the planes wait for their next update
        // unless the caller asked for an immediate change.
        g_text.fade_timer = 0.0f;
        if (immediate) UpdateMessageWindowPlanes();
    }
}

void ShowMessageWindow() {
    set_states_for_show();
    set_fade_after_change(false);
}

// Skips the fade whatever the settings say and brings the planes to their final look at once.
void ShowMessageWindowNow() {
    set_states_for_show();
    g_text.fade_timer = 0.0f;
    UpdateMessageWindowPlanes();
}

// Tells how far the current window is from fully shown: 0 is shown, 1 is hidden. The same timer
// serves both directions. At 0.05 seconds left q is 0.25, so a window being shown has alpha 255 -
// 63 = 192, and one being hidden has ramp 0.75 and alpha 255 - 191 = 64.
float MessageFadeRamp() {
    const float q = g_text.fade_timer / kFadeSeconds;
    return MessageWindowRecord(CurrentMessageWindow()).state == 2 ? q : 1.0f - q;
}

int32_t MessageFadeAlpha() { return 255 - static_cast<int32_t>(MessageFadeRamp() * 255.0f); }

D3DCOLOR MessageWindowColour() {
    const uint32_t wnd = dunvel::settings::Settings().WndColor;
    const uint32_t a = static_cast<uint32_t>(std::clamp(MessageFadeAlpha(), 0, 255));
    // Only the alpha is scaled by the fade: a configured alpha of 128 at a fade alpha of 192
    // becomes 96. The colour bits pass unchanged.
    return (((wnd >> 24) * a / 255u) << 24) + (wnd & 0xFFFFFFu);
}

// Both frames get the colour computed from the current window's fade, whichever window they belong
// to.
void UpdateMessageWindowAlpha() {
    const D3DCOLOR c = MessageWindowColour();
    for (int i = 0; i < 2; ++i) {
        if (D3DPlane* p = MessageWindowRecord(i).frame_plane) {
            p->colour = c;
            p->flags |= D3DPlane::flag_colour_dirty;
        }
    }
}

void UpdateMessageWindowPlanes() {
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        // A time step of 0 refreshes the planes for the present fade timer. The face planes are
        // not among them.
        for (D3DPlane* p : {w.frame_plane, w.shadow_plane, w.mask_plane, w.word_plane})
            if (p) (void)p->Update(0.0);
    }
}

int MessageTextPlaneCallback(D3DPlane* plane, double, void* user) {
    if (!plane) return 1;
    // The user value is a small number stored in the pointer, not an address: 0 to 2 are the
    // shadow, mask and word planes, 3 rebuilds the backdrop, and 5 recolours a back picture.
    const int32_t value = user_value(user);
    switch (value) {
        case 0:
        case 1:
        case 2: {
            const auto a = static_cast<uint32_t>(std::clamp(MessageFadeAlpha(), 0, 255));
            const float r = MessageFadeRamp();
            // The text planes' blend factors ignore source alpha, so the fade has to dim the
            // colour instead: alpha 192 gives the grey 0xFFC0C0C0.
            plane->colour = 0xFF000000u + a * 0x010101u;
            // The shadow's offset has the opposite sign to the other two, so the layers drift up
            // to 8 units apart as the window fades and meet again when it is fully shown.
            plane->pivot_x = plane->pivot_y = value == 0 ? -4.0f * r : 4.0f * r;
            plane->flags |= D3DPlane::flag_colour_dirty | D3DPlane::flag_position_dirty;
            break;
        }
        case 3: BuildMessageBackdrop(MessageWindowColour(), 3); break;
        case 5:
            plane->colour = MessageWindowColour();
            plane->flags |= D3DPlane::flag_colour_dirty;
            break;
        default: break;
    }
    return 1;
}

int MessageFacePlaneCallback(D3DPlane* plane, double, void* record) {
    if (!plane || !record) return 1;
    const auto& w = *static_cast<const MessageWindow*>(record);
    const MessageMeasures m = GetMessageMeasures();
    const float r = MessageFadeRamp();
    // The face slides out sideways by up to its own scaled width: a surface 300 wide at scale 1
    // with ramp 0.25 stands 75 pixels outside its resting place, to the right or the left
    // depending on its side.
    const float e = static_cast<float>(plane->surface_width) * r * static_cast<float>(m.scale);
    const auto a = static_cast<uint32_t>(std::clamp(MessageFadeAlpha(), 0, 255));
    plane->colour = (plane->colour & 0x00FFFFFFu) | (a << 24);
    plane->flags |= D3DPlane::flag_alpha_dirty | D3DPlane::flag_position_dirty;
    plane->x = w.face_on_right ? static_cast<float>(m.area.right) + e : static_cast<float>(m.area.left) - e;
    plane->y = static_cast<float>(w.face_y);
    plane->z = 0.0f;
    return 1;
}

void SetMessageFace(const char* name) {
    const int index = CurrentMessageWindow();
    MessageWindow& w = MessageWindowRecord(index);
    // The old face goes before the name is looked at. A null or empty name, one starting with '*',
    // or a picture that fails to load therefore leaves the window without a face.
    release(w.face_plane);
    if (!name || !*name || *name == '*') return;
    auto* plane = new D3DPlane();
    const bool right = SystemFlagWord(FaceRight) != 0;
    const std::string face = std::string("face\\") + name;
    const char* path = MakePathA(17, face.c_str());
    if (FAILED(plane->LoadTexture(path, right ? D3DPlane::flag_mirror_u : 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) ||
        !plane->texture) {
        plane->Release();
        return;
    }
    w.face_plane = plane;
    const MessageMeasures m = GetMessageMeasures();
    plane->scale_x = plane->scale_y = static_cast<float>(m.scale);
    plane->filter = m.scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    w.face_on_right = right ? 1 : 0;
    const auto width = static_cast<float>(plane->surface_width);
    const auto height = static_cast<float>(plane->surface_height);
    // The pivot is the picture's bottom corner on its own side, so x and y below name the point
    // where that corner touches the area's edge and the window's bottom.
    plane->pivot_x = right ? width : 0.0f;
    plane->pivot_y = height;
    plane->x = static_cast<float>(right ? m.area.right : m.area.left);
    plane->y = static_cast<float>(m.window_bottom(index));
    plane->flags |= D3DPlane::flag_position_dirty;
    plane->update = &MessageFacePlaneCallback;
    // The face callback casts this back to a MessageWindow, unlike the text callback, which
    // expects a number.
    plane->user = &w;
    // While the backlog is open the log's entry under construction keeps the face it has.
    if (!message_services::neighbours().BacklogOpen()) message_services::neighbours().LogFace(name);
}

void BuildMessageBackdrop(D3DCOLOR colour, int kind) {
    if (kind != 3) return;
    (void)message_services::neighbours().LoadMessageFrame();
    // Measured only after the frame load above, which fills in a missing layout; the top y values
    // would otherwise still be 0.
    const int index = CurrentMessageWindow();
    MessageWindow& w = MessageWindowRecord(index);
    if (!w.frame_plane) return;
    const MessageMeasures m = GetMessageMeasures();
    const auto L = static_cast<float>(m.area.left), R = static_cast<float>(m.area.right);
    const auto h = static_cast<float>(std::min(w.window_top_y, w.text_top_y));
    const auto B = static_cast<float>(m.window_bottom(index));
    const D3DCOLOR k = colour & 0x00FFFFFFu;
    // Six vertices make two bands in one strip. The first fades from alpha 0 to the full colour
    // over about 32 pixels above h, the second is solid down to the window's bottom: with h = 558
    // and a bottom of 720, the fade starts at 526.
    const TVertex v[6] = {
        {L, h - 32.0f, 0, 1, k, 0, 0},
        {R - 0.5f, h - 32.5f, 0, 1, k, 0, 0},
        {L - 0.5f, h - 0.5f, 0, 1, colour, 0, 0},
        {R - 0.5f, h - 0.5f, 0, 1, colour, 0, 0},
        {L - 0.5f, B - 0.5f, 0, 1, colour, 0, 0},
        {R, B, 0, 1, colour, 0, 0},
    };
    (void)w.frame_plane->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, v, 6, 0, D3DPOOL_SYSTEMMEM);
}

bool BeginMessageTextTarget() {
    (void)message_services::neighbours().LoadMessageFrame();
    const int index = CurrentMessageWindow();
    MessageWindow& w = MessageWindowRecord(index);
    D3DApp* app = D3DApp::instance();
    if (!app || !app->device) return false;
    const MessageMeasures m = GetMessageMeasures();
    const int32_t h = std::min(w.window_top_y, w.text_top_y);
    if (!w.text_texture) {
        auto width = static_cast<uint32_t>(std::max<LONG>(1, m.area.right - m.area.left));
        // Twice the height from h to the screen's bottom, for the mask band and the word band. The
        // lower limit of 1 keeps the size valid when h lies at or below the bottom.
        auto height = static_cast<uint32_t>(std::max<int32_t>(1, (m.screen_height - h) * 2));
        D3DCAPS9 caps = app->caps;
        (void)app->device->GetDeviceCaps(&caps);
        if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
            width = round_up_pow2(width);
            height = round_up_pow2(height);
        }
        // Applied after the rounding, so the larger side decides and both limits hold.
        if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) width = height = std::max(width, height);
        D3DTexture* texture = nullptr;
        if (FAILED(D3DTexture::CreateEmpty(width, height, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT,
                                           &texture)) ||
            !texture) {
            texture = nullptr;
            // The second attempt names no format, for devices that refuse the 16-bit render
            // target.
            if (FAILED(D3DTexture::CreateEmpty(width, height, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN,
                                               D3DPOOL_DEFAULT, &texture)))
                texture = nullptr;
        }
        bool ok = texture != nullptr;
        if (ok) {
            // Stored before the texture is known to be usable, because the clear and the plane
            // creation both read it from the window.
            w.text_texture = texture;
            ClearMessageText(w);
            // A new render target has undefined contents. Known ink means that the black fill
            // succeeded; without it the planes would show whatever the memory held.
            ok = w.text_ink_known && SUCCEEDED(texture->SetName(index == 0 ? "MSG" : "UpperMSG")) &&
                 make_text_planes(w, index, m, h);
        }
        // Everything built so far is dropped together, so the next call finds no texture and
        // starts again from the beginning.
        if (!ok) {
            release(w.shadow_plane);
            release(w.mask_plane);
            release(w.word_plane);
            release(w.text_texture);
            return false;
        }
    }
    // On success the window's texture is still the render target on return, with the states below
    // set for the drawing that follows.
    if (FAILED(D3D_SetRenderTarget(w.text_texture))) return false;
    IDirect3DDevice9* d = app->device;
    (void)d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    (void)d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    (void)d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    (void)d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    (void)d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    (void)d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    (void)d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    (void)d->SetRenderState(D3DRS_ZENABLE, FALSE);
    return true;
}

void ClearMessageText(MessageWindow& w) {
    // Cleared first, so a failed fill leaves the ink unknown and the planes are drawn whole.
    w.text_ink_known = false;
    if (!w.text_texture) return;
    if (FAILED(w.text_texture->ColorFill(nullptr, 0xFF000000u))) return;
    w.text_ink[0] = w.text_ink[1] = RECT{};
    w.text_ink_known = true;
    // Keeps the device texture the ink belongs to; a different one in the same wrapper later makes
    // the ink count as unknown.
    w.text_ink_texture = w.text_texture->texture;
}

// Rectangles are in texels of the window's texture. Drawing that is not reported here may be cut
// off on screen, since known ink limits what the planes draw.
void AddMessageTextInk(MessageWindow& w, const RECT& reached, bool words) {
    WidenToHold(w.text_ink[words ? 1 : 0], reached);
}

void ToggleAutoMode() {
    auto& scene = story_services::scene();
    const bool was_on = SystemFlagWord(MsgAutoMode) != 0;
    // Auto mode can be switched off at any time, but on only when all menus have finished.
    const bool now_on = scene.AllMenusFinished() && !was_on;
    StoreSystemFlagWord(MsgAutoMode, now_on ? 1 : 0);
    if (was_on && !now_on) {
        // Leaving auto mode puts back the saved click wait, and drops the page wait if the saved
        // auto wait was set.
        Story().click_wait = Story().saved_click_wait;
        if (Story().saved_auto_wait) Story().page_wait = 0;
    }
    ClearSkipRequest();
    if (now_on && scene.IsBacklogOpen()) scene.CloseBacklog();
    scene.RefreshButtonEnables();
    scene.UpdateEnterCursorMode();
}

// ---- drawing ----

namespace {

// The same ramp as MessageFadeRamp, but for the given window instead of the current one, so one
// can fade in while the other fades out.
float window_fade(const MessageWindow& w) {
    const float f = g_text.fade_timer / kFadeSeconds;
    return w.state == 2 ? f : 1.0f - f;
}

// Back pictures that could not be loaded. The windows ask for their picture
// at every frame; a missing one is looked up (and logged) once, until the
// windows are reset.
std::vector<std::string>& missing_back_pictures() {
    static std::vector<std::string> names;
    return names;
}

void prepare_back_picture(int index, const MessageMeasures& m) {
    MessageWindow& w = MessageWindowRecord(index);
    const std::string name = w.back_image_name.empty() ? std::string("MsgBack.png") : w.back_image_name;
    if (name == "*") {
        release(w.frame_plane);
        return;
    }
    // The plane is made even when no picture will be loaded, because BuildMessageBackdrop needs
    // one to hold its vertices.
    if (!w.frame_plane) w.frame_plane = new D3DPlane();
    // The frame load comes first in the condition so that the layout is set even when the texture
    // is already there. It works on the current window, so index must be the current one here.
    if (!message_services::neighbours().LoadMessageFrame() || w.frame_plane->texture) return;
    std::vector<std::string>& missing = missing_back_pictures();
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return;
    // Nothing draws into the back picture: the load after a window reset
    // takes back the texture the reset let go.
    if (FAILED(w.frame_plane->LoadTexture(MakePathA(5, name.c_str()), D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN,
                                          D3DPOOL_MANAGED)) ||
        !w.frame_plane->texture) {
        missing.push_back(name);
        return;
    }
    D3DPlane& p = *w.frame_plane;
    const uint32_t wnd = dunvel::settings::Settings().WndColor;
    const auto a = static_cast<uint32_t>(255 - static_cast<int32_t>(window_fade(w) * 255.0f));
    p.colour = (((wnd >> 24) * a / 255u) << 24) | (wnd & 0xFFFFFFu);
    if (w.position_x < 0 && w.position_y < 0) {
        p.x = static_cast<float>(m.area.left);
        // The picture's bottom edge meets the window's bottom: a height of 180 at scale 1.5 with a
        // bottom of 720 gives y = 450.
        p.y = static_cast<float>(m.window_bottom(index)) - static_cast<float>(p.surface_height) * float(m.scale);
    } else {
        p.x = static_cast<float>(w.position_x);
        p.y = static_cast<float>(w.position_y);
    }
    p.scale_x = p.scale_y = static_cast<float>(m.scale);
    p.update = &MessageTextPlaneCallback;
    p.user = as_user(5);
    if (m.scale != 1.0) p.filter = D3DTEXF_LINEAR;
    p.flags |= D3DPlane::flag_colour_dirty | D3DPlane::flag_position_dirty;
}

// Where a text plane may change the screen: the parts of its texels of the
// window's text texture that can differ from the black fill (a texel of
// black leaves the screen as it is under the planes' blends), one for the
// masks' draws and one for the words', widened for the filter's reach and
// the fade's fractional shift, as at most two screen rectangles that do not
// overlap. The whole plane (none) while the texture's contents are not
// known, when ink comes near an edge of the texture that the sampler wraps
// round, or for a turned plane.
struct plane_parts {
    int count = 0;
    RECT part[2]{};
};
std::optional<plane_parts> text_plane_parts(IDirect3DDevice9* d, const MessageWindow& w, D3DPlane& p,
                                            const RECT& source) {
    const D3DTexture* t = w.text_texture;
    if (!d || !t || !w.text_ink_known || t->texture != w.text_ink_texture || p.angle != 0.0f) return std::nullopt;
    if (p.vertex_count != 4 || source.right <= source.left || source.bottom <= source.top) return std::nullopt;
    DWORD address_u = D3DTADDRESS_WRAP, address_v = D3DTADDRESS_WRAP;
    if (FAILED(d->GetSamplerState(0, D3DSAMP_ADDRESSU, &address_u)) ||
        FAILED(d->GetSamplerState(0, D3DSAMP_ADDRESSV, &address_v)))
        return std::nullopt;
    // Bounds are read below, so pending changes have to be worked into them first.
    if (p.flags & (D3DPlane::flag_position_dirty | D3DPlane::flag_colour_dirty | D3DPlane::flag_alpha_dirty))
        if (FAILED(p.Transform(false))) return std::nullopt;
    // The quad spans the source rectangle from bounds' corner to corner.
    const double sx = (double(p.bounds[2]) - p.bounds[0]) / double(source.right - source.left);
    // Screen pixels per texel. The negated comparisons that follow also turn away a result that is
    // not a number.
    const double sy = (double(p.bounds[3]) - p.bounds[1]) / double(source.bottom - source.top);
    if (!(sx > 0.0) || !(sy > 0.0)) return std::nullopt;
    // Keeps the value within what a LONG can hold before the conversion.
    const auto edge = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
    constexpr LONG reach = 2;
    plane_parts out;
    for (const RECT& ink : w.text_ink) {
        if (ink.left >= ink.right || ink.top >= ink.bottom) continue;
        const RECT near{ink.left - reach, ink.top - reach, ink.right + reach, ink.bottom + reach};
        if (address_u != D3DTADDRESS_CLAMP && (near.left <= 0 || near.right >= LONG(t->texture_width)))
            return std::nullopt;
        if (address_v != D3DTADDRESS_CLAMP && (near.top <= 0 || near.bottom >= LONG(t->texture_height)))
            return std::nullopt;
        // Cutting to the plane's own band drops ink that lies wholly in the other one, so the list
        // may well end up empty.
        const RECT cut{std::max(near.left, source.left), std::max(near.top, source.top),
                       std::min(near.right, source.right), std::min(near.bottom, source.bottom)};
        if (cut.left >= cut.right || cut.top >= cut.bottom) continue;
        // Rounded outwards. Ink from 12 to 48 is widened to 10 to 50, and at one pixel per texel
        // with both origins at 0 it covers pixels 9 to 52.
        out.part[out.count++] = RECT{edge(std::floor(p.bounds[0] + (cut.left - source.left) * sx - 1.0)),
                                     edge(std::floor(p.bounds[1] + (cut.top - source.top) * sy - 1.0)),
                                     edge(std::ceil(p.bounds[0] + (cut.right - source.left) * sx + 2.0)),
                                     edge(std::ceil(p.bounds[1] + (cut.bottom - source.top) * sy + 2.0))};
    }
    if (out.count == 2) {
        RECT& a = out.part[0];
        const RECT& b = out.part[1];
        // Overlapping parts would blend their common pixels twice: one
        // rectangle around both instead.
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
            a = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
            out.count = 1;
        }
    }
    return out;
}

// Draws a text plane within each of its parts (scissor), and within the
// scissor rectangle already set; with no part, once with nothing to show so
// that the draw's states are set all the same.
void draw_plane_parts(IDirect3DDevice9* d, D3DPlane& p, const std::optional<plane_parts>& parts) {
    DWORD on = FALSE;
    RECT before{};
    // If the scissor state cannot be read it could not be put back either, so the plane is drawn
    // whole and the state is left alone.
    if (!parts || !d || FAILED(d->GetRenderState(D3DRS_SCISSORTESTENABLE, &on)) ||
        FAILED(d->GetScissorRect(&before))) {
        (void)p.Draw(true);
        return;
    }
    (void)d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    for (int i = 0; i < std::max(parts->count, 1); ++i) {
        RECT shown = parts->count ? parts->part[i] : RECT{};
        // The earlier rectangle counts only if its test was on; otherwise it is kept just to be
        // restored.
        if (on) {
            shown.left = std::max(shown.left, before.left);
            shown.top = std::max(shown.top, before.top);
            shown.right = std::min(shown.right, before.right);
            shown.bottom = std::min(shown.bottom, before.bottom);
        }
        // A part outside the earlier rectangle comes out reversed; an empty rectangle shows
        // nothing and still lets the draw run.
        if (shown.right <= shown.left || shown.bottom <= shown.top) shown = RECT{};
        (void)d->SetScissorRect(&shown);
        (void)p.Draw(true);
    }
    (void)d->SetScissorRect(&before);
    (void)d->SetRenderState(D3DRS_SCISSORTESTENABLE, on);
}

void draw_text_planes(MessageWindow& w, bool dim, const MessageMeasures& m) {
    // The fade shifts the planes by fractions of a pixel, which needs linear filtering; at rest,
    // point filtering keeps the glyphs sharp.
    const D3DTEXTUREFILTERTYPE filter = g_text.fade_timer == 0.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    for (D3DPlane* p : {w.shadow_plane, w.mask_plane, w.word_plane})
        if (p) p->filter = filter;
    IDirect3DDevice9* d = D3DApp::current_device();
    // The other window's words at half brightness for this drawing only: set
    // after any update, which writes the fade's colour.
    auto draw = [&](D3DPlane* p) {
        const RECT& source = p == w.word_plane ? w.text_lower : w.text_upper;
        if (!(dim && p == w.word_plane)) {
            draw_plane_parts(d, *p, text_plane_parts(d, w, *p, source));
            return;
        }
        const D3DCOLOR c = p->colour;
        // The shift halves the three channels at once, and the mask removes the bit that slides
        // into the channel below: 0xFFC0C0C0 becomes 0xFF606060.
        p->colour = (c & 0xFF000000u) | ((c >> 1) & 0x007F7F7Fu);
        p->flags |= D3DPlane::flag_colour_dirty;
        draw_plane_parts(d, *p, text_plane_parts(d, w, *p, source));
        p->colour = c;
        p->flags |= D3DPlane::flag_colour_dirty;
    };
    // This value means that no draw point is set, and the planes stay at their own places.
    if (g_text.draw_point_x == 0x7FFFFFFF) {
        for (D3DPlane* p : {w.shadow_plane, w.mask_plane, w.word_plane})
            if (p) draw(p);
        return;
    }
    const auto quarter = static_cast<int32_t>(m.scale * 0.25);
    const int32_t x = static_cast<int32_t>(g_text.draw_point_x * m.scale + m.area.left) - quarter;
    // The point is raised by the ruby height. At scale 1 with the area at 0, 0 and a cell of 27,
    // point (100, 200) puts mask and words at (100, 188) and the shadow at (102, 190).
    const int32_t y = static_cast<int32_t>(g_text.draw_point_y * m.scale + m.area.top) - 4 * m.cell / 9 - quarter;
    for (D3DPlane* p : {w.shadow_plane, w.mask_plane, w.word_plane}) {
        if (!p) continue;
        // The move lasts for this drawing only. The update below leaves x and y alone, as the text
        // callback changes colour and pivot but not position.
        const float ox = p->x, oy = p->y, oz = p->z;
        const int32_t shift = p == w.shadow_plane ? 2 : 0;
        p->x = static_cast<float>(x + shift);
        p->y = static_cast<float>(y + shift);
        p->z = 0.0f;
        p->flags |= D3DPlane::flag_position_dirty;
        (void)p->Update(0.0);
        draw(p);
        p->x = ox;
        p->y = oy;
        p->z = oz;
        p->flags |= D3DPlane::flag_position_dirty;
    }
}

}  // namespace

void DrawMessageWindows() {
    const int32_t initial = SystemFlagWord(MsgUpper);
    const int cur = initial != 0 ? 1 : 0;
    const MessageMeasures m = GetMessageMeasures();
    auto& nb = message_services::neighbours();
    bool drawn[2] = {false, false};
    // The current window comes last, so its frame lies over the other's. The flag is switched in
    // turn because the frame load and the frame sprite work on the current window.
    for (int index : {1 - cur, cur}) {
        StoreSystemFlagWord(MsgUpper, index);
        prepare_back_picture(index, m);
        MessageWindow& w = MessageWindowRecord(index);
        if ((keep_other() || w.line_count > 0) && w.text_texture) {
            if (w.frame_plane && w.frame_plane->vertex_buffer) (void)w.frame_plane->Draw(true);
            const int32_t alpha = std::clamp(static_cast<int32_t>((1.0f - window_fade(w)) * 255.0f), 0, 255);
            // With MultiMsg set, a fully faded window gets neither frame sprite nor face nor text.
            if (!(alpha == 0 && keep_other())) {
                nb.DrawFrameSprite(alpha);
                drawn[index] = true;
            }
        }
    }
    // The saved value goes back, not cur, so a flag value other than 0 or 1 survives the drawing.
    StoreSystemFlagWord(MsgUpper, initial);
    auto visible = [&](int i) {
        const MessageWindow& w = MessageWindowRecord(i);
        return (keep_other() ? drawn[i] : w.line_count > 0) && w.text_texture;
    };
    IDirect3DDevice9* d = D3DApp::current_device();
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        if (!visible(i) || !w.face_plane) continue;
        // Clamping stops filtering at a face's border from picking up texels of the opposite edge.
        // The previous modes are read first and put back, because other draws use the same
        // sampler.
        DWORD u = D3DTADDRESS_CLAMP, v = D3DTADDRESS_CLAMP;
        if (d) {
            (void)d->GetSamplerState(0, D3DSAMP_ADDRESSU, &u);
            (void)d->GetSamplerState(0, D3DSAMP_ADDRESSV, &v);
            (void)d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            (void)d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        (void)w.face_plane->Draw(true);
        if (d) {
            (void)d->SetSamplerState(0, D3DSAMP_ADDRESSU, u);
            (void)d->SetSamplerState(0, D3DSAMP_ADDRESSV, v);
        }
    }
    if (drawn[0] || drawn[1]) nb.DrawButtonBar();
    // Text comes in a second pass, after both frames, the faces and the button bar, so that none
    // of them can cover it.
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        if (!visible(i)) continue;
        draw_text_planes(w, i != cur, m);
        // A window still fading out is drawn but no longer commits its log entry.
        if (w.state == 2) nb.CommitLogEntry();
    }
    MarkMessageSpritesDrawn();
}

void ResetMessageWindows(bool text_state) {
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        w.state = 0;
        w.line_count = -1;
        w.Reset();
    }
    // Lets pictures that failed earlier be looked up again.
    missing_back_pictures().clear();
    // Without text_state the shared fade timer, the draw point and the queued characters outlive
    // the reset.
    if (!text_state) return;
    ResetMessageTextState();
    ClearCharacterQueue();
}
