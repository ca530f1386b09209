/*
 * Builds camera and field perspective records as newly allocated shared objects; the vector
 * overload forwards to the scalar one, so one positional initializer, ordered at_x, at_y, at_z,
 * axis, angle, distance, fills both kinds of camera request.
 */
#include "battle/floor/camera_records.h"

namespace dunvel::graphic {

std::shared_ptr<raw_camera_t> default_raw_camera() { return default_camera(); }

std::shared_ptr<raw_camera_t> make_raw_camera(float at_x, float at_y, float at_z, float axis, float angle,
                                              float distance) {
    return std::make_shared<raw_camera_t>(raw_camera_t{at_x, at_y, at_z, axis, angle, distance});
}

std::shared_ptr<raw_camera_t> make_raw_camera(const D3DXVECTOR3& at, float axis, float angle, float distance) {
    return make_raw_camera(at.x, at.y, at.z, axis, angle, distance);
}

std::shared_ptr<_FLDPERS> make_fldpers(float fov, float aspect, float near, float far) {
    return std::make_shared<_FLDPERS>(_FLDPERS{fov, aspect, near, far});
}

}  // namespace dunvel::graphic
