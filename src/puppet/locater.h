// Where a named point of a figure is: a frame of its mesh. A locater keeps
// the figure only weakly and reads the frame's combined matrix at every
// call, so one held across frames follows the animated bone; once the
// figure is gone it answers with the identity (position (0, 0, 0), forward
// (0, 0, -1), scale (1, 1, 1)).
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <memory>

struct D3DFrame;

namespace dunvel::puppet {

class implement_t;

class locater_t {
public:
    virtual ~locater_t() = default;
    // The point's world matrix.
    virtual const D3DXMATRIX* matrix() = 0;
    // The origin through the matrix as a point.
    virtual const D3DXVECTOR3* position() = 0;
    // (0, 0, -1) through the matrix as a normal, not normalised.
    virtual const D3DXVECTOR3* forward() = 0;
    // The parts of the matrix's decomposition; the defaults (1, 1, 1),
    // (0, 0, 0, 1) and (0, 0, 0) when the figure is gone or the matrix does
    // not decompose.
    virtual const D3DXVECTOR3* scale() = 0;
    virtual const D3DXQUATERNION* rotation() = 0;
    virtual const D3DXVECTOR3* translation() = 0;
    // All three parts and true, or the defaults and false.
    virtual bool decompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
};

// A frame of a figure's mesh.
class model_locater_t final : public locater_t {
public:
    model_locater_t(std::weak_ptr<implement_t> figure, D3DFrame* frame);

    const D3DXMATRIX* matrix() override;
    const D3DXVECTOR3* position() override;
    const D3DXVECTOR3* forward() override;
    const D3DXVECTOR3* scale() override;
    const D3DXQUATERNION* rotation() override;
    const D3DXVECTOR3* translation() override;
    bool decompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation) override;

private:
    std::weak_ptr<implement_t> figure_;
    D3DFrame* frame_;
    D3DXMATRIX matrix_;  // the copy matrix() answers
    D3DXVECTOR3 position_{0, 0, 0};
    D3DXVECTOR3 forward_{0, 0, -1};
    D3DXVECTOR3 scale_{1, 1, 1};
    D3DXQUATERNION rotation_{0, 0, 0, 1};
    D3DXVECTOR3 translation_{0, 0, 0};
};

}  // namespace dunvel::puppet
