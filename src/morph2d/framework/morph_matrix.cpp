/*
 * Builds 4x4 transforms and places a model by a layout of named numbers. Translation sits in
 * elements 12 and 13, and the Pre functions multiply on the left, so their step acts before the
 * transform already held. The model matrix starts from a default scale, which ApplyLayout may
 * replace before it positions the model.
 */
#include "morph2d/framework/morph_matrix.h"

#include <cstring>

void MorphMatrix44::LoadIdentity() {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(_tr, kIdentity, sizeof _tr);
}

void MorphMatrix44::CopyFrom(const float* values) { std::memcpy(_tr, values, sizeof _tr); }

void MorphMatrix44::Multiply(const float* a, const float* b, float* destination) {
    // The product is gathered here first, so destination may be one of the inputs, as in PreScale.
    float c[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            c[4 * i + j] = sum;
        }
    }
    std::memcpy(destination, c, sizeof c);
}

void MorphMatrix44::PreScale(float x, float y) {
    const float s[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Multiply(s, _tr, _tr);
}

// The offset goes through the existing transform: with a scale of 2, an x of 3 moves the result by
// 6.
void MorphMatrix44::PreTranslate(float x, float y) {
    const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    Multiply(t, _tr, _tr);
}

MorphModelMatrix::MorphModelMatrix(float width, float height) : _width(width), _height(height) {
    // Makes the model 2 units high with its proportions kept: 1000 by 2000 becomes 1 by 2.
    SetScale(2.0f / height, 2.0f / height);
}

void MorphModelMatrix::ApplyLayout(mphMap<mphString, float>& layout) {
    // Sizes go first because the centre, right and bottom positions below use the scale. For a
    // width of 1000, a layout width of 2 gives 0.002, and right = 1 then puts the translation at
    // -1. If both sizes are given, the later entry decides.
    for (int32_t i = 0; i < layout.GetSize(); ++i) {
        const mphPair<mphString, float>& entry = layout.GetPair(i);
        if (entry.First == "width") {
            const float s = entry.Second / _width;
            SetScale(s, s);
        } else if (entry.First == "height") {
            const float s = entry.Second / _height;
            SetScale(s, s);
        }
    }
    for (int32_t i = 0; i < layout.GetSize(); ++i) {
        const mphPair<mphString, float>& entry = layout.GetPair(i);
        const float value = entry.Second;
        if (entry.First == "x") {
            SetTranslateX(value);
        } else if (entry.First == "y") {
            SetTranslateY(value);
        } else if (entry.First == "center_x") {
            SetTranslateX(value - _width * GetScaleX() / 2.0f);
        } else if (entry.First == "center_y") {
            SetTranslateY(value - _height * GetScaleY() / 2.0f);
        } else if (entry.First == "top") {
            SetTranslateY(value);
        } else if (entry.First == "bottom") {
            SetTranslateY(value - _height * GetScaleY());
        } else if (entry.First == "left") {
            SetTranslateX(value);
        } else if (entry.First == "right") {
            SetTranslateX(value - _width * GetScaleX());
        }
    }
}
