#include "script/message/enter_cursor.h"

#include "device/d3d_app.h"
#include "device/font.h"
#include "device/sprite.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/process.h"
#include "platform/win32.h"
#include "platform/win32/win32_text.h"
#include "script/message/char_queue.h"
#include "script/message/message_window.h"
#include "script/message/skip_mode.h"
#include "script/host/system_flags.h"

#include <cmath>
#include <string>

namespace {

EnterCursorState g_cursor;

// Begin and end animations play through once into the next; the mode
// animations loop.
constexpr DWORD kPlayOnce = 25;
constexpr DWORD kPlayLoop = 24;

int32_t auto_mode() { return SystemFlagWord(MsgAutoMode) != 0 ? 1 : 0; }

bool showing(const char* name) {
    return g_cursor.sprite && lstrcmpiA(g_cursor.sprite->animation_name.c_str(), name) == 0;
}

bool usable() { return g_cursor.sprite && (g_cursor.sprite->play_flags & kSpriteVisible); }

void start_loop(ISprite* sprite, const char* name) {
    (void)sprite->StartAnimation(sprite->GetAnimationRecord(name, -1),
                                 kPlayLoop | (sprite->play_flags & kSpriteVisible));
    sprite->end_callback = nullptr;
}

}  // namespace

EnterCursorState& EnterCursor() { return g_cursor; }

void UpdateEnterCursorMode() {
    if (auto_mode() || IsSkipping()) BeginEnterCursorMode();
    else EndEnterCursorMode();
}

void BeginEnterCursorMode() {
    if (!usable()) return;
    ISprite* s = g_cursor.sprite;
    const std::string m = auto_mode() ? "AUTO" : "SKIP";
    if (showing(m.c_str()) || showing((m + "_BEGIN").c_str())) return;
    s->update_callback = &OnEnterCursorStep;
    s->update_user = nullptr;
    s->end_callback = &OnEnterCursorBegun;
    s->end_user = nullptr;
    (void)s->SetAnimation((m + "_BEGIN").c_str(), kPlayOnce);
    s->play_flags |= kSpriteVisible;
    g_cursor.auto_seen = g_cursor.mode = auto_mode();
}

void EndEnterCursorMode() {
    if (!usable()) return;
    ISprite* s = g_cursor.sprite;
    const char* e = g_cursor.mode == 1 ? "AUTO_END" : "SKIP_END";
    if (showing(e) || showing("STANDARD")) return;
    s->update_callback = &OnEnterCursorStep;
    s->update_user = nullptr;
    if (!s->animation_name.empty()) {
        s->end_callback = &OnEnterCursorEnded;
        s->end_user = nullptr;
        (void)s->SetAnimation(e, kPlayOnce);
    } else {
        s->end_callback = nullptr;
        (void)s->SetAnimation("STANDARD", kPlayOnce);
    }
    s->play_flags |= kSpriteVisible;
    g_cursor.auto_seen = auto_mode();
}

int OnEnterCursorStep(ISprite*, double, void*) {
    if (auto_mode() == g_cursor.auto_seen) return 1;
    if (auto_mode()) BeginEnterCursorMode();
    else EndEnterCursorMode();
    g_cursor.auto_seen = auto_mode();
    return 0;
}

int OnEnterCursorBegun(ISprite* sprite, double, void*) {
    start_loop(sprite, g_cursor.mode == 1 ? "AUTO" : "SKIP");
    return 1;
}

int OnEnterCursorEnded(ISprite* sprite, double, void*) {
    start_loop(sprite, "STANDARD");
    return 1;
}

void DestroyEnterCursor() {
    delete g_cursor.sprite;
    g_cursor.sprite = nullptr;
    g_cursor.flags = 0;
}

bool CreateEnterCursor() {
    g_cursor.flags = 3;
    if (!g_cursor.enabled || g_cursor.glyph) return true;
    if (g_cursor.file_state == 0) {
        ArchiveFindDataA found{};
        int where = 0;
        g_cursor.file_state = FindFileA(MakePathA(5, kEnterCursorSprite), &found, &where) ? 1 : -1;
    }
    if (g_cursor.file_state < 0) return true;
    delete g_cursor.sprite;
    g_cursor.sprite = ISprite::Create(kEnterCursorSprite, 1);
    if (!g_cursor.sprite) return false;
    const MessageMeasures m = GetMessageMeasures();
    const MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    ISprite* s = g_cursor.sprite;
    s->x = static_cast<float>(w.cursor_x);
    s->y = static_cast<float>(w.cursor_y);
    s->z = 1.0f;
    s->scale_x = s->scale_y = static_cast<float>(m.scale);
    s->filter = m.scale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    return true;
}

void ShowEnterCursor(bool wanted) {
    if (wanted) g_cursor.flags |= 2u;
    else g_cursor.flags &= ~2u;
    if (!g_cursor.sprite) return;
    // The system menu freezes the scene with its sprites hidden; the story
    // still turns underneath, and the page it finishes there shows its mark
    // when the menu has gone, not through the menu.
    if (wanted && CProcess::FindProcess("SystemMenu")) return;
    if (wanted) g_cursor.sprite->play_flags |= kSpriteVisible;
    else g_cursor.sprite->play_flags &= ~kSpriteVisible;
}

void PlaceEnterCursor() {
    const bool want_sprite = g_cursor.enabled && !g_cursor.glyph && g_cursor.file_state >= 0;
    if (want_sprite && !g_cursor.sprite) (void)CreateEnterCursor();
    if (!want_sprite && g_cursor.sprite) {
        delete g_cursor.sprite;
        g_cursor.sprite = nullptr;
    }
    if (!g_cursor.enabled) return;
    const MessageMeasures m = GetMessageMeasures();
    const MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    const int32_t font_size = m.base;
    int32_t x = w.cursor_x, y = w.cursor_y;
    if (g_cursor.follows_text && !IsSkipping()) {
        const POINT end = GetTextEndPoint();
        x = end.x + (w.word_plane ? static_cast<int32_t>(w.word_plane->x) : m.area.left);
        y = end.y + (w.word_plane ? static_cast<int32_t>(w.word_plane->y) : m.area.top);
        if (g_cursor.sprite) y -= static_cast<int32_t>(static_cast<int32_t>(font_size * -1.1) * 0.35);
    }
    if (w.face_plane && w.face_on_right) x -= 3 * static_cast<int32_t>(font_size * 1.1);
    // The cursor belongs to the page in the window: while the window holds
    // no lines (links waiting for a click, a message box, the camp, a floor)
    // no page waits, whatever the typewriter says.
    const bool waits = (g_cursor.flags & 2u) && w.line_count > 0;
    if (ISprite* s = g_cursor.sprite) {
        s->x = static_cast<float>(x);
        s->y = static_cast<float>(y);
        s->z = 1.0f;
        if (waits && (s->play_flags & kSpriteVisible)) s->Draw(true);
        // Marked as drawn either way, so that the frame's walk over the shown
        // sprites does not draw it where no page waits.
        s->drawn = 1;
    } else if (waits) {
        // Drawn straight to the frame's target each frame, not into the
        // window's text texture, where a bobbing glyph would leave a trail.
        D3DFont* font = w.text_object.get();
        if (!font || !D3DApp::instance() || !D3DApp::instance()->device) return;
        const int32_t h = static_cast<int32_t>(font_size * -1.1);
        const double t = static_cast<double>(GetTickCount());
        const int32_t bob = static_cast<int32_t>(std::fabs(std::sin(t / 333.0)) * m.scale * -4.0);
        static constexpr char kGlyph[] = "\x81\xA5";  // the down-pointing triangle, code page 932
        const D3DCOLOR saved = font->colour;
        font->colour = 0xFFFFFFFFu;
        (void)font->Draw(x + h / 2, y + h - bob, kGlyph, kGlyph + 2);
        font->colour = saved;
    }
}
