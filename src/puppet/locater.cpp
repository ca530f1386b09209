/*
 * Answers each query about a mesh frame from a fresh copy of its combined matrix. Every vector
 * getter goes through matrix() or decompose(), so the check that the figure still lives stands in
 * those two alone. The returned pointers lead into the locater itself: the next call to the same
 * getter overwrites the value, and they end with the locater.
 */
#include "puppet/locater.h"

#include "device/d3d_object.h"
#include "engine/graphic.h"

namespace dunvel::puppet {

model_locater_t::model_locater_t(std::weak_ptr<implement_t> figure, D3DFrame* frame)
    : figure_(std::move(figure)), frame_(frame) {
    D3DXMatrixIdentity(&matrix_);
}

const D3DXMATRIX* model_locater_t::matrix() {
    // The frame belongs to the figure's mesh: it is read only while the
    // figure lives. The answer is a copy, so it stays valid after the figure
    // goes.
    if (!figure_.expired() && frame_)
        matrix_ = frame_->combined;
    else
        matrix_ = *graphic::default_matrix();
    return &matrix_;
}

const D3DXVECTOR3* model_locater_t::position() {
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&position_, &origin, matrix());
    return &position_;
}

const D3DXVECTOR3* model_locater_t::forward() {
    const D3DXVECTOR3 ahead(0.0f, 0.0f, -1.0f);
    // TransformNormal leaves the translation out but keeps the scale: with a uniform scale of 2
    // and no turn the answer is (0, 0, -2).
    D3DXVec3TransformNormal(&forward_, &ahead, matrix());
    return &forward_;
}

bool model_locater_t::decompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation) {
    // Tested here too, though matrix() has its own default: otherwise a dead figure would
    // decompose that default and report true.
    if (!figure_.expired() && frame_) {
        const D3DXMATRIX m = *matrix();
        if (SUCCEEDED(D3DXMatrixDecompose(scale, rotation, translation, &m))) return true;
    }
    *scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    *rotation = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    *translation = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return false;
}

const D3DXVECTOR3* model_locater_t::scale() {
    D3DXQUATERNION r;
    D3DXVECTOR3 t;
    decompose(&scale_, &r, &t);
    return &scale_;
}

const D3DXQUATERNION* model_locater_t::rotation() {
    D3DXVECTOR3 s, t;
    decompose(&s, &rotation_, &t);
    return &rotation_;
}

const D3DXVECTOR3* model_locater_t::translation() {
    D3DXVECTOR3 s;
    D3DXQUATERNION r;
    decompose(&s, &r, &translation_);
    return &translation_;
}

}  // namespace dunvel::puppet
