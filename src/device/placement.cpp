/*
 * Starts image placements on the process-wide default matrix and moves 2D points through a matrix.
 */
#include "device/placement.h"

#include "engine/graphic.h"

namespace dunvel::graphic {

image_placement_t::image_placement_t() : matrix(default_matrix()) {}

D3DXVECTOR2* transform_point(const std::shared_ptr<D3DXMATRIXA16>& matrix, D3DXVECTOR2* point) {
    // A null holder also means no transform. Pointers are compared, so an equal copy of the
    // default matrix still goes through the arithmetic.
    if (!matrix || matrix.get() == default_matrix().get()) return point;
    const D3DXMATRIX& m = *matrix;
    const float x = point->x, y = point->y;
    const float tx = x * m._11 + y * m._21 + m._41;
    const float ty = x * m._12 + y * m._22 + m._42;
    const float tw = x * m._14 + y * m._24 + m._44;
    point->x = tx / tw;
    point->y = ty / tw;
    return point;
}

}  // namespace dunvel::graphic
