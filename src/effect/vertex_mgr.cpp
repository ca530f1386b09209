#include "effect/vertex_mgr.h"

#include "effect/effect_resource.h"
#include "effect/effect_step.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // Whether it is the blend by source alpha that leaves a pixel as it was
    // (not the alpha test): then so does any alpha that rounds to 0.
    bool by_blend = false;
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
        by_blend = true;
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

// A glow's texture is mostly clear border and corners; under a state where a
// texel of alpha 0 leaves the target as it was (the unseen rule's), every
// pixel of them is still paid for by a software renderer. The quad is cut
// down to an octagon round the texels whose alpha is above 0, its corners
// and texture coordinates moved together so every pixel left samples what
// it did.

// The kept part of a cell, in texels: a box and two pairs of diagonal
// bounds (x + y and x - y), round the drawn texels' squares. Empty (left >=
// right) when no texel is drawn.
struct kept_shape_t {
    float left = 1, top = 1, right = 0, bottom = 0;
    float sum_low = 0, sum_high = 0, difference_low = 0, difference_high = 0;
};

// The alphas of a texture's texels, read once, and the kept shape of each
// cell asked for.
struct texel_alphas_t {
    UINT width = 0, height = 0;
    std::vector<uint8_t> alpha;  // row by row; empty: unreadable
    struct cell_t {
        LONG cell[4];   // left, top, right, bottom, texels
        uint8_t least;  // the least alpha kept
        kept_shape_t shape;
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
            out.alpha.resize(size_t{out.width} * out.height);
            for (UINT y = 0; y < out.height; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
                for (UINT x = 0; x < out.width; ++x) out.alpha[size_t{y} * out.width + x] = row[x * 4 + 3];
            }
            (void)copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (level) level->Release();
    return out;
}

// The kept shape of the cell (texels, any range: the texture wraps): round
// the texels of alpha `least` or more among the cell and one texel round it
// (a linear filter reaches that far, and weighs texels of less alpha into
// less). Null when the texture cannot be read.
const kept_shape_t* kept_shape(D3DTexture* texture, const LONG (&cell)[4], uint8_t least) {
    const std::string key = texture->path + '|' + std::to_string(texture->format) + '|' +
                            std::to_string(texture->texture_width) + 'x' + std::to_string(texture->texture_height);
    auto [it, made] = texel_alphas().try_emplace(key);
    texel_alphas_t& a = it->second;
    if (made) a = read_alphas(texture);
    if (a.alpha.empty()) return nullptr;
    for (const texel_alphas_t::cell_t& c : a.cells)
        if (std::equal(cell, cell + 4, c.cell) && c.least == least) return &c.shape;
    texel_alphas_t::cell_t c{{cell[0], cell[1], cell[2], cell[3]}, least, {}};
    const auto w = static_cast<LONG>(a.width), h = static_cast<LONG>(a.height);
    bool any = false;
    LONG left = 0, top = 0, right = 0, bottom = 0, sum_low = 0, sum_high = 0, difference_low = 0, difference_high = 0;
    for (LONG y = cell[1] - 1; y <= cell[3]; ++y) {
        const uint8_t* row = a.alpha.data() + size_t(((y % h) + h) % h) * a.width;
        for (LONG x = cell[0] - 1; x <= cell[2]; ++x) {
            if (row[((x % w) + w) % w] < least) continue;
            // The texel's square: x .. x + 1, y .. y + 1.
            if (!any) {
                left = x, top = y, right = x + 1, bottom = y + 1;
                sum_low = x + y, sum_high = x + y + 2, difference_low = x - y - 1, difference_high = x - y + 1;
                any = true;
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            sum_low = std::min(sum_low, x + y);
            sum_high = std::max(sum_high, x + y + 2);
            difference_low = std::min(difference_low, x - y - 1);
            difference_high = std::max(difference_high, x - y + 1);
        }
    }
    if (any) {
        auto f = [](LONG v) { return static_cast<float>(v); };
        c.shape = {f(left), f(top), f(right), f(bottom), f(sum_low), f(sum_high), f(difference_low), f(difference_high)};
    }
    a.cells.push_back(c);
    return &a.cells.back().shape;
}

template <class Vertex> bool same_shading(const Vertex* v) {
    for (int i = 1; i < 4; ++i)
        if (v[i].diffuse != v[0].diffuse || v[i].specular != v[0].specular) return false;
    return true;
}

// A point of the quad's own plane: s across from its first corner to its
// second, t down from its first to its third; 0 .. 1 inside it.
struct plane_point_t {
    float s, t;
};

// The convex polygon `p` (n corners) cut by the half-plane a·s + b·t <= c.
int cut(plane_point_t* p, int n, float a, float b, float c) {
    plane_point_t out[16];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const plane_point_t& from = p[i];
        const plane_point_t& to = p[(i + 1) % n];
        const float f = a * from.s + b * from.t - c, g = a * to.s + b * to.t - c;
        if (f <= 0.0f) out[m++] = from;
        if ((f < 0.0f && g > 0.0f) || (f > 0.0f && g < 0.0f)) {
            const float k = f / (f - g);
            out[m++] = {from.s + (to.s - from.s) * k, from.t + (to.t - from.t) * k};
        }
    }
    std::copy(out, out + m, p);
    return m;
}

// The value at (s, t) of the quad whose corners hold a, b, c, e (top-left,
// top-right, bottom-left, bottom-right); exact at the corners themselves.
float blend4(float a, float b, float c, float e, float s, float t) {
    const float top = s == 0.0f ? a : s == 1.0f ? b : a + (b - a) * s;
    const float bottom = s == 0.0f ? c : s == 1.0f ? e : c + (e - c) * s;
    return t == 0.0f ? top : t == 1.0f ? bottom : top + (bottom - top) * t;
}

// The most vertices a piece leaves in the batch: an octagon as three quads.
constexpr UINT kMostPieceVertices = 12;

struct trim_rule_t {
    bool on[2] = {false, false};  // by the run's depth-test setting
    float margin = 1.0f;          // texels kept round the drawn ones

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
        // A nearest texel is the one under the pixel: half a texel more
        // keeps the pixels an edge's rounding could move.
        if (min == D3DTEXF_POINT && mag == D3DTEXF_POINT) margin = 0.5f;
        // The unseen rule leaves out what a vertex alpha of 0 leaves as it
        // was; the same holds for a texel alpha of 0.
        on[0] = unseen.alpha_limit[0] >= 1;
        on[1] = unseen.alpha_limit[1] >= 1;
        // Blended by its alpha, a pixel is left as it was wherever texel
        // alpha times vertex alpha rounds to 0 in eight bits: a faded glow
        // leaves its faint rim undrawn too.
        times_vertex = unseen.by_blend && op == D3DTOP_MODULATE;
    }

    // The least texel alpha a piece of vertex alpha `vertex_alpha` draws
    // with: t · a / 255 below one half for every t below it (a power of two,
    // so that few shapes are kept a cell).
    uint8_t least_alpha(uint32_t vertex_alpha) const {
        if (!times_vertex || vertex_alpha == 0) return 1;
        uint32_t least = 1;
        while (least < 128 && (least * 2 - 1) * vertex_alpha <= 127) least *= 2;
        return static_cast<uint8_t>(least);
    }

    bool times_vertex = false;
    DWORD mip_filter = D3DTEXF_NONE;
    // The last cell asked for: a run's pieces mostly share texture and cell.
    // A texture let go and another made at its address is a new texture: the
    // file it came from tells them apart.
    D3DTexture* last_texture = nullptr;
    std::string last_path;
    LONG last_cell[4] = {};
    uint8_t last_least = 0;
    kept_shape_t last_shape;
    bool last_known = false;

    // Cuts the quad of `count` vertices down; the vertices it leaves (up to
    // kMostPieceVertices, 0 when nothing of it is drawn).
    int trim(void* vertices, int count, DWORD fvf, uint8_t z_enable, D3DTexture* texture) {
        if (count != 4 || !on[z_enable ? 1 : 0] || !texture || !texture->texture ||
            !(texture->flags & D3DTexture::flag_keep) || texture->path.empty() || texture->texture_width == 0 ||
            texture->texture_height == 0)
            return count;
        // Smaller levels reach further than a texel round.
        if (mip_filter != D3DTEXF_NONE && texture->texture->GetLevelCount() > 1) return count;
        if (fvf == kBillboardFVF) {
            auto* v = static_cast<BillboardVertex*>(vertices);
            for (int i = 1; i < 4; ++i)
                if (v[i].z != v[0].z || v[i].rhw != v[0].rhw) return count;  // only a flat quad maps evenly
            return same_shading(v) ? trim_quad(v, texture) : count;
        }
        if (fvf == kPrimitiveFVF) {
            auto* v = static_cast<PrimitiveVertex*>(vertices);
            return same_shading(v) ? trim_quad(v, texture) : count;
        }
        return count;
    }

    const kept_shape_t* shape_of(D3DTexture* texture, const LONG (&cell)[4], uint8_t least) {
        if (texture != last_texture || texture->path != last_path || !std::equal(cell, cell + 4, last_cell) ||
            least != last_least) {
            const kept_shape_t* shape = kept_shape(texture, cell, least);
            last_texture = texture;
            last_path = texture->path;
            std::copy(cell, cell + 4, last_cell);
            last_least = least;
            last_known = shape != nullptr;
            if (shape) last_shape = *shape;
        }
        return last_known ? &last_shape : nullptr;
    }

    template <class Vertex> int trim_quad(Vertex* v, D3DTexture* texture) {
        // The texture coordinates of a rectangle of the texture, the quad a
        // parallelogram.
        const float ua = v[0].u, ub = v[1].u, va = v[0].v, vb = v[2].v;
        if (v[2].u != ua || v[3].u != ub || v[1].v != va || v[3].v != vb || ua == ub || va == vb) return 4;
        auto flat = [&](float a, float b, float c, float e) {
            return std::fabs((a + e) - (b + c)) <=
                   1e-4f * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(e) + 1.0f);
        };
        if (!flat(v[0].x, v[1].x, v[2].x, v[3].x) || !flat(v[0].y, v[1].y, v[2].y, v[3].y) ||
            !flat(v[0].z, v[1].z, v[2].z, v[3].z))
            return 4;
        const float w = static_cast<float>(texture->texture_width), h = static_cast<float>(texture->texture_height);
        const float range[4] = {std::min(ua, ub) * w, std::min(va, vb) * h, std::max(ua, ub) * w, std::max(va, vb) * h};
        for (const float f : range)
            if (!(std::fabs(f) < 1e6f)) return 4;
        const LONG cell[4] = {static_cast<LONG>(std::floor(range[0])), static_cast<LONG>(std::floor(range[1])),
                              static_cast<LONG>(std::ceil(range[2])), static_cast<LONG>(std::ceil(range[3]))};
        const kept_shape_t* shape = shape_of(texture, cell, least_alpha(v[0].diffuse >> 24));
        if (!shape) return 4;
        if (!(shape->left < shape->right)) return 0;  // no texel of it is drawn
        // Texel x at s: x = xa + s·xd; y at t: y = ya + t·yd.
        const float xa = ua * w, xd = (ub - ua) * w, ya = va * h, yd = (vb - va) * h;
        plane_point_t p[16] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        int n = 4;
        const float m = margin;
        // x >= left - m, x <= right + m, likewise y, and the diagonals.
        n = cut(p, n, -xd, 0.0f, xa - (shape->left - m));
        n = cut(p, n, xd, 0.0f, shape->right + m - xa);
        n = cut(p, n, 0.0f, -yd, ya - (shape->top - m));
        n = cut(p, n, 0.0f, yd, shape->bottom + m - ya);
        n = cut(p, n, -xd, -yd, xa + ya - (shape->sum_low - 2.0f * m));
        n = cut(p, n, xd, yd, shape->sum_high + 2.0f * m - xa - ya);
        n = cut(p, n, -xd, yd, xa - ya - (shape->difference_low - 2.0f * m));
        n = cut(p, n, xd, -yd, shape->difference_high + 2.0f * m - xa + ya);
        if (n < 3) return 0;
        // The whole quad kept: left as it is.
        double area = 0;
        for (int i = 0; i < n; ++i) {
            const plane_point_t& a = p[i];
            const plane_point_t& b = p[(i + 1) % n];
            area += double(a.s) * double(b.t) - double(b.s) * double(a.t);
        }
        if (std::fabs(area) >= 2.0 * (1.0 - 1e-6)) return 4;
        // Wound as the quad's first triangle (top-left, top-right,
        // bottom-left), whose area in s, t is positive by this measure.
        if (area < 0) std::reverse(p, p + n);
        // The polygon as a strip zig-zagging from its first corner, cut into
        // quads of the batch's index list (a, b, c then c, b, d: one strip's
        // two triangles, wound alike); an odd last triangle repeats its corner.
        plane_point_t strip[18];
        int k = 0;
        strip[k++] = p[0];
        for (int front = 1, back = n - 1; front <= back;) {
            strip[k++] = p[front++];
            if (front <= back) strip[k++] = p[back--];
        }
        const int quads = (k - 1) / 2;
        if (k % 2 == 1) strip[k] = strip[k - 1];
        const Vertex corner[4] = {v[0], v[1], v[2], v[3]};
        int out = 0;
        for (int q = 0; q < quads; ++q)
            for (int j = 0; j < 4; ++j) {
                const plane_point_t& at = strip[2 * q + j];
                auto value = [&](auto member) {
                    return blend4(corner[0].*member, corner[1].*member, corner[2].*member, corner[3].*member, at.s,
                                  at.t);
                };
                Vertex& o = v[out++];
                o = corner[0];
                o.x = value(&Vertex::x);
                o.y = value(&Vertex::y);
                o.z = value(&Vertex::z);
                o.u = value(&Vertex::u);
                o.v = value(&Vertex::v);
            }
        return out;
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
    trim_rule_t trim(device(), unseen);
    alignas(16) uint8_t aside[kMostPieceVertices * sizeof(BillboardVertex)];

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
        // Near the batch's end a piece is built aside: cut down, it may
        // leave more vertices than the quad it was.
        const bool near_end = g_batch_count + kMostPieceVertices > kBatchVertexCount;
        uint8_t* at = near_end ? aside : g_batch + size_t{g_batch_count} * current_stride;
        const int built = b->BuildVertices(at);
        if (unseen.unseen(at, built, fvf, current_z_enable)) {
            g_batch_left_out = true;
            continue;
        }
        const int kept = trim.trim(at, built, fvf, current_z_enable, current_texture);
        if (kept == 0 && built > 0) {
            g_batch_left_out = true;
            continue;
        }
        if (near_end) {
            if (g_batch_count + static_cast<UINT>(kept) > kBatchVertexCount) FlushBatch();
            std::memcpy(g_batch + size_t{g_batch_count} * current_stride, aside, size_t(kept) * current_stride);
        }
        g_batch_count += static_cast<UINT>(kept);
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
