// Small helpers of the models: a point that follows its target with limited
// speed and acceleration, easing, angles, the cubic solver the Bezier
// segments of motions use, and printf-style formatting into a framework
// string.
#pragma once

#include "morph2d/framework/mph_string.h"

// A default vector is zero and has no direction, so it must not be normalized.
struct Vector2 {
    float X = 0;
    float Y = 0;

    Vector2() = default;
    Vector2(float x, float y) : X(x), Y(y) {}
    Vector2 operator+(const Vector2& o) const { return {X + o.X, Y + o.Y}; }
    Vector2 operator-(const Vector2& o) const { return {X - o.X, Y - o.Y}; }
    Vector2 operator*(float s) const { return {X * s, Y * s}; }
    Vector2& operator*=(float s) {
        X *= s;
        Y *= s;
        return *this;
    }
    Vector2& operator/=(float s) {
        X /= s;
        Y /= s;
        return *this;
    }
    void Normalize();
};

// Set a target, call Advance once per step, then read the position. A new target leaves position
// and velocity alone, so the point turns towards it gradually.
class MorphTargetPoint {
public:
    static constexpr int kFrameRate = 30;
    static constexpr float kEpsilon = 0.01f;
    static constexpr float kMaxSpeedPerFrame = 4.0f / 30.0f;
    // 4.5 frames, or 0.15 seconds at 30 frames a second, which limits the speed change to about
    // 0.03 per frame.
    static constexpr float kFramesToMaxSpeed = 0.15f * 30.0f;

    MorphTargetPoint() = default;
    virtual ~MorphTargetPoint() = default;

    void SetTarget(float x, float y) {
        _targetX = x;
        _targetY = y;
    }
    float GetX() const { return _x; }
    float GetY() const { return _y; }
    float GetVelocityX() const { return _velocityX; }
    float GetVelocityY() const { return _velocityY; }
    void Advance(float deltaTimeSeconds);

private:
    float _targetX = 0, _targetY = 0;
    float _x = 0, _y = 0;
    float _velocityX = 0, _velocityY = 0;
    // A _lastTime of 0 means that no step has been timed yet.
    float _lastTime = 0, _elapsed = 0;
};

class MorphMath {
public:
    static constexpr float Pi = 3.1415927f;

    static float EaseSine(float t);
    static float DegToRad(float degrees);
    static Vector2 AngleToDirection(float angle);
    static float AngleBetweenDirections(const Vector2& from, const Vector2& to);
    // Finds a t from 0 to 1 where a*t^3 + b*t^2 + c*t + d is zero.
    static float SolveCubicForBezier(float a, float b, float c, float d);
};

// The attribute lets the compiler check the arguments against the format string.
mphString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
