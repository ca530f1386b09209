#include "effect/vertex_mgr.h"

#include "effect/effect_resource.h"
#include "effect/effect_step.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

CVertexMgr* g_batchers[kBillboardPassCount] = {};

uint16_t g_quad_indices[kQuadIndexCount] = {65535};
alignas(16) uint8_t g_batch[kBatchVertexCount * sizeof(BillboardVertex)];
UINT g_batch_count = 0;

// The batch state of the run being collected.
DWORD g_batch_fvf = 0;
UINT g_batch_stride = 0;
uint8_t g_batch_z_enable = 1;
D3DTexture* g_batch_texture = nullptr;
// The run being collected had pieces that were left out as leaving no trace:
// its state is still set when it flushes, as if they had been drawn.
bool g_batch_left_out = false;

void build_quad_indices() {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t* q = &g_quad_indices[i * 6];
        const uint16_t base = static_cast<uint16_t>(i * 4);
        q[0] = base;
        q[1] = base + 1;
        q[2] = base + 2;
        q[3] = base + 2;
        q[4] = base + 1;
        q[5] = base + 3;
    }
}

IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

DWORD render_state(IDirect3DDevice9* d, D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    (void)d->GetRenderState(state, &value);
    return value;
}

DWORD stage_state(IDirect3DDevice9* d, DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    (void)d->GetTextureStageState(stage, type, &value);
    return value;
}

// When a piece leaves the target, depth and stencil exactly as they were
// under the state a batcher draws with, so that leaving it out of the batch
// changes no pixel: a piece whose every vertex alpha is below `alpha_limit`
// (0: never), and a pre-transformed piece wholly beyond the far plane or
// outside the viewport, which the clipper drops anyway. The software renderer
// pays for every pixel a piece covers, faded-out particles included.
struct unseen_rule_t {
    uint32_t alpha_limit[2] = {0, 0};  // by the run's depth-test setting
    D3DVIEWPORT9 viewport{};
    bool viewport_known = false;

    explicit unseen_rule_t(IDirect3DDevice9* d) {
        if (!d) return;
        viewport_known = SUCCEEDED(d->GetViewport(&viewport));
        // The pieces' alpha is the vertex alpha, or that times the texture's
        // (at most one), and no later stage changes it.
        const DWORD op = stage_state(d, 0, D3DTSS_ALPHAOP), a1 = stage_state(d, 0, D3DTSS_ALPHAARG1),
                    a2 = stage_state(d, 0, D3DTSS_ALPHAARG2);
        auto vertex = [](DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; };
        const bool alpha_at_most_vertex =
            (op == D3DTOP_MODULATE && ((a1 == D3DTA_TEXTURE && vertex(a2)) || (vertex(a1) && a2 == D3DTA_TEXTURE))) ||
            (op == D3DTOP_SELECTARG1 && vertex(a1)) || (op == D3DTOP_SELECTARG2 && vertex(a2));
        if (!alpha_at_most_vertex || stage_state(d, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE) return;
        // The alpha test drops every pixel of such a piece: nothing is written.
        if (render_state(d, D3DRS_ALPHATESTENABLE)) {
            const DWORD func = render_state(d, D3DRS_ALPHAFUNC), ref = render_state(d, D3DRS_ALPHAREF) & 0xFF;
            uint32_t limit = 0;
            if (func == D3DCMP_GREATEREQUAL) limit = ref;
            else if (func == D3DCMP_GREATER) limit = ref + 1;
            else if (func == D3DCMP_EQUAL && ref > 0) limit = 1;
            if (limit > 0) {
                alpha_limit[0] = alpha_limit[1] = std::min<uint32_t>(limit, 256);
                return;
            }
        }
        // Blending by source alpha: alpha 0 adds nothing to colour or alpha,
        // but the piece still writes depth while depth writes are on.
        const DWORD dest = render_state(d, D3DRS_DESTBLEND);
        const bool blends_by_alpha = render_state(d, D3DRS_ALPHABLENDENABLE) &&
                                     render_state(d, D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA &&
                                     (dest == D3DBLEND_INVSRCALPHA || dest == D3DBLEND_ONE) &&
                                     render_state(d, D3DRS_BLENDOP) == D3DBLENDOP_ADD &&
                                     !render_state(d, D3DRS_SEPARATEALPHABLENDENABLE);
        if (!blends_by_alpha || render_state(d, D3DRS_STENCILENABLE)) return;
        alpha_limit[0] = 1;
        if (!render_state(d, D3DRS_ZWRITEENABLE)) alpha_limit[1] = 1;
    }

    template <class Vertex> bool faded(const Vertex* v, int count, uint8_t z_enable) const {
        const uint32_t limit = alpha_limit[z_enable ? 1 : 0];
        if (limit == 0) return false;
        for (int i = 0; i < count; ++i)
            if ((v[i].diffuse >> 24) >= limit) return false;
        return true;
    }

    bool clipped(const BillboardVertex* v, int count) const {
        bool far = true, left = true, right = true, above = true, below = true;
        const float x0 = static_cast<float>(viewport.X) - 1.0f, y0 = static_cast<float>(viewport.Y) - 1.0f;
        const float x1 = static_cast<float>(viewport.X + viewport.Width) + 1.0f;
        const float y1 = static_cast<float>(viewport.Y + viewport.Height) + 1.0f;
        for (int i = 0; i < count; ++i) {
            far = far && v[i].z > 1.0f;
            left = left && v[i].x < x0;
            right = right && v[i].x > x1;
            above = above && v[i].y < y0;
            below = below && v[i].y > y1;
        }
        return far || (viewport_known && (left || right || above || below));
    }

    // True when the piece of `count` vertices in `fvf` can be left out.
    bool unseen(const void* vertices, int count, DWORD fvf, uint8_t z_enable) const {
        if (count <= 0) return false;
        if (fvf == kBillboardFVF) {
            const auto* v = static_cast<const BillboardVertex*>(vertices);
            return faded(v, count, z_enable) || clipped(v, count);
        }
        if (fvf == kPrimitiveFVF) return faded(static_cast<const PrimitiveVertex*>(vertices), count, z_enable);
        return false;
    }
};

// ---- the quad pulled in to its texture's drawn texels ----

// A glow's texture is mostly clear border; under a state where a texel of
// alpha 0 leaves the target as it was (the unseen rule's), every pixel of
// that border is still paid for by a software renderer. The quad is pulled
// in to the texels whose alpha is above 0, its corners and texture
// coordinates moved together so every pixel left samples what it did.

// The texels of a texture whose alpha is above 0, read once, and the
// drawn box found in each cell asked for.
struct texel_alphas_t {
    UINT width = 0, height = 0;
    std::vector<uint8_t> drawn;  // 1 where alpha > 0, row by row; empty: unreadable
    struct cell_t {
        LONG left, top, right, bottom;  // the cell, texels
        LONG box[4];                    // what is kept of it, texels; left >= right when nothing is
    };
    std::vector<cell_t> cells;
};

// By file, format and size: textures loaded from one file nobody writes into
// hold the same texels, whichever object holds them.
std::map<std::string, texel_alphas_t>& texel_alphas() {
    static std::map<std::string, texel_alphas_t> by_file;
    return by_file;
}

texel_alphas_t read_alphas(D3DTexture* texture) {
    texel_alphas_t out;
    out.width = texture->texture_width;
    out.height = texture->texture_height;
    IDirect3DDevice9* d = device();
    auto* t = static_cast<IDirect3DTexture9*>(texture->texture);
    if (!d || !t || t->GetType() != D3DRTYPE_TEXTURE || out.width == 0 || out.height == 0) return out;
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(t->GetSurfaceLevel(0, &level)) &&
        SUCCEEDED(d->CreateOffscreenPlainSurface(out.width, out.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr)) &&
        SUCCEEDED(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_NONE, 0))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            out.drawn.resize(size_t{out.width} * out.height);
            for (UINT y = 0; y < out.height; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
                for (UINT x = 0; x < out.width; ++x) out.drawn[size_t{y} * out.width + x] = row[x * 4 + 3] != 0;
            }
            (void)copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (level) level->Release();
    return out;
}

// What of the cell (texels, any range: the texture wraps) a quad must keep:
// the texels whose alpha is above 0 among the cell and one texel round it
// (a linear filter reaches that far), then one texel more each side.
// Null when the texture cannot be read.
const LONG* kept_box(D3DTexture* texture, const LONG (&cell)[4]) {
    const std::string key = texture->path + '|' + std::to_string(texture->format) + '|' +
                            std::to_string(texture->texture_width) + 'x' + std::to_string(texture->texture_height);
    auto [it, made] = texel_alphas().try_emplace(key);
    texel_alphas_t& a = it->second;
    if (made) a = read_alphas(texture);
    if (a.drawn.empty()) return nullptr;
    for (const texel_alphas_t::cell_t& c : a.cells)
        if (c.left == cell[0] && c.top == cell[1] && c.right == cell[2] && c.bottom == cell[3]) return c.box;
    texel_alphas_t::cell_t c{cell[0], cell[1], cell[2], cell[3], {1, 1, 0, 0}};
    const auto w = static_cast<LONG>(a.width), h = static_cast<LONG>(a.height);
    LONG left = cell[2] + 1, top = cell[3] + 1, right = cell[0] - 1, bottom = cell[1] - 1;
    for (LONG y = cell[1] - 1; y <= cell[3]; ++y) {
        const uint8_t* row = a.drawn.data() + size_t(((y % h) + h) % h) * a.width;
        for (LONG x = cell[0] - 1; x <= cell[2]; ++x) {
            if (!row[((x % w) + w) % w]) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (left < right) {
        c.box[0] = left - 1;
        c.box[1] = top - 1;
        c.box[2] = right + 1;
        c.box[3] = bottom + 1;
    }
    a.cells.push_back(c);
    return a.cells.back().box;
}

template <class Vertex> bool same_shading(const Vertex* v) {
    for (int i = 1; i < 4; ++i)
        if (v[i].diffuse != v[0].diffuse || v[i].specular != v[0].specular) return false;
    return true;
}

// Corner (s, t) of the quad v (top-left, top-right, bottom-left,
// bottom-right), its position and texture coordinates blended; exact at the
// corners themselves.
float blend4(float a, float b, float c, float e, float s, float t) {
    const float top = s == 0.0f ? a : s == 1.0f ? b : a + (b - a) * s;
    const float bottom = s == 0.0f ? c : s == 1.0f ? e : c + (e - c) * s;
    return t == 0.0f ? top : t == 1.0f ? bottom : top + (bottom - top) * t;
}

struct trim_rule_t {
    bool on[2] = {false, false};  // by the run's depth-test setting

    trim_rule_t(IDirect3DDevice9* d, const unseen_rule_t& unseen) {
        if (!d) return;
        // The pixel's alpha is the texel's, or that times the vertex's.
        const DWORD op = stage_state(d, 0, D3DTSS_ALPHAOP), a1 = stage_state(d, 0, D3DTSS_ALPHAARG1),
                    a2 = stage_state(d, 0, D3DTSS_ALPHAARG2);
        auto vertex = [](DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; };
        const bool follows_texel =
            (op == D3DTOP_MODULATE && ((a1 == D3DTA_TEXTURE && vertex(a2)) || (vertex(a1) && a2 == D3DTA_TEXTURE))) ||
            (op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE);
        if (!follows_texel || stage_state(d, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE) return;
        // Texels as they are, or blended with their neighbours, from level 0.
        DWORD min = 0, mag = 0, mip = 0;
        (void)d->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
        (void)d->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
        (void)d->GetSamplerState(0, D3DSAMP_MIPFILTER, &mip);
        auto plain = [](DWORD f) { return f == D3DTEXF_POINT || f == D3DTEXF_LINEAR; };
        if (!plain(min) || !plain(mag)) return;
        mip_filter = mip;
        // The unseen rule leaves out what a vertex alpha of 0 leaves as it
        // was; the same holds for a texel alpha of 0.
        on[0] = unseen.alpha_limit[0] >= 1;
        on[1] = unseen.alpha_limit[1] >= 1;
    }

    DWORD mip_filter = D3DTEXF_NONE;

    // Pulls the quad of `count` vertices in; false when nothing of it is
    // left to draw.
    bool trim(void* vertices, int count, DWORD fvf, uint8_t z_enable, D3DTexture* texture) const {
        if (count != 4 || !on[z_enable ? 1 : 0] || !texture || !texture->texture || !(texture->flags & D3DTexture::flag_keep) ||
            texture->path.empty() || texture->texture_width == 0 || texture->texture_height == 0)
            return true;
        // Smaller levels reach further than one texel round.
        if (mip_filter != D3DTEXF_NONE && texture->texture->GetLevelCount() > 1) return true;
        if (fvf == kBillboardFVF) {
            auto* v = static_cast<BillboardVertex*>(vertices);
            for (int i = 1; i < 4; ++i)
                if (v[i].z != v[0].z || v[i].rhw != v[0].rhw) return true;  // only a flat quad maps evenly
            return same_shading(v) && trim_quad(v, texture);
        }
        if (fvf == kPrimitiveFVF) {
            auto* v = static_cast<PrimitiveVertex*>(vertices);
            return same_shading(v) && trim_quad(v, texture);
        }
        return true;
    }

    // The last cell asked for: a run's pieces mostly share texture and cell.
    mutable D3DTexture* last_texture = nullptr;
    mutable LONG last_cell[4] = {};
    mutable LONG last_box[4] = {};
    mutable bool last_known = false;

    const LONG* kept_box_of(D3DTexture* texture, const LONG (&cell)[4]) const {
        if (texture != last_texture || !std::equal(cell, cell + 4, last_cell)) {
            const LONG* box = kept_box(texture, cell);
            last_texture = texture;
            std::copy(cell, cell + 4, last_cell);
            last_known = box != nullptr;
            if (box) std::copy(box, box + 4, last_box);
        }
        return last_known ? last_box : nullptr;
    }

    template <class Vertex> bool trim_quad(Vertex* v, D3DTexture* texture) const {
        // The texture coordinates of a rectangle of the texture, the quad a
        // parallelogram.
        const float ua = v[0].u, ub = v[1].u, va = v[0].v, vb = v[2].v;
        if (v[2].u != ua || v[3].u != ub || v[1].v != va || v[3].v != vb || ua == ub || va == vb) return true;
        auto flat = [&](float a, float b, float c, float e) {
            return std::fabs((a + e) - (b + c)) <= 1e-4f * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(e) + 1.0f);
        };
        if (!flat(v[0].x, v[1].x, v[2].x, v[3].x) || !flat(v[0].y, v[1].y, v[2].y, v[3].y) ||
            !flat(v[0].z, v[1].z, v[2].z, v[3].z))
            return true;
        const float w = static_cast<float>(texture->texture_width), h = static_cast<float>(texture->texture_height);
        const float range[4] = {std::min(ua, ub) * w, std::min(va, vb) * h, std::max(ua, ub) * w, std::max(va, vb) * h};
        for (const float f : range)
            if (!(std::fabs(f) < 1e6f)) return true;
        const LONG cell[4] = {static_cast<LONG>(std::floor(range[0])), static_cast<LONG>(std::floor(range[1])),
                              static_cast<LONG>(std::ceil(range[2])), static_cast<LONG>(std::ceil(range[3]))};
        const LONG* box = kept_box_of(texture, cell);
        if (!box) return true;
        if (box[0] >= box[2]) return false;  // no texel of it is drawn
        // The kept share of each side, 0 .. 1 from the first corner.
        auto share = [](float a, float b, float at) { return std::clamp((at - a) / (b - a), 0.0f, 1.0f); };
        float s[2] = {share(ua, ub, static_cast<float>(box[0]) / w), share(ua, ub, static_cast<float>(box[2]) / w)};
        float t[2] = {share(va, vb, static_cast<float>(box[1]) / h), share(va, vb, static_cast<float>(box[3]) / h)};
        if (s[0] > s[1]) std::swap(s[0], s[1]);
        if (t[0] > t[1]) std::swap(t[0], t[1]);
        if (s[0] == 0.0f && s[1] == 1.0f && t[0] == 0.0f && t[1] == 1.0f) return true;
        const Vertex corner[4] = {v[0], v[1], v[2], v[3]};
        for (int i = 0; i < 4; ++i) {
            const float si = s[i & 1], ti = t[i >> 1];
            auto at = [&](auto member) {
                return blend4(corner[0].*member, corner[1].*member, corner[2].*member, corner[3].*member, si, ti);
            };
            v[i].x = at(&Vertex::x);
            v[i].y = at(&Vertex::y);
            v[i].z = at(&Vertex::z);
            v[i].u = at(&Vertex::u);
            v[i].v = at(&Vertex::v);
        }
        return true;
    }
};

}  // namespace

const uint16_t* QuadIndexList() { return g_quad_indices; }
UINT BatchVertexCount() { return g_batch_count; }

CVertexMgr* GetBillboardBatcher(int32_t pass) {
    return pass >= 0 && pass < kBillboardPassCount ? g_batchers[pass] : nullptr;
}

// ---- the batcher ----

CVertexMgr::CVertexMgr(int32_t pass) : CEffect(pass, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0, 5), billboard_pass(pass) {
    if (pass >= 0 && pass < kBillboardPassCount) g_batchers[pass] = this;
}

CVertexMgr::~CVertexMgr() {
    for (CBillboard* b : billboards) {
        if (!b) continue;
        if (b->flags & CBillboard::flag_keep) {
            b->flags = (b->flags & ~CBillboard::flag_in_batcher) | CBillboard::flag_ran_once;
        } else {
            delete b;
        }
    }
    billboards.clear();
    free_slots.clear();
    if (billboard_pass >= 0 && billboard_pass < kBillboardPassCount && g_batchers[billboard_pass] == this)
        g_batchers[billboard_pass] = nullptr;
}

bool CVertexMgr::HoldsBillboards() const { return !billboards.empty() && billboards.size() != free_slots.size(); }

void CVertexMgr::Remove(size_t index) {
    CBillboard* b = billboards[index];
    b->flags &= ~CBillboard::flag_in_batcher;
    billboards[index] = nullptr;
    FreeListPush(free_slots, static_cast<int32_t>(index));
    if (b->flags & CBillboard::flag_keep) {
        b->flags |= CBillboard::flag_ran_once;
    } else {
        delete b;
    }
}

bool CVertexMgr::Update(double dt) {
    const uint32_t active = ActiveLayerMask();
    // Billboards add billboards while they run (after-images): the count is read afresh.
    for (size_t i = 0; i < billboards.size(); ++i) {
        CBillboard* b = billboards[i];
        if (!b) continue;
        double step = dt * b->time_scale;
        if (b->elapsed < 0.0) {
            b->elapsed += step;
            if (b->elapsed < 0.0) continue;
        }
        if (!(b->flags & CBillboard::flag_ran_once) || !(b->layer_mask & active)) step = 0.0;
        b->elapsed += step;
        if (b->Update(step)) {
            b->flags |= CBillboard::flag_ran_once;
        } else {
            Remove(i);
        }
    }
    return HoldsBillboards();
}

bool CVertexMgr::Draw() {
    if (!HoldsBillboards()) return false;
    const uint32_t mask = CurrentDrawMask();
    size_t first = 0;
    while (first < billboards.size() && !(billboards[first] && (billboards[first]->draw_mask & mask))) ++first;
    if (first == billboards.size()) return HoldsBillboards();

    using namespace dunvel::graphic;
    sampler_state_guard address_u(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    sampler_state_guard address_v(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    render_state_guard z(D3DRS_ZENABLE, FALSE);
    render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    world_transform_guard world(identity);
    g_batch_count = 0;
    g_batch_left_out = false;
    const unseen_rule_t unseen(device());
    const trim_rule_t trim(device(), unseen);

    const CBillboard* start = billboards[first];
    g_batch_texture = current_texture = start->texture;
    g_batch_z_enable = current_z_enable = start->z_enable;
    g_batch_fvf = current_fvf = start->GetFVF();
    g_batch_stride = current_stride = start->GetStride();

    for (size_t i = first; i < billboards.size(); ++i) {
        CBillboard* b = billboards[i];
        if (!b || b->elapsed < 0.0 || !(b->draw_mask & mask)) continue;
        if (!(b->flags & CBillboard::flag_ran_once)) {
            if (!b->Update(0.0)) {
                Remove(i);
                continue;
            }
            b->flags |= CBillboard::flag_ran_once;
        }
        const DWORD fvf = b->GetFVF();
        if (b->texture != current_texture || b->z_enable != current_z_enable || fvf != current_fvf ||
            g_batch_count >= kBatchVertexCount) {
            if (g_batch_count != 0 || g_batch_left_out) FlushBatch();
            g_batch_texture = current_texture = b->texture;
            g_batch_z_enable = current_z_enable = b->z_enable;
            g_batch_fvf = current_fvf = fvf;
            g_batch_stride = current_stride = b->GetStride();
        }
        uint8_t* at = g_batch + size_t{g_batch_count} * current_stride;
        const int built = b->BuildVertices(at);
        if (unseen.unseen(at, built, fvf, current_z_enable) || !trim.trim(at, built, fvf, current_z_enable, current_texture)) {
            g_batch_left_out = true;
            continue;
        }
        g_batch_count += static_cast<UINT>(built);
    }
    if (g_batch_count != 0 || g_batch_left_out) FlushBatch();
    return HoldsBillboards();
}

void FlushBatch() {
    // An empty batch draws nothing, and its texture may be one an effect that
    // has since ended has released; a run whose pieces were all left out
    // still leaves its state, as its draw would have.
    const bool left_out = g_batch_left_out;
    g_batch_left_out = false;
    if (g_batch_count == 0 && !left_out) return;
    IDirect3DDevice9* d = device();
    if (d) {
        d->SetFVF(g_batch_fvf);
        const HRESULT hr = d->SetTexture(0, g_batch_texture ? g_batch_texture->texture : nullptr);
        if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
        d->SetRenderState(D3DRS_ZENABLE, g_batch_z_enable);
        if (g_batch_count != 0)
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, g_batch_count, g_batch_count / 2, g_quad_indices,
                                      D3DFMT_INDEX16, g_batch, g_batch_stride);
    }
    g_batch_count = 0;
}

// ---- adding ----

CBillboard* AddBillboard(CBillboard* billboard) {
    if (!billboard) return nullptr;
    const int32_t pass = billboard->pass;
    if (pass < 0 || pass >= kBillboardPassCount) {
        // The batcher table has no entry to hold it.
        DebugPrintA("%s: pass %d out of range", "AddBillboard", static_cast<int>(pass));
        delete billboard;
        return nullptr;
    }
    CVertexMgr* batcher = g_batchers[pass];
    if (!batcher) {
        batcher = new CVertexMgr(pass);
        if (g_quad_indices[0] == 65535) build_quad_indices();
    }
    if (billboard->flags & CBillboard::flag_in_batcher) return billboard;
    int32_t slot;
    if (!batcher->free_slots.empty()) {
        slot = batcher->free_slots.back();
        batcher->free_slots.pop_back();
        batcher->billboards[static_cast<size_t>(slot)] = billboard;
    } else {
        batcher->billboards.push_back(billboard);
        slot = static_cast<int32_t>(batcher->billboards.size() - 1);
    }
    billboard->flags |= CBillboard::flag_in_batcher;
    billboard->manager_slot = slot;
    return billboard;
}

CBillboard* AddBillboardWithTexture(const char* name, CBillboard* billboard) {
    CBillboard* added = AddBillboard(billboard);
    if (added) static_cast<void>(LoadEffectTexture(&added->texture, name));  // a missing texture draws untextured
    return added;
}
