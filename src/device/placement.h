// 2D placement pieces of the menu toolkit's appearances: the record that
// places one image of an appearance on screen, and the transform of a point
// through the matrix a placement holder refers to.
//
// A holder that refers to the process-wide identity matrix
// (graphic::default_matrix) means "no transform": its points are copied
// unchanged, without any arithmetic.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>

namespace dunvel::graphic {

// One image of an appearance. Arrays of these are built and torn down
// element by element by their owner; making one allocates nothing.
struct image_placement_t {
    image_placement_t();

    RECT source{0, 0, 0, 0};  // all zero: none set
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    std::shared_ptr<D3DXMATRIXA16> matrix;  // the transform of the image's corners
    D3DXMATRIX own_matrix;                  // left as it comes: the toolkit fills it when it uses it
    uint32_t trailing[2] = {0, 0};          // set by the toolkit
};

// Writes the transformed point to `point` and returns it: unchanged under the
// identity holder, else (x, y, 0, 1) times the matrix divided by the
// resulting w.
[[nodiscard]] D3DXVECTOR2* transform_point(const std::shared_ptr<D3DXMATRIXA16>& matrix, D3DXVECTOR2* point);

// Any holder whose matrix reference is its `matrix` member.
template <class Holder> D3DXVECTOR2* transform_point(const Holder& holder, D3DXVECTOR2* point) {
    return transform_point(holder.matrix, point);
}

}  // namespace dunvel::graphic
