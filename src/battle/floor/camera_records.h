// Makers of the camera and field perspective records that the battle hands to
// its 3D layer. Each answers a shared reference; assigning a new record to a
// holder lets go of the old one. The default camera is the process-wide
// record, handed out without ownership.
#pragma once

#include "engine/graphic.h"

#include <memory>

namespace dunvel::graphic {

[[nodiscard]] std::shared_ptr<raw_camera_t> default_raw_camera();
// The point looked at and the azimuth, then the elevation and the distance.
[[nodiscard]] std::shared_ptr<raw_camera_t> make_raw_camera(float at_x, float at_y, float at_z, float axis, float angle,
                                              float distance);
// From a position and the three view values.
[[nodiscard]] std::shared_ptr<raw_camera_t> make_raw_camera(const D3DXVECTOR3& at, float axis, float angle, float distance);
[[nodiscard]] std::shared_ptr<_FLDPERS> make_fldpers(float fov, float aspect, float near, float far);

}  // namespace dunvel::graphic
