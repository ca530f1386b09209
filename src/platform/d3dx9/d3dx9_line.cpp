/*
 * Draws connected line segments as screen-space triangles, since width and soft edges are made
 * from geometry. Draw takes pixel positions directly; DrawTransform goes through a matrix,
 * near-plane clipping and the viewport first. Both fill quads_ and hand it to flush, which submits
 * one triangle list. Begin saves the device state it changes and End restores it; a draw outside
 * such a pair opens and closes its own, so bracketing several draws saves repeated state changes.
 * After OnLostDevice, Begin and the draws fail until OnResetDevice.
 */
#include "platform/d3dx9/d3dx9_line.h"

#include "platform/com/com_object.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The field order must match screen_fvf, position with rhw and then diffuse colour, because the
// device reads these structs as raw vertices.
struct screen_vertex_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD screen_fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct clip_t {
    float x, y, z, w;
};

// Row vector times matrix with an input w of 1. The result stays undivided because clipping has to
// happen before the division by w.
clip_t to_clip(const D3DXVECTOR3& p, const D3DXMATRIX* m) {
    if (!m) return {p.x, p.y, p.z, 1.0f};
    return {p.x * m->_11 + p.y * m->_21 + p.z * m->_31 + m->_41, p.x * m->_12 + p.y * m->_22 + p.z * m->_32 + m->_42,
            p.x * m->_13 + p.y * m->_23 + p.z * m->_33 + m->_43, p.x * m->_14 + p.y * m->_24 + p.z * m->_34 + m->_44};
}

clip_t lerp(const clip_t& a, const clip_t& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// Render states Begin sets, with their values.
constexpr std::pair<D3DRENDERSTATETYPE, DWORD> line_states[] = {
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
};
// Stage 0 passes the vertex colour and alpha through alone, so the alpha of each vertex is what
// blending sees.
constexpr std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> line_stage_states[] = {
    {D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
};

class line_t final : public platform::com::object<ID3DXLine> {
public:
    explicit line_t(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }
    ~line_t() override {
        // An open Begin is ended while the device reference is still held, as End needs the device
        // to restore its state.
        if (begun_) End();
        device_->Release();
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }

    HRESULT Begin() override {
        if (lost_ || begun_) return D3DERR_INVALIDCALL;
        begun_ = true;
        // Each value is remembered with whether reading it succeeded. Begin changes, and End
        // restores, only what could be read, so nothing is overwritten that cannot be put back.
        saved_fvf_ = device_->GetFVF(&fvf_) == D3D_OK;
        texture_ = nullptr;
        // GetTexture adds a reference, which this object holds until End releases it.
        saved_texture_ = device_->GetTexture(0, &texture_) == D3D_OK;
        for (size_t i = 0; i < std::size(line_states); ++i) {
            saved_states_[i] = device_->GetRenderState(line_states[i].first, &states_[i]) == D3D_OK;
            if (saved_states_[i]) device_->SetRenderState(line_states[i].first, line_states[i].second);
        }
        for (size_t i = 0; i < std::size(line_stage_states); ++i) {
            saved_stage_[i] = device_->GetTextureStageState(0, line_stage_states[i].first, &stage_[i]) == D3D_OK;
            if (saved_stage_[i]) device_->SetTextureStageState(0, line_stage_states[i].first, line_stage_states[i].second);
        }
        if (saved_fvf_) device_->SetFVF(screen_fvf);
        if (saved_texture_) device_->SetTexture(0, nullptr);
        return D3D_OK;
    }

    HRESULT End() override {
        if (!begun_) return D3DERR_INVALIDCALL;
        begun_ = false;
        if (saved_texture_) {
            // The texture goes back to the device before its reference is dropped, so it stays
            // alive throughout. A null texture is restored as well, leaving the stage empty as it
            // was.
            device_->SetTexture(0, texture_);
            if (texture_) texture_->Release();
            texture_ = nullptr;
        }
        if (saved_fvf_) device_->SetFVF(fvf_);
        // Testing before decrementing runs an unsigned index from the last entry down to 0 without
        // wrapping.
        for (size_t i = std::size(line_stage_states); i-- > 0;) {
            if (saved_stage_[i]) device_->SetTextureStageState(0, line_stage_states[i].first, stage_[i]);
        }
        for (size_t i = std::size(line_states); i-- > 0;) {
            if (saved_states_[i]) device_->SetRenderState(line_states[i].first, states_[i]);
        }
        return D3D_OK;
    }

    HRESULT DrawTransform(const D3DXVECTOR3* vertices, DWORD count, const D3DXMATRIX* transform,
                          D3DCOLOR colour) override {
        if (lost_ || (!vertices && count)) return D3DERR_INVALIDCALL;
        // Fewer than two points make no segment, which counts as success; a null array is accepted
        // only with a count of 0.
        if (count < 2) return D3D_OK;
        D3DVIEWPORT9 viewport{};
        if (device_->GetViewport(&viewport) != D3D_OK) return D3DERR_INVALIDCALL;
        quads_.clear();
        clip_t a = to_clip(vertices[0], transform);
        for (DWORD i = 1; i < count; ++i) {
            const clip_t b = to_clip(vertices[i], transform);
            segment(a, b, viewport, colour);
            // The end of one segment starts the next, so each vertex is transformed once.
            // segment() takes copies, so its clipping does not alter the shared point.
            a = b;
        }
        return flush();
    }

    // Draws the collected triangles, beginning and ending around them when
    // the caller has not begun.
    HRESULT flush() {
        // Nothing may be left when all segments were clipped away or had no length; the device
        // state is then not touched.
        if (quads_.empty()) return D3D_OK;
        const bool own_begin = !begun_;
        if (own_begin && Begin() != D3D_OK) return D3DERR_INVALIDCALL;
        const HRESULT hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads_.size() / 3),
                                                    quads_.data(), sizeof(screen_vertex_t));
        // State is restored even when the draw failed, and the caller still gets the draw's
        // result.
        if (own_begin) End();
        return hr;
    }

    HRESULT Draw(const D3DXVECTOR2* vertices, DWORD count, D3DCOLOR colour) override {
        if (lost_ || (!vertices && count)) return D3DERR_INVALIDCALL;
        if (count < 2) return D3D_OK;
        quads_.clear();
        for (DWORD i = 1; i < count; ++i) {
            // The coordinates are already pixels, so depth is 0 and rhw 1, and the viewport is not
            // consulted.
            const screen_vertex_t p{vertices[i - 1].x, vertices[i - 1].y, 0.0f, 1.0f, colour};
            const screen_vertex_t q{vertices[i].x, vertices[i].y, 0.0f, 1.0f, colour};
            screen_segment(p, q, colour);
        }
        return flush();
    }

    HRESULT SetWidth(float width) override {
        // Written as a negation so that NaN is refused along with negative widths.
        if (!(width >= 0.0f)) return D3DERR_INVALIDCALL;
        width_ = width;
        return D3D_OK;
    }
    float GetWidth() override { return width_; }
    HRESULT SetAntialias(BOOL antialias) override {
        antialias_ = antialias != FALSE;
        return D3D_OK;
    }
    BOOL GetAntialias() override { return antialias_ ? TRUE : FALSE; }

    HRESULT OnLostDevice() override {
        // Ending here restores the saved state and releases the held texture, so no reference to
        // it is kept while the device is lost.
        if (begun_) End();
        lost_ = true;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override {
        lost_ = false;
        return D3D_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ID3DXLine; }

    // Appends the triangles of one segment, clipped at the near plane (z = 0
    // in clip space); nothing when both ends lie before it.
    void segment(clip_t a, clip_t b, const D3DVIEWPORT9& vp, D3DCOLOR colour) {
        if (a.z < 0.0f && b.z < 0.0f) return;
        // The fraction is where z reaches 0: with a.z = -1 and b.z = 3 it is -1 / -4 = 0.25, and
        // -1 + 4 * 0.25 = 0. At most one end is moved, since two negative ends returned above.
        if (a.z < 0.0f) a = lerp(a, b, a.z / (a.z - b.z));
        if (b.z < 0.0f) b = lerp(b, a, b.z / (b.z - a.z));
        // The division below needs a positive w, and a NaN fails this test too.
        if (!(a.w > 0.0f) || !(b.w > 0.0f)) return;
        const auto screen = [&](const clip_t& c) {
            const float rhw = 1.0f / c.w;
            return screen_vertex_t{float(vp.X) + (1.0f + c.x * rhw) * float(vp.Width) * 0.5f,
                                   float(vp.Y) + (1.0f - c.y * rhw) * float(vp.Height) * 0.5f,
                                   vp.MinZ + c.z * rhw * (vp.MaxZ - vp.MinZ), rhw, colour};
        };
        screen_segment(screen(a), screen(b), colour);
    }

    // Widens one segment into one to three bands along its normal. Segments are independent: no
    // join is added where two meet at an angle.
    void screen_segment(const screen_vertex_t& p, const screen_vertex_t& q, D3DCOLOR colour) {
        const float dx = q.x - p.x, dy = q.y - p.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A segment without length has no direction to take a normal from, and dividing by it
        // would fill the vertices with NaN.
        if (!(length > 0.0f) || !std::isfinite(length)) return;
        // The unit direction turned a quarter: from (0, 0) to (10, 0) the normal is (0, 1), so a
        // width of 4 covers y from -2 to 2.
        const float nx = -dy / length, ny = dx / length;
        const float half = width_ * 0.5f;
        if (!antialias_) {
            band(p, q, nx, ny, -half, half, colour, colour);
            return;
        }
        // Soft edges straddle the true edge by half a pixel. Width 4 gives a solid core out to 1.5
        // and fades from there to 2.5; width 1 gives inner 0 and outer 1, two fades meeting in the
        // middle with no core.
        const float inner = std::max(half - 0.5f, 0.0f), outer = half + 0.5f;
        // Only the alpha is cleared. Keeping the colour channels makes the edge fade out without
        // shifting towards black.
        const D3DCOLOR clear = colour & 0x00FFFFFFu;
        band(p, q, nx, ny, -outer, -inner, clear, colour);
        if (inner > 0.0f) band(p, q, nx, ny, -inner, inner, colour, colour);
        band(p, q, nx, ny, inner, outer, colour, clear);
    }

    // The quad between the offsets `from` and `to` along the normal, coloured
    // `c0` on the `from` side and `c1` on the `to` side.
    void band(const screen_vertex_t& p, const screen_vertex_t& q, float nx, float ny, float from, float to,
              D3DCOLOR c0, D3DCOLOR c1) {
        const auto at = [&](const screen_vertex_t& v, float offset, D3DCOLOR c) {
            return screen_vertex_t{v.x + nx * offset, v.y + ny * offset, v.z, v.rhw, c};
        };
        const screen_vertex_t v0 = at(p, from, c0), v1 = at(q, from, c0), v2 = at(q, to, c1), v3 = at(p, to, c1);
        // Two triangles share the diagonal from v0 to v2, giving six vertices per band; flush
        // relies on the total being a multiple of three.
        for (const screen_vertex_t& v : {v0, v1, v2, v0, v2, v3}) quads_.push_back(v);
    }

    IDirect3DDevice9* device_;
    float width_ = 1.0f;
    bool antialias_ = false;
    bool begun_ = false;
    bool lost_ = false;
    // Scratch for one draw call, cleared at the start of each; keeping it as a member reuses its
    // memory.
    std::vector<screen_vertex_t> quads_;
    // What Begin changed, for End.
    DWORD fvf_ = 0;
    bool saved_fvf_ = false;
    IDirect3DBaseTexture9* texture_ = nullptr;
    bool saved_texture_ = false;
    DWORD states_[std::size(line_states)] = {};
    bool saved_states_[std::size(line_states)] = {};
    DWORD stage_[std::size(line_stage_states)] = {};
    bool saved_stage_[std::size(line_stage_states)] = {};
};

}  // namespace

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line) {
    if (!line) return D3DERR_INVALIDCALL;
    *line = nullptr;
    // The output is nulled before this check, so a caller passing no device gets null rather than
    // a stale pointer.
    if (!device) return D3DERR_INVALIDCALL;
    *line = new line_t(device);
    return D3D_OK;
}
