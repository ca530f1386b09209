// The help balloon: a speech-balloon box over the Direct3D picture, its
// frame stretched from a 4 x 4 cell picture ("balloon"), with a tail towards
// an anchor point, an optional title line, an optional picture and an
// optional callback that may draw the content itself.
//
// Every balloon is on one process-wide list from its construction to its
// destruction; the frame step clears each balloon's drawn flag, owners draw
// their balloons when they like, and DrawBalloons draws the rest.
//
// Callback codes: 0 created (non-zero cancels), 1 about to draw (non-zero:
// the callback drew it), 2 drawn (argument: the text origin as a POINT),
// 3 destroyed (after the balloon left the list).
//
// Main thread only; the list has no lock.
#pragma once

#include "device/font.h"
#include "device/texture.h"

#include <list>

class CBalloon {
public:
    using callback_t = int (*)(CBalloon* balloon, int code, void* argument, void* user);

    static constexpr uint32_t flag_drawn = 0x1;
    static constexpr uint32_t flag_hidden = 0x4;
    static constexpr uint32_t flag_no_frame = 0x100;
    static constexpr uint32_t flag_not_kept_inside = 0x10000;
    static constexpr uint32_t flag_tail_top = 0x1000000;
    static constexpr uint32_t flag_tail_bottom = 0x2000000;
    static constexpr uint32_t flag_centred = 0x4000000;
    static constexpr uint32_t flag_slash_is_text = 0x8000000;

    CBalloon();
    ~CBalloon();
    CBalloon(const CBalloon&) = delete;
    CBalloon& operator=(const CBalloon&) = delete;

    // A text balloon (lines separated by CR LF, LF or "/"); none when the
    // frame picture cannot be loaded.
    [[nodiscard]] static CBalloon* Create(int32_t anchor_x, int32_t anchor_y, const char* text, uint32_t flags,
                            const char* title = nullptr, D3DTexture* picture = nullptr);
    int Setup(int32_t anchor_x, int32_t anchor_y, const char* text, uint32_t flags, const char* title,
              D3DTexture* picture);
    // A balloon whose content the callback draws.
    [[nodiscard]] static CBalloon* Show(int32_t content_width, int32_t content_height, int32_t anchor_x, int32_t anchor_y,
                          callback_t callback, void* user, uint32_t flags);
    void Move();
    int Draw();

    int32_t cell_width() const;
    int32_t cell_height() const;

    D3DTexture* frame = nullptr;
    D3DTexture* picture = nullptr;
    font_ref font;
    int32_t reserved0 = 0;
    int32_t text_flag = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t no_tail = 0;
    uint32_t flags = 0;
    int32_t anchor_x = 0, anchor_y = 0;
    RECT rect{0, 0, 0, 0};
    int32_t line_height = 0;
    char* title = nullptr;
    char* body = nullptr;
    D3DCOLOR frame_colour = 0xFFFFFFFF;
    int32_t id = -1;
    callback_t callback = nullptr;
    void* user = nullptr;
};

// The balloons in creation order.
std::list<CBalloon*>& BalloonList();
// Draws every listed balloon neither drawn this frame nor hidden.
void DrawBalloons();
// The frame step's clear of every balloon's drawn flag.
void ClearBalloonDrawnFlags();
