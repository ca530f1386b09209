// The shared view snapshot: the device's viewport and view and projection
// transforms as the 3D layer last saw them at the start of a frame, with the
// camera values render nodes derive their drawing from (eye, target,
// distance, angles, view directions). Render nodes receive a pointer to it in
// every preparation walk and pass record; its revision moves only when the
// viewport or the view changed, so a node can keep work done for a revision.
//
// Main thread only.
#pragma once

#include "engine/graphic.h"
#include "platform/d3dx9.h"

#include <cstdint>

namespace dunvel::graphic {

// What capture_view reads from the device.
struct view_capture_t {
    D3DVIEWPORT9 viewport{};
    D3DMATRIX view{};
    D3DMATRIX projection{};
};

// The device's current viewport, view and projection; a read that fails (or
// no device) leaves that part as it was.
void capture_view(view_capture_t& record);

struct view_snapshot_t {
    uint32_t revision = 0;  // never 0 after the first change
    view_capture_t captured;
    // The device wrapper's remembered projection parameters, eye and target.
    float perspective[4] = {};
    D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
    float distance = 0.0f;  // eye to target
    float angle = 0.0f;     // elevation asin(-d.y / |d|), pi/2 at distance 0 (d = at - eye)
    float axis = 0.0f;      // azimuth atan2(d.x, d.z)
    D3DXVECTOR3 direction{0.0f, 0.0f, 0.0f};   // unit d
    D3DXVECTOR3 horizontal{0.0f, 0.0f, 0.0f};  // unit d with y = 0
};

// The process-wide snapshot.
view_snapshot_t& shared_view_snapshot();
// Captures the device's view; when the viewport or the view transform
// differs from the snapshot's copy, takes the capture and the wrapper's
// camera, derives the values and moves the revision. True when it changed.
bool refresh_view_snapshot(view_snapshot_t& snapshot);
// Moves `point` toward the snapshot's eye by up to `distance`, never nearer
// than 5 units unless it already is: with L the eye-to-point distance, the new
// distance is max(min(L, 5), L - distance); `factor` is multiplied by the
// ratio of new to old distance. False, nothing changed, when `distance` is 0,
// the point is at the eye or the new distance is not positive.
bool camera_pull(const view_snapshot_t& view, D3DXVECTOR3& point, float& factor, float distance);
// Back to a blank snapshot (tests).
void reset_view_snapshot();

}  // namespace dunvel::graphic
