// The Framework's 4x4 matrix in the row-vector layout the renderer hands to
// its effect unchanged: x' = m0 x + m4 y + m12, y' = m1 x + m5 y + m13. Also
// the view matrix with its screen limits, and the float rectangle.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

class MorphMatrix44 {
public:
    MorphMatrix44() { LoadIdentity(); }
    virtual ~MorphMatrix44() = default;
    MorphMatrix44(const MorphMatrix44&) = default;
    MorphMatrix44& operator=(const MorphMatrix44&) = default;

    void LoadIdentity();
    float* GetArray() { return _tr; }
    const float* GetArray() const { return _tr; }
    void CopyFrom(const float* values);
    // destination = a x b; the destination may be a or b.
    static void Multiply(const float* a, const float* b, float* destination);

    void SetScale(float x, float y) {
        _tr[0] = x;
        _tr[5] = y;
    }
    void SetTranslateX(float x) { _tr[12] = x; }
    void SetTranslateY(float y) { _tr[13] = y; }
    void PreScale(float x, float y);
    void PreTranslate(float x, float y);
    float GetScaleX() const { return _tr[0]; }
    float GetScaleY() const { return _tr[5]; }
    float TransformX(float x) const { return _tr[0] * x + _tr[12]; }
    float TransformY(float y) const { return _tr[5] * y + _tr[13]; }
    float InvertTransformX(float x) const { return (x - _tr[12]) / _tr[0]; }
    float InvertTransformY(float y) const { return (y - _tr[13]) / _tr[5]; }

protected:
    float _tr[16];
};

class MorphViewMatrix : public MorphMatrix44 {
public:
    void SetScreenRect(float left, float right, float bottom, float top) {
        _screenLeft = left, _screenRight = right, _screenTop = top, _screenBottom = bottom;
    }
    void SetMaxScreenRect(float left, float right, float bottom, float top) {
        _maxLeft = left, _maxRight = right, _maxTop = top, _maxBottom = bottom;
    }
    void SetMaxScale(float scale) { _maxScale = scale; }
    void SetMinScale(float scale) { _minScale = scale; }
    float GetScreenLeft() const { return _screenLeft; }
    float GetScreenRight() const { return _screenRight; }
    float GetScreenTop() const { return _screenTop; }
    float GetScreenBottom() const { return _screenBottom; }
    float GetMaxScale() const { return _maxScale; }
    float GetMinScale() const { return _minScale; }

private:
    float _screenLeft = 0, _screenRight = 0, _screenTop = 0, _screenBottom = 0;
    float _maxLeft = 0, _maxRight = 0, _maxTop = 0, _maxBottom = 0;
    float _maxScale = 0, _minScale = 0;
};

class mphRectF {
public:
    mphRectF() = default;
    mphRectF(float x, float y, float w, float h) : X(x), Y(y), Width(w), Height(h) {}
    virtual ~mphRectF() = default;
    mphRectF(const mphRectF&) = default;
    mphRectF& operator=(const mphRectF&) = default;

    void Grow(float w, float h) {
        X -= w;
        Y -= h;
        Width += w * 2;
        Height += h * 2;
    }

    float X, Y, Width, Height;
};

// A matrix that knows the model's canvas size (model units) and lays the
// model out from named values.
class MorphModelMatrix : public MorphMatrix44 {
public:
    MorphModelMatrix(float width, float height);
    void ApplyLayout(mphMap<mphString, float>& layout);
    float GetWidth() const { return _width; }
    float GetHeight() const { return _height; }

private:
    float _width;
    float _height;
};
