// Drawing the title: every item in its layer as a screen-space quad, shaped by
// its animation tracks, with the hovered item pulsing and the chosen item
// pressed, both drawn above every layer.
//
// Behaviours a reader can check:
//   | requested state | image used                        | tracks taking part |
//   | 0 normal        | normal                            | state mask bit 0   |
//   | 1 hovered       | hover, else normal                | state mask bit 0   |
//   | 2 pressed       | pressed, else hover, else normal  | state mask bit 1   |
//   - A track's progress p = (elapsed - delay) / duration, held to 0..1, so a
//     track of any length reaches its end at its duration; reverse runs it
//     from 1 to 0. Of a run of tracks of one kind, only the first taking part
//     counts; a later run of that kind overwrites the earlier result.
//   - The easing curves never see a negative input to a root: the input is
//     held at 0 there.
//   - Style bit 0 casts a shadow (display scale x 6 pixels, multiplied into
//     what lies below), bit 1 glows over a hovered or pressed item, bit 2
//     dims the normal look to half brightness.
//   - Display scale 1.0 samples by point and keeps integer edges; any other
//     scale samples linearly and widens the right and bottom edges by half a
//     pixel so neighbouring cells meet.
//
// Main thread only; draws go to the shell's device and nothing is drawn
// without one.
#pragma once

#include "platform/d3d9.h"

#include <cstdint>

class D3DTexture;
struct title_item_t;
struct RECTF;

// The easing curve `code` (0..22) at x; codes outside the table give 1.
float title_ease(int32_t code, float x);

// What an item's tracks make of it for one draw.
struct title_pose_t {
    float move_x = 0.0f, move_y = 0.0f;
    float scale_x = 1.0f, scale_y = 1.0f;
    float angle = 0.0f;  // radians
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};
title_pose_t title_item_pose(const title_item_t& item, int state);

// An ARGB colour from channels held to 0..1 (x 255 + 0.5, truncated).
D3DCOLOR title_colour(float r, float g, float b, float a);

// One screen-space quad (texture none: untextured), turned by `angle`
// radians and scaled about its centre.
HRESULT DrawTitleQuad(D3DTexture* texture, const RECTF& dest, const RECT* source, D3DCOLOR colour, float scale_x,
                      float scale_y, float angle);

// An item in a requested state (0 normal, 1 hovered, 2 pressed) at hover time
// `time` with glow strength `alpha` (0..255); the last quad's result, S_OK
// when nothing is drawn.
HRESULT DrawTitleItem(title_item_t& item, double time, int state, int alpha);
