/*
 * Trigonometry and powers computed in double precision, a wrap of a value into a period, and the
 * offset reached by a yaw, pitch and distance. The offset is found by sending the origin through
 * the matrix built here.
 */
#include "engine/float_math.h"

#include <cmath>
#include <limits>

namespace dunvel {

float cosf_sse(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float sinf_sse(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float asinf_sse(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
double powf_int(float x, int n) { return std::pow(static_cast<double>(x), static_cast<double>(n)); }

float float_wrap_mod(float x, const float& period) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN goes first because it fails every comparison below.
    if (std::isnan(x) || std::isnan(period)) return nan;
    if (period <= 0.0f) return 0.0f;
    if (std::isinf(period)) return nan;
    if (std::isinf(x)) return x < 0.0f ? 0.0f : period;
    if (x < 0.0f) {
        const float quotient = -x / period;
        const auto k = static_cast<float>(std::floor(static_cast<double>(quotient)));
        // Lifts x to above 0 and at most about one period: -7 with period 3 gives 6 + 3 - 7 = 2.
        // An exact multiple such as -6 gives 3, which the fmod turns into 0.
        x = k * period + period + x;
    }
    return static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(period)));
}

// D3DX transforms row vectors, so the factors apply left to right: move along z, then pitch, then
// yaw. Swapping them changes the result.
D3DXMATRIX* rotation_matrix_xy(D3DXMATRIX* out, float yaw, float pitch, float distance) {
    if (distance == 0.0f) D3DXMatrixIdentity(out);
    else D3DXMatrixTranslation(out, 0.0f, 0.0f, distance);
    if (pitch != 0.0f) {
        D3DXMATRIX turn;
        D3DXMatrixRotationX(&turn, pitch);
        D3DXMatrixMultiply(out, out, &turn);
    }
    if (yaw != 0.0f) {
        D3DXMATRIX turn;
        D3DXMatrixRotationY(&turn, yaw);
        D3DXMatrixMultiply(out, out, &turn);
    }
    return out;
}

// Gives the vector from CameraEye's eye to its target for the same angles and distance.
D3DXVECTOR3* polar_offset(D3DXVECTOR3* out, float yaw, float pitch, float distance) {
    D3DXMATRIX m;
    rotation_matrix_xy(&m, yaw, pitch, distance);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(out, &origin, &m);
    return out;
}

}  // namespace dunvel
