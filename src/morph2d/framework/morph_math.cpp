/*
 * Moves a point towards its target step by step, and provides easing, angle conversion, cubic
 * solving and string formatting. Only the target point keeps state between calls: Advance reads
 * the target set before it and updates clock, velocity and position in that order. The other
 * functions depend on their arguments alone.
 */
#include "morph2d/framework/morph_math.h"

#include "morph2d/framework/morph_framework.h"
#include "platform/win32/crt.h"

#include <cmath>
#include <cstdarg>

// The vector must not be zero: 0 / 0 would make both parts NaN.
void Vector2::Normalize() {
    const float length = std::pow(X * X + Y * Y, 0.5f);
    X /= length;
    Y /= length;
}

void MorphTargetPoint::Advance(float deltaTimeSeconds) {
    _elapsed += deltaTimeSeconds;
    // The first timed call only sets the starting time, so the point does not move yet.
    if (_lastTime == 0.0f) {
        _lastTime = _elapsed;
        return;
    }
    // Elapsed time counted in frames: 1/60 of a second gives 0.5.
    const float delta = (_elapsed - _lastTime) * static_cast<float>(kFrameRate);
    _lastTime = _elapsed;

    const float maxAcceleration = delta * kMaxSpeedPerFrame / kFramesToMaxSpeed;
    const float dx = _targetX - _x;
    const float dy = _targetY - _y;
    // Close enough on both axes, so the point rests. This also keeps d above zero for the
    // divisions below.
    if (std::fabs(dx) <= kEpsilon && std::fabs(dy) <= kEpsilon) return;

    const float d = std::sqrt(dx * dx + dy * dy);
    const float wantedX = kMaxSpeedPerFrame * dx / d;
    const float wantedY = kMaxSpeedPerFrame * dy / d;
    float ax = wantedX - _velocityX;
    float ay = wantedY - _velocityY;
    const float a = std::sqrt(ax * ax + ay * ay);
    if (a > maxAcceleration || a < -maxAcceleration) {
        ax *= maxAcceleration / a;
        ay *= maxAcceleration / a;
    }
    _velocityX += ax;
    _velocityY += ay;

    // The highest speed from which the acceleration can still stop within d.
    const float maxVelocity =
        0.5f * (std::sqrt(maxAcceleration * maxAcceleration + 16.0f * maxAcceleration * d - 8.0f * maxAcceleration * d) -
                maxAcceleration);
    const float speed = std::sqrt(_velocityX * _velocityX + _velocityY * _velocityY);
    // Brakes near the target. For one frame and d = 0.1 the limit is about 0.064, below the top
    // speed of 0.133; at d = 1 it is about 0.229 and does not bind.
    if (speed > maxVelocity) {
        _velocityX *= maxVelocity / speed;
        _velocityY *= maxVelocity / speed;
    }
    _x += _velocityX;
    _y += _velocityY;
}

float MorphMath::EaseSine(float t) {
    if (t < 0.0f) return 0.0f;
    if (t > 1.0f) return 1.0f;
    return 0.5f - 0.5f * std::cos(Pi * t);
}

float MorphMath::DegToRad(float degrees) { return degrees / 180.0f * Pi; }

// Angle 0 points along +Y and Pi/2 along +X, whereas AngleBetweenDirections measures from +X
// towards +Y. Going from the first to the second therefore gives -Pi/2 there.
Vector2 MorphMath::AngleToDirection(float angle) { return {std::sin(angle), std::cos(angle)}; }

float MorphMath::AngleBetweenDirections(const Vector2& from, const Vector2& to) {
    // The raw difference can span two turns, so it is wrapped: from 170 to -170 degrees is -340,
    // which becomes 20.
    float angle = std::atan2(to.Y, to.X) - std::atan2(from.Y, from.X);
    while (angle < -Pi) angle += 2.0f * Pi;
    while (angle > Pi) angle -= 2.0f * Pi;
    return angle;
}

namespace {

float clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
// Accepts roots slightly outside 0..1 to allow for rounding; clamp01 then pulls them in.
bool in_range(float root) { return std::fabs(root - 0.5f) < 0.51f; }

}  // namespace

float MorphMath::SolveCubicForBezier(float a, float b, float c, float d) {
    if (std::fabs(a) < 1e-5f) {
        if (std::fabs(b) < 1e-5f) return clamp01(std::fabs(c) < 1e-5f ? -d : -d / c);
        return clamp01(-(c + std::sqrt(c * c - 4.0f * b * d)) / (2.0f * b));
    }
    const float e = b / a;
    const float f = c / a;
    const float g = d / a;
    const float p = (3.0f * f - e * e) / 3.0f;
    const float q = (2.0f * e * e * e - 9.0f * e * f + 27.0f * g) / 27.0f;
    const float discriminant = (q / 2.0f) * (q / 2.0f) + (p / 3.0f) * (p / 3.0f) * (p / 3.0f);
    // Three real roots, tried in turn. For 1, -1.5, -1.5, 1 they are 2, -1 and 0.5; the first two
    // are out of range, so the third is returned.
    if (discriminant < 0.0f) {
        const float mp3 = -p / 3.0f;
        const float r = std::sqrt(mp3 * mp3 * mp3);
        float t = -q / (2.0f * r);
        // Rounding can push t just past 1, where acos gives NaN.
        t = t < -1.0f ? -1.0f : (t > 1.0f ? 1.0f : t);
        const float phi = std::acos(t);
        const float k = 2.0f * std::cbrt(r);
        const float root1 = k * std::cos(phi / 3.0f) - e / 3.0f;
        if (in_range(root1)) return clamp01(root1);
        const float root2 = k * std::cos((phi + 2.0f * Pi) / 3.0f) - e / 3.0f;
        if (in_range(root2)) return clamp01(root2);
        return clamp01(k * std::cos((phi + 4.0f * Pi) / 3.0f) - e / 3.0f);
    }
    if (discriminant == 0.0f) {
        const float u = q / 2.0f < 0.0f ? std::cbrt(-q / 2.0f) : -std::cbrt(q / 2.0f);
        const float root1 = 2.0f * u - e / 3.0f;
        if (in_range(root1)) return clamp01(root1);
        return clamp01(-u - e / 3.0f);
    }
    const float s = std::sqrt(discriminant);
    return clamp01(std::cbrt(s - q / 2.0f) - std::cbrt(s + q / 2.0f) - e / 3.0f);
}

mphString FormatString(const char* format, ...) {
    char local[256];
    char* buffer = local;
    uint32_t size = sizeof local;
    for (;;) {
        // A pass uses up the argument list, so each retry starts it again. A text of 300
        // characters is cut at 256 and fits at 512.
        va_list args;
        va_start(args, format);
        const int written = _vsnprintf_s(buffer, size, _TRUNCATE, format, args);
        va_end(args);
        // A bad format cuts every time: stop growing at a bound and keep the cut text.
        if (written >= 0 || size >= (1u << 24)) break;
        if (buffer != local) MorphDeallocate(buffer);
        size *= 2;
        buffer = static_cast<char*>(MorphAllocate(size));
    }
    mphString text(buffer);
    if (buffer != local) MorphDeallocate(buffer);
    return text;
}
