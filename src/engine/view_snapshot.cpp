/*
 * Keeps a copy of the device's view state with camera values derived from it.
 * refresh_view_snapshot captures the device, compares the result with the stored copy, and
 * recomputes the derived values only on a change. camera_pull then works from the stored eye, so
 * it needs a refresh beforehand to follow the current camera.
 */
#include "engine/view_snapshot.h"

#include "engine/graphic_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunvel::graphic {
namespace {

view_snapshot_t snapshot_record;

bool same_bytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// A zero vector stays zero instead of being divided by its length, as when eye and target
// coincide.
D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
    const float length = D3DXVec3Length(&v);
    return length == 0.0f ? D3DXVECTOR3(0.0f, 0.0f, 0.0f) : v / length;
}

}  // namespace

void capture_view(view_capture_t& record) {
    IDirect3DDevice9* d = graphic_services::d3d().device;
    if (!d) return;
    D3DVIEWPORT9 viewport;
    if (SUCCEEDED(d->GetViewport(&viewport))) record.viewport = viewport;
    D3DMATRIX m;
    if (SUCCEEDED(d->GetTransform(D3DTS_VIEW, &m))) record.view = m;
    if (SUCCEEDED(d->GetTransform(D3DTS_PROJECTION, &m))) record.projection = m;
}

view_snapshot_t& shared_view_snapshot() { return snapshot_record; }

bool refresh_view_snapshot(view_snapshot_t& snapshot) {
    // Starting from the stored capture makes a failed device read compare as unchanged. The
    // projection is captured but not compared, so a change to it alone is not stored.
    view_capture_t now = snapshot.captured;
    capture_view(now);
    // Both are plain records of floats and integers written whole by the device.
    if (snapshot.revision != 0 && same_bytes(&now.viewport, &snapshot.captured.viewport, sizeof(D3DVIEWPORT9)) &&
        same_bytes(&now.view, &snapshot.captured.view, sizeof(D3DMATRIX)))
        return false;
    snapshot.captured = now;
    // Revision 0 means nothing was taken yet and forces a refresh, so the counter skips it on
    // wrapping.
    if (++snapshot.revision == 0) snapshot.revision = 1;
    const D3DApplication& app = graphic_services::d3d();
    for (int i = 0; i < 4; ++i) snapshot.perspective[i] = app.perspective[i];
    snapshot.eye = app.eye;
    snapshot.at = app.at;
    const D3DXVECTOR3 d = app.at - app.eye;
    snapshot.distance = D3DXVec3Length(&d);
    // With d = (0, -3, 4) the distance is 5 and the angle asin(0.6), about 0.64: looking down is
    // positive.
    snapshot.angle = snapshot.distance == 0.0f ? 1.5707964f : std::asin(-d.y / snapshot.distance);
    snapshot.axis = std::atan2(d.x, d.z);
    snapshot.direction = unit(d);
    snapshot.horizontal = unit(D3DXVECTOR3(d.x, 0.0f, d.z));
    return true;
}

void reset_view_snapshot() { snapshot_record = view_snapshot_t(); }

bool camera_pull(const view_snapshot_t& view, D3DXVECTOR3& point, float& factor, float distance) {
    if (distance == 0.0f) return false;
    const D3DXVECTOR3 away = point - view.eye;
    const float length = D3DXVec3Length(&away);
    if (!(length > 0.0f)) return false;
    // From length 100 a pull of 30 gives 70, ratio 0.7; from 12 a pull of 10 stops at 5; from 3
    // the point stays put with ratio 1.
    const float nearer = std::max(std::min(length, 5.0f), length - distance);
    if (!(nearer > 0.0f)) return false;
    const float ratio = nearer / length;
    point = view.eye + away * ratio;
    factor *= ratio;
    return true;
}

}  // namespace dunvel::graphic
