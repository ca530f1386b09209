// Scope objects that save the device state the toolkit changes while it
// draws and put it back when they end. Each state is read first; a state
// whose read failed is set but never restored. Without a device they do
// nothing.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"

#include <cstdint>

namespace menu2 {

// The device the toolkit draws with (null: none).
[[nodiscard]] IDirect3DDevice9* ui_device();
// The device reports a usable scissor test (read from its caps each time).
[[nodiscard]] bool CanScissor();

// One render or sampler state: the value before the scope and whether it was read.
struct saved_state_t {
    DWORD value = 0;
    bool read = false;
};

// The toolkit's standard 2D state: culling counter-clockwise, no lighting,
// depth test always without writes, source-alpha blending, no alpha or
// scissor test, no stencil, wrap addressing, point or linear filtering, no
// stream source or index buffer, and a texture size divisor of 1.
class UiDrawStateScope {
public:
    explicit UiDrawStateScope(bool linear);
    ~UiDrawStateScope();
    UiDrawStateScope(const UiDrawStateScope&) = delete;
    UiDrawStateScope& operator=(const UiDrawStateScope&) = delete;

private:
    static constexpr int render_count = 20;
    IDirect3DDevice9* device_;
    D3DRENDERSTATETYPE render_types_[render_count];
    saved_state_t render_[render_count];
    saved_state_t stencil_pass_;
    saved_state_t sampler_[4];  // address U, address V, min filter, mag filter
    IDirect3DVertexBuffer9* stream_ = nullptr;
    UINT stream_offset_ = 0, stream_stride_ = 0;
    bool stream_read_ = false;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    bool indices_read_ = false;
    IDirect3DBaseTexture9* texture_ = nullptr;
    bool texture_read_ = false;
    DWORD fvf_ = 0;
    bool fvf_read_ = false;
    unsigned divisor_;
};

// Stage-0 minification and magnification filters set for the scope.
class SamplerFilterGuard {
public:
    explicit SamplerFilterGuard(D3DTEXTUREFILTERTYPE filter);
    ~SamplerFilterGuard();
    SamplerFilterGuard(const SamplerFilterGuard&) = delete;
    SamplerFilterGuard& operator=(const SamplerFilterGuard&) = delete;

private:
    saved_state_t min_, mag_;
};

// Clips drawing to a rectangle: the scissor test where the device can do it,
// else the viewport (min z 0, max z 1000). Everything applied is undone at
// the end.
class ClipRectGuard {
public:
    explicit ClipRectGuard(const RECT* r);
    ~ClipRectGuard();
    ClipRectGuard(const ClipRectGuard&) = delete;
    ClipRectGuard& operator=(const ClipRectGuard&) = delete;

    // Undoes what is applied, then applies r.
    void Set(const RECT* r);
    // Applies a rectangle given while nothing could be applied.
    void ApplyPending();

private:
    void apply(const RECT& r);
    void undo_scissor();
    void undo_viewport();

    DWORD scissor_test_ = 0;
    bool scissor_test_read_ = false;
    RECT scissor_{};
    bool scissor_read_ = false;
    bool scissor_applied_ = false;
    D3DVIEWPORT9 viewport_{};
    bool viewport_read_ = false;
    bool viewport_applied_ = false;
    const RECT* pending_ = nullptr;
    bool has_pending_ = false;
};

// The texture size divisor for the scope (a saved 0 restores as 1).
class TextureScaleGuard {
public:
    explicit TextureScaleGuard(unsigned divisor = 1);
    ~TextureScaleGuard();
    TextureScaleGuard(const TextureScaleGuard&) = delete;
    TextureScaleGuard& operator=(const TextureScaleGuard&) = delete;

private:
    unsigned saved_;
};

// The program-wide 2D draw depth for the scope.
class DepthGuard {
public:
    explicit DepthGuard(float depth);
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    float saved_;
};

// Puts a saved scissor rectangle back when `saved` is set.
class ScissorRectRestore {
public:
    ScissorRectRestore();
    ~ScissorRectRestore();
    ScissorRectRestore(const ScissorRectRestore&) = delete;
    ScissorRectRestore& operator=(const ScissorRectRestore&) = delete;

    RECT rect{};
    bool saved = false;
};

}  // namespace menu2
