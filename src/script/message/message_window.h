// The two message windows, 0 "MSG" (lower) and 1 "UpperMSG" (upper): their
// records, the show and hide fades of 0.2 s, the face picture beside the
// text, and the off-screen text texture into which lines are drawn once and
// the three planes that put it on screen each frame (a shadow and a mask
// from its upper half darken the scene where glyphs are, the word plane adds
// the coloured glyphs from its lower half).
//
// Positions are back-buffer pixels: story positions of the 1280 x 720
// picture times the display scale, inside the drawing area.
//
// Main thread only.
#pragma once

#include "device/font.h"
#include "device/plane.h"
#include "device/texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An object a window owns beside its planes (its frame's own state).
struct MessageWindowObject {
    virtual ~MessageWindowObject() = default;
};

struct MessageWindow {
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Drops every plane, the texture, the three text objects and the window
    // object.
    void ReleaseResources();
    // ReleaseResources, then the values of a new window with the font
    // description's height at the message text's cell.
    void Reset();

    std::string frame_name;
    std::string back_image_name;
    std::unique_ptr<MessageWindowObject> window_object;
    // The layout; a text top y of 0 means it is not set yet.
    int32_t frame_x = 0;
    int32_t face_y = 0;  // the face picture's bottom edge
    int32_t cursor_x = 0, cursor_y = 0;
    int32_t name_centre_x = 0;
    int32_t window_top_y = 0;
    int32_t text_x = 0;
    int32_t text_top_y = 0;
    int32_t position_x = -1, position_y = -1;  // the back picture's; negative: automatic
    uint8_t name_shift = 0;
    D3DPlane* frame_plane = nullptr;
    D3DPlane* shadow_plane = nullptr;
    D3DPlane* mask_plane = nullptr;
    D3DPlane* word_plane = nullptr;
    D3DTexture* text_texture = nullptr;
    // Where the text texture may hold more than its black fill, in its
    // texels, by what drew there (the masks, the words): known from its last
    // fill (made in `text_ink_texture`) through every line drawn into it
    // since. The text planes are put on the screen only there.
    RECT text_ink[2]{};
    bool text_ink_known = false;
    const IDirect3DBaseTexture9* text_ink_texture = nullptr;
    // The texture's rectangles the shadow and mask planes (upper) and the
    // words' plane (lower) show.
    RECT text_upper{}, text_lower{};
    D3DPlane* face_plane = nullptr;
    int32_t face_on_right = 0;
    // Text objects: fonts with their colours (the ruby's made on first use).
    font_ref text_object;
    font_ref second_text_object;
    font_ref ruby_text_object;
    D3DFont::SDesc font_desc{};
    D3DCOLOR text_colour = 0xFFFFFFFF;
    uint8_t byte_flag = 1;
    int32_t state = 0;  // 0 hidden, 1 hidden until the other window shows, 2 shown
    std::vector<std::string> lines;
    int32_t line_count = -1;  // negative: the next line starts a message
    std::string speaker_name;
};

// Index 0 the lower window, 1 the upper.
MessageWindow& MessageWindowRecord(int window);
// The current window's index (system flag MsgUpper).
[[nodiscard]] int CurrentMessageWindow();

// Text state shared by both windows; the scene reset restores it.
struct MessageTextState {
    float fade_timer = 0.0f;  // seconds; 0.2 at a show or hide with fades on
    double text_speed = -1.0;  // seconds per character; negative: the setting
    int32_t chars_per_line = 28;
    int32_t draw_point_x = 0x7FFFFFFF, draw_point_y = 0x7FFFFFFF;  // 0x7FFFFFFF: unset
    uint32_t auto_wait = 0;  // milliseconds the auto mode waits on the message
    std::vector<int32_t> line_offsets;  // each laid-out line's height
    uint8_t voice_played = 0;
    uint8_t page_unread = 0;  // the page shown was seen for the first time
};
MessageTextState& MessageText();
// Speed -1, 28 characters, no draw point, no fade; the records untouched.
void ResetMessageTextState();

// Measures of the message text, from start-up's content scale, drawing area
// and message font size.
struct MessageMeasures {
    double scale = 1.0;       // DisplayScale
    RECT area{};              // DrawingArea
    int32_t base = 25;        // BaseCharSize
    int32_t cell = 27;        // T = trunc(1.1 x base)
    int32_t ruby = 12;        // R = 4T / 9
    int32_t line_height = 39; // trunc(1.45 x T)
    int32_t screen_width = 1280, screen_height = 720;
    // The lower edge of window 0 (the drawing area's bottom) or window 1.
    [[nodiscard]] int32_t window_bottom(int window) const;
};
[[nodiscard]] MessageMeasures GetMessageMeasures();

// ---- window state ----
void HideMessageWindows(bool immediate);
void ShowMessageWindow();
void ShowMessageWindowNow();
// The fade's opacity factor a (0..255) and its ramp r (0..1).
[[nodiscard]] int32_t MessageFadeAlpha();
[[nodiscard]] float MessageFadeRamp();
// The window colour from WndColor at the fade's opacity.
[[nodiscard]] D3DCOLOR MessageWindowColour();
void UpdateMessageWindowAlpha();
void UpdateMessageWindowPlanes();
int MessageTextPlaneCallback(D3DPlane* plane, double elapsed, void* user_value);
int MessageFacePlaneCallback(D3DPlane* plane, double elapsed, void* window_record);
void SetMessageFace(const char* name);
void BuildMessageBackdrop(D3DCOLOR colour, int kind);
// The current window's text texture and planes, made when missing; the
// texture becomes the render target. False (and nothing kept) when they
// cannot be made.
[[nodiscard]] bool BeginMessageTextTarget();
// Fills the window's text texture with black, when it has one.
void ClearMessageText(MessageWindow& w);
// Adds what a line's draws reached (texels of the text texture; `words`:
// the words' draw, else the mask's) to what the window's text texture may
// hold.
void AddMessageTextInk(MessageWindow& w, const RECT& reached, bool words);
// Toggles auto advance.
void ToggleAutoMode();

// ---- what the story process draws and steps ----
// Back pictures, frames, faces and text planes of both windows.
void DrawMessageWindows();
// Both records reset (states 0, line counts -1, the lower first), and back
// pictures found missing are looked up again; with `text_state` also the text
// speed, line length and draw point, and the typewriter's queue.
void ResetMessageWindows(bool text_state);
