// Resources of the Direct3D 9 stand-in: surfaces, textures and buffers, with
// their texels in memory, locks, and the rectangle helpers the device's
// copies and D3DX loads share.
#include "platform/d3d9/d3d9_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

// ---- COM ----

HRESULT ref_counted::QueryInterface(REFIID iid, void** object) {
    // Only a null out pointer gives E_POINTER; an interface that is not offered gives
    // E_NOINTERFACE and a cleared out pointer, so a caller never keeps a stale one.
    if (!object) return E_POINTER;
    if (!implements(iid)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The reference is counted before the pointer is handed out; the caller owns it and has to
    // release it.
    AddRef();
    *object = this;
    return S_OK;
}

// End of a chain: each derived class tests its own id and then asks its base, so a 2D texture also
// answers to the base texture, resource and IUnknown ids.
bool ref_counted::implements(REFIID iid) const { return iid == IID_IUnknown; }

// ---- stores ----

surface_store::~surface_store() {
    // Other surfaces may hold pending copies that point here, so they make them while these texels
    // still exist. Then this surface takes its own name out of its sources' reader lists;
    // otherwise either side would keep a dangling pointer.
    settle_readers();
    forget_pending();
}

void surface_store::make_pending() {
    // Taken out first: each copy writes through cpu_bytes_for_write(), and a
    // source may itself have copies to make. Making them changes nothing a
    // reader sees, so the readers stay put meanwhile (they would otherwise
    // read a part of what is being made).
    std::vector<pending_copy_t> copies;
    // With the list already empty, the cpu_bytes() calls made by the copies below find nothing
    // pending and do not come back in here.
    copies.swap(pending);
    // Every copy from the taken list is about to be made, so this surface no longer counts as a
    // reader of its sources. Two copies from one source are fine: the second erase finds nothing.
    for (const auto& c : copies)
        if (c.source) std::erase(c.source->readers, this);
    std::vector<surface_store*> waiting;
    waiting.swap(readers);
    // Oldest first, so where two targets overlap the later copy wins, as if each had been made
    // when it was asked for.
    for (const auto& c : copies) {
        if (c.source) stretch_texels(*c.source, c.from, *this, c.to, c.filter);
        else fill_rect(*this, c.to, color_to_rgba(c.colour));
    }
    // The swap puts the old readers back and leaves in waiting any that were added meanwhile;
    // those are then appended, so neither group is lost.
    readers.swap(waiting);
    readers.insert(readers.end(), waiting.begin(), waiting.end());
}

// Gives up the pending copies without making them, for callers that are about to replace or free
// all the texels. The sources have to forget this surface too, or settle_readers() on them would
// wait for a copy that no longer exists.
void surface_store::forget_pending() {
    for (const auto& c : pending)
        if (c.source) std::erase(c.source->readers, this);
    pending.clear();
}

// Has to run before the texels change or go away, since readers want them as they were when the
// copy was asked for. The loop ends only because a surface in the list holds at least one pending
// copy from this one, and make_pending() removes it.
void surface_store::settle_readers() {
    // Each reader drops out of the list as it makes its copies.
    while (!readers.empty()) readers.back()->make_pending();
}

void surface_store::defer(const pending_copy_t& copy) {
    // A write: whatever reads this surface as it is reads it first. After
    // that nothing reads this surface, so no chain of pending copies ever
    // leads back to it.
    settle_readers();
    const RECT& to = copy.to;
    // A waiting copy whose target lies wholly inside the new one would be overwritten unseen, so
    // it is dropped. With a new target of {0,0,64,64}, a waiting {16,16,32,32} goes, while
    // {32,32,96,96} stays because part of it remains visible.
    const auto covered = [&](const pending_copy_t& c) {
        return c.to.left >= to.left && c.to.top >= to.top && c.to.right <= to.right && c.to.bottom <= to.bottom;
    };
    // This takes the name away even if another copy that stays reads the same source; the pass
    // over the remaining copies further down puts it back.
    for (const auto& c : pending)
        if (c.source && covered(c)) std::erase(c.source->readers, this);
    std::erase_if(pending, covered);
    // A source is named once among the readers however many copies read it.
    const auto name_reader = [this](surface_store* source) {
        if (source && std::find(source->readers.begin(), source->readers.end(), this) == source->readers.end())
            source->readers.push_back(this);
    };
    for (const auto& c : pending) name_reader(c.source);
    // Bounds the list: when eight copies already wait they are all made, and the new one starts a
    // fresh list.
    constexpr size_t most_pending = 8;
    if (pending.size() >= most_pending) make_pending();
    pending.push_back(copy);
    name_reader(copy.source);
    // The version moves on now, though no texel has changed yet, so whoever compares versions sees
    // the write at once. It moves again for each copy when that is really made.
    ++version;
    gpu_newer = false;
}

// The caller must pass rectangles that lie inside their surfaces; nothing on the way to the texel
// loops checks them. The source is held by address until the copy is made or forgotten.
void surface_store::defer_copy(surface_store& source, const RECT& from, const RECT& to,
                               D3DTEXTUREFILTERTYPE filter) {
    defer({&source, from, to, filter, 0});
}

// A fill is a pending copy with no source; make_pending() tells the two apart by the null pointer
// and then uses only the target and the colour.
void surface_store::defer_fill(const RECT& to, D3DCOLOR colour) { defer({nullptr, to, to, D3DTEXF_NONE, colour}); }

// Brings the bytes in memory up to date in three steps: make what is pending, allocate on first
// use, fetch what the GPU has drawn since. Readers of texels go through here rather than use the
// vector directly.
std::vector<uint8_t>& surface_store::cpu_bytes() {
    if (!pending.empty()) make_pending();
    // Memory is taken only when someone first asks for it. Depth surfaces are left without bytes,
    // so callers must not expect any from them.
    if (bytes.size() != byte_size() && format->kind != format_kind::depth) {
        const bool fresh = bytes.empty();
        bytes.resize(byte_size(), 0);
        // Fresh bytes are all zero, which is one texel throughout, so they are marked uniform at
        // the current version. Bytes that were there before and got resized lose that mark.
        uniform_version = fresh ? version : 0;
        std::fill(std::begin(uniform), std::end(uniform), uint8_t{0});
    }
    // The flag is cleared before the download, so a call back into this method from there would
    // not start a second one. Without a backend, or once dropped, the bytes in memory stand as
    // they are.
    if (gpu_newer) {
        gpu_newer = false;
        uniform_version = 0;
        if (core && core->backend && !dropped) core->backend->download(*this);
    }
    return bytes;
}

// Replaces the whole contents. The new bytes should be byte_size() long and in this surface's
// layout, as cpu_bytes() resizes any other length.
void surface_store::overwrite(const std::vector<uint8_t>& from) {
    settle_readers();
    forget_pending();
    // Nothing of the old bytes stays: no zeros first, nothing downloaded.
    bytes.assign(from.begin(), from.end());
    gpu_newer = false;
    // Moving the version on also ends any uniform mark, which counts only while the two versions
    // are equal.
    ++version;
}

// Gives the single encoded texel the whole surface consists of, or null if that is not known. No
// write has to clear the mark: a full fill that ends at version 8 records 8, the next write makes
// the version 9, and the two no longer match.
const uint8_t* surface_store::uniform_texel() {
    // Pending copies have to be made first, as they can both end and create a uniform state.
    cpu_bytes();
    return uniform_version == version && format->kind == format_kind::color && !bytes.empty() ? uniform : nullptr;
}

// For callers about to change texels. The bytes are made current, readers then take their copies
// of the old contents, and only after that is the write counted. The version moves before the
// caller has written anything, so the writing should follow at once.
std::vector<uint8_t>& surface_store::cpu_bytes_for_write() {
    cpu_bytes();
    settle_readers();
    ++version;
    gpu_newer = false;
    return bytes;
}

// Releases the texels but keeps the object, since callers may still hold pointers to it. Readers
// are settled first, while there is still something to read.
void surface_store::drop() {
    settle_readers();
    forget_pending();
    dropped = true;
    locked = false;
    gpu_newer = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(bytes);
    gpu.reset();
    ++version;
}

// The level surfaces stay in the list and are dropped one by one, so pointers to them remain valid
// and their locks are refused from now on.
void texture_store::drop() {
    dropped = true;
    gpu.reset();
    for (auto* s : surfaces) s->store().drop();
}

}  // namespace platform::d3d9

namespace d3d = platform::d3d9;
using d3d::device_core;

namespace {

// Right and bottom are exclusive and empty rectangles are refused: on 64x64, {0,0,64,64} passes
// and {10,10,10,20} does not. The sign tests come first, so the casts to UINT never see a negative
// number.
bool valid_rect(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

}  // namespace

namespace platform::d3d9 {

IDirect3DSurface9* make_surface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                                device_core* core) {
    auto store = std::make_unique<surface_store>();
    // The format has to be one describe_format() knows, because the description is dereferenced
    // for the pitch just below.
    store->format = describe_format(format);
    store->desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    store->pitch = format_pitch(*store->format, width);
    // Depth surfaces never become lockable, whatever the caller asks, as they have no bytes in
    // memory to point at.
    store->lockable = lockable && store->format->kind != format_kind::depth;
    store->core = core;
    return new IDirect3DSurface9(std::move(store));
}

void build_texture(IDirect3DBaseTexture9* texture, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels,
                   DWORD usage, D3DFORMAT format, D3DPOOL pool, device_core* core) {
    auto& t = texture->store();
    t.type = type;
    t.width = width;
    t.height = height;
    t.levels = levels;
    // A cube has six faces, each with a full set of levels; everything else is treated as one
    // face.
    t.faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    t.usage = usage;
    t.format = format;
    t.pool = pool;
    t.core = core;
    for (UINT face = 0; face < t.faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            // Each level halves the one above, with 1 as the smallest side: 256x64 gives 2x1 at
            // level 7, where 64 >> 7 would be 0. Of the usage bits only render target and dynamic
            // pass to the surfaces.
            IDirect3DSurface9* s = make_surface(std::max(1u, width >> level), std::max(1u, height >> level), format,
                                                usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC), pool, true, core);
            // From here on the surface's AddRef() and Release() count on the texture instead of on
            // the surface.
            s->store().container = texture;
            s->store().level = level;
            s->store().face = face;
            // The list runs face by face, and within a face from the largest level down.
            t.surfaces.push_back(s);
        }
    }
}

// Returns the rectangle as tightly packed rows of w texels, with no pitch padding. The rectangle
// must lie inside the surface.
std::vector<rgba_t> read_rect(surface_store& s, const RECT& r) {
    const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
    std::vector<rgba_t> out(size_t{w} * h);
    const auto& bytes = s.cpu_bytes();
    const format_desc& f = *s.format;
    if (f.kind == format_kind::compressed) {
        // Compressed formats are stored as 4x4 blocks, so the pitch spans one row of blocks and
        // the rectangle has to start on a block edge: left 8, top 4 is the third block of the
        // second row.
        const uint8_t* src = bytes.data() + size_t(r.top / 4) * s.pitch + size_t(r.left / 4) * f.block_bytes;
        decode_blocks(f, src, s.pitch, w, h, out.data());
        return out;
    }
    for (UINT y = 0; y < h; ++y) {
        const uint8_t* src = bytes.data() + size_t(r.top + y) * s.pitch + size_t(r.left) * f.block_bytes;
        decode_texels(f, src, w, out.data() + size_t{y} * w);
    }
    return out;
}

// The counterpart of read_rect(): texels holds w by h packed values, and the same limits on the
// rectangle apply.
void write_rect(surface_store& s, const RECT& r, const rgba_t* texels) {
    const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
    auto& bytes = s.cpu_bytes_for_write();
    const format_desc& f = *s.format;
    if (f.kind == format_kind::compressed) {
        uint8_t* dst = bytes.data() + size_t(r.top / 4) * s.pitch + size_t(r.left / 4) * f.block_bytes;
        encode_blocks(f, texels, w, h, dst, s.pitch);
        return;
    }
    // A run of equal texels (a blur of an even picture, say) is converted once.
    const UINT n = f.block_bytes;
    for (UINT y = 0; y < h; ++y) {
        uint8_t* dst = bytes.data() + size_t(r.top + y) * s.pitch + size_t(r.left) * n;
        const rgba_t* in = texels + size_t{y} * w;
        // For a row A A A B B, A is encoded at 0 and its bytes copied to 1 and 2, then x jumps to
        // 3 and the same happens for B.
        for (UINT x = 0; x < w;) {
            encode_texels(f, in + x, 1, dst + size_t{x} * n);
            UINT same = x + 1;
            // The comparison is by bits, not by value; 0.0 and -0.0 count as different, which
            // costs only one more conversion.
            for (; same < w && std::memcmp(&in[same], &in[x], sizeof(rgba_t)) == 0; ++same)
                std::memcpy(dst + size_t{same} * n, dst + size_t{x} * n, n);
            x = same;
        }
    }
}

void fill_rect(surface_store& s, const RECT& r, const rgba_t& colour) {
    const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
    uint8_t texel[16];
    // The colour is encoded once, and every texel of the rectangle is then a copy of these bytes.
    encode_texels(*s.format, &colour, 1, texel);
    const UINT n = s.format->block_bytes;
    auto& bytes = s.cpu_bytes_for_write();
    // The first row texel by texel, the others copies of it.
    uint8_t* first = bytes.data() + size_t(r.top) * s.pitch + size_t(r.left) * n;
    for (UINT x = 0; x < w; ++x) std::memcpy(first + size_t{x} * n, texel, n);
    for (UINT y = 1; y < h; ++y) std::memcpy(first + size_t{y} * s.pitch, first, size_t{w} * n);
    // A fill of the whole surface leaves it of one texel.
    if (r.left == 0 && r.top == 0 && UINT(r.right) == s.desc.Width && UINT(r.bottom) == s.desc.Height) {
        std::memcpy(s.uniform, texel, n);
        // This has to come after cpu_bytes_for_write(), which has moved the version on; a number
        // taken before it would be out of date already.
        s.uniform_version = s.version;
    }
}

// Moves raw bytes without converting them, so both surfaces must have the same format. With
// compressed formats both corners must lie on block edges.
void copy_rect(surface_store& src, const RECT& r, surface_store& dst, POINT at) {
    const format_desc& f = *src.format;
    const bool blocks = f.kind == format_kind::compressed;
    // Partial blocks count as whole ones: a height of 6 is two block rows, and a 2x2 mip level is
    // still one block.
    const UINT rows = blocks ? UINT(r.bottom - r.top + 3) / 4 : UINT(r.bottom - r.top);
    const size_t row_bytes = blocks ? size_t(r.right - r.left + 3) / 4 * f.block_bytes
                                    : size_t(r.right - r.left) * f.block_bytes;
    const UINT sy = blocks ? UINT(r.top) / 4 : UINT(r.top), dy = blocks ? UINT(at.y) / 4 : UINT(at.y);
    const size_t sx = blocks ? size_t(r.left) / 4 * f.block_bytes : size_t(r.left) * f.block_bytes;
    const size_t dx = blocks ? size_t(at.x) / 4 * f.block_bytes : size_t(at.x) * f.block_bytes;
    // The source is made current first. If it was itself waiting to copy from the destination,
    // that copy is made here, before the destination is opened for writing.
    const auto& from = src.cpu_bytes();
    auto& to = dst.cpu_bytes_for_write();
    for (UINT y = 0; y < rows; ++y)
        std::memcpy(to.data() + size_t(dy + y) * dst.pitch + dx, from.data() + size_t(sy + y) * src.pitch + sx,
                    row_bytes);
}

void stretch_texels(surface_store& s, const RECT& sr, surface_store& d, const RECT& dr,
                    D3DTEXTUREFILTERTYPE filter) {
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    const UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
    // Same size and same format need neither filter nor conversion, so the bytes go across
    // unchanged.
    if (sw == dw && sh == dh && s.desc.Format == d.desc.Format) {
        copy_rect(s, sr, d, {dr.left, dr.top});
        return;
    }
    // Every filter other than linear is treated as point sampling.
    if (filter != D3DTEXF_LINEAR) {
        // A source of one texel throughout (a back buffer the null device
        // never draws into, say) gives that texel everywhere.
        if (const uint8_t* texel = s.uniform_texel()) {
            rgba_t c;
            decode_texels(*s.format, texel, 1, &c);
            fill_rect(d, dr, c);
            return;
        }
        // The picked texels are gathered in a vector of their own before the destination is opened
        // for writing.
        const auto scaled = read_point_sampled(s, sr, dw, dh);
        write_rect(d, dr, scaled.data());
        return;
    }
    std::vector<rgba_t> scaled(size_t{dw} * dh);
    // A uniform source saves reading and decoding the rectangle, but the filter still runs, so the
    // floats round just as they would with real texels.
    if (const uint8_t* texel = s.uniform_texel()) {
        rgba_t c;
        decode_texels(*s.format, texel, 1, &c);
        resample_one(c, sw, sh, scaled.data(), dw, dh, true);
    } else {
        const auto texels = read_rect(s, sr);
        resample(texels.data(), sw, sh, scaled.data(), dw, dh, true);
    }
    write_rect(d, dr, scaled.data());
}

// Maps the centre of a destination texel to the nearest source index. Going from 8 to 4 it picks
// 1, 3, 5 and 7; from 2 to 4 it picks 0, 0, 1 and 1. Both sizes must be at least 1, and the result
// is kept within the source.
UINT point_sample(UINT i, UINT source_size, UINT dest_size) {
    const float f = (float(i) + 0.5f) * float(source_size) / float(dest_size) - 0.5f;
    return std::min(source_size - 1, UINT(std::max(0.0f, std::floor(f + 0.5f))));
}

std::vector<rgba_t> read_point_sampled(surface_store& s, const RECT& r, UINT dw, UINT dh) {
    const format_desc& f = *s.format;
    const UINT sw = UINT(r.right - r.left), sh = UINT(r.bottom - r.top);
    // Compressed texels cannot be picked singly from the bytes, so the whole rectangle is decoded
    // and then sampled.
    if (f.kind == format_kind::compressed) {
        const auto texels = read_rect(s, r);
        std::vector<rgba_t> out(size_t{dw} * dh);
        resample(texels.data(), sw, sh, out.data(), dw, dh, false);
        return out;
    }
    // Only the texels the filter picks are decoded: a thumbnail of a large
    // target reads a small part of it.
    std::vector<size_t> columns(dw);
    // The byte offset of each column is worked out once and used again for every row.
    for (UINT x = 0; x < dw; ++x) columns[x] = size_t(UINT(r.left) + point_sample(x, sw, dw)) * f.block_bytes;
    std::vector<rgba_t> out(size_t{dw} * dh);
    const auto& bytes = s.cpu_bytes();
    for (UINT y = 0; y < dh; ++y) {
        const uint8_t* row = bytes.data() + size_t(UINT(r.top) + point_sample(y, sh, dh)) * s.pitch;
        rgba_t* o = out.data() + size_t{y} * dw;
        for (UINT x = 0; x < dw; ++x) decode_texels(f, row + columns[x], 1, o + x);
    }
    return out;
}

namespace {

// resample() over a source read through `at(x, y)`: a surface's texels, or
// one texel everywhere; the same arithmetic either way.
template <class At>
void resample_from(const At& at, UINT sw, UINT sh, rgba_t* dst, UINT dw, UINT dh, bool linear) {
    // At equal sizes the texels are copied as they are, so no rounding creeps in, whichever filter
    // was asked for.
    if (sw == dw && sh == dh) {
        for (UINT y = 0; y < dh; ++y)
            for (UINT x = 0; x < dw; ++x) dst[size_t{y} * dw + x] = at(x, y);
        return;
    }
    // Exact halving averages 2x2 blocks (a box filter); other sizes sample
    // at texel centres.
    if (linear && sw == dw * 2 && sh == dh * 2) {
        // Going from 4x4 to 2x2, texel (1,0) is the mean of (2,0), (3,0), (2,1) and (3,1). Both
        // sides must halve, so 4x1 to 2x1 takes the general path.
        for (UINT y = 0; y < dh; ++y) {
            for (UINT x = 0; x < dw; ++x) {
                const rgba_t &a0 = at(2 * x, 2 * y), &a1 = at(2 * x + 1, 2 * y);
                const rgba_t &b0 = at(2 * x, 2 * y + 1), &b1 = at(2 * x + 1, 2 * y + 1);
                dst[size_t{y} * dw + x] = {(a0.r + a1.r + b0.r + b1.r) * 0.25f, (a0.g + a1.g + b0.g + b1.g) * 0.25f,
                                           (a0.b + a1.b + b0.b + b1.b) * 0.25f, (a0.a + a1.a + b0.a + b1.a) * 0.25f};
            }
        }
        return;
    }
    for (UINT y = 0; y < dh; ++y) {
        const float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
        for (UINT x = 0; x < dw; ++x) {
            const float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
            rgba_t& o = dst[size_t{y} * dw + x];
            if (!linear) {
                o = at(point_sample(x, sw, dw), point_sample(y, sh, dh));
                continue;
            }
            // Clamping repeats the edge texels. Widening 2 to 4, x = 0 gives -0.25 and becomes 0,
            // x = 1 gives 0.25, which is three quarters of texel 0 and one quarter of texel 1, and
            // x = 3 gives 1.25 and becomes 1.
            const float cx = std::clamp(fx, 0.0f, float(sw - 1)), cy = std::clamp(fy, 0.0f, float(sh - 1));
            const UINT x0 = UINT(cx), y0 = UINT(cy);
            // On the last column or row the neighbour is the texel itself, so nothing beyond the
            // source is read.
            const UINT x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float tx = cx - float(x0), ty = cy - float(y0);
            const rgba_t &p00 = at(x0, y0), &p10 = at(x1, y0);
            const rgba_t &p01 = at(x0, y1), &p11 = at(x1, y1);
            // Blends along x in the upper and the lower row, then blends the two results along y.
            auto mix = [&](float a, float b, float c, float d) {
                return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
            };
            o = {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                 mix(p00.a, p10.a, p01.a, p11.a)};
        }
    }
}

}  // namespace

// Both arrays are packed row by row, the source sw wide and the destination dw wide, and they must
// not overlap.
void resample(const rgba_t* src, UINT sw, UINT sh, rgba_t* dst, UINT dw, UINT dh, bool linear) {
    resample_from([src, sw](UINT x, UINT y) -> const rgba_t& { return src[size_t{y} * sw + x]; }, sw, sh, dst, dw, dh,
                  linear);
}

void resample_one(const rgba_t& texel, UINT sw, UINT sh, rgba_t* dst, UINT dw, UINT dh, bool linear) {
    resample_from([&texel](UINT, UINT) -> const rgba_t& { return texel; }, sw, sh, dst, dw, dh, linear);
}

}  // namespace platform::d3d9

// ---- resource base ----

IDirect3DResource9::~IDirect3DResource9() {
    // A resource made without a device has no core, and so nothing to be taken off.
    if (core_) core_->untrack(this);
}

bool IDirect3DResource9::implements(REFIID iid) const {
    return iid == IID_IDirect3DResource9 || ref_counted::implements(iid);
}


// ---- surfaces ----

IDirect3DSurface9::IDirect3DSurface9(std::unique_ptr<d3d::surface_store> store) : store_(std::move(store)) {}

IDirect3DSurface9::~IDirect3DSurface9() = default;

bool IDirect3DSurface9::implements(REFIID iid) const {
    return iid == IID_IDirect3DSurface9 || IDirect3DResource9::implements(iid);
}

// A texture level has no life of its own: holding one keeps the whole texture alive, and its own
// count stays untouched until the texture goes.
ULONG IDirect3DSurface9::AddRef() {
    if (store_->container) return store_->container->AddRef();
    return IDirect3DResource9::AddRef();
}

// The last release through a level can destroy the texture, and this surface with it, so nothing
// here may be used after the call.
ULONG IDirect3DSurface9::Release() {
    if (store_->container) return store_->container->Release();
    return IDirect3DResource9::Release();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = store_->desc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    auto& s = *store_;
    if (!locked) return D3DERR_INVALIDCALL;
    // Cleared before the checks, so a refused lock leaves a null pointer and not an old one.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    // One lock at a time: a second one, even read-only or for another rectangle, is refused until
    // UnlockRect().
    if (s.locked || s.dropped || !s.lockable || s.format->kind == d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(s.desc.Width), LONG(s.desc.Height)};
    if (!valid_rect(r, s.desc.Width, s.desc.Height)) return D3DERR_INVALIDCALL;
    const bool blocks = s.format->kind == d3d::format_kind::compressed;
    // The OR tests both values at once: left 8 and top 6 give 14, whose low two bits are not zero,
    // so the lock is refused. Right and bottom may fall inside a block.
    if (blocks && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
    // A write lock counts as a write from the moment it is taken, so the version has moved before
    // the caller stores anything. A read-only lock leaves the version and the waiting readers
    // alone.
    auto& bytes = (flags & D3DLOCK_READONLY) ? s.cpu_bytes() : s.cpu_bytes_for_write();
    const size_t row = blocks ? size_t(r.top) / 4 : size_t(r.top);
    const size_t col = blocks ? size_t(r.left) / 4 * s.format->block_bytes : size_t(r.left) * s.format->block_bytes;
    locked->pBits = bytes.data() + row * s.pitch + col;
    locked->Pitch = INT(s.pitch);
    s.locked = true;
    return D3D_OK;
}

// Nothing is copied back, because the caller wrote straight into the surface's bytes; only the
// flag changes.
HRESULT IDirect3DSurface9::UnlockRect() {
    if (!store_->locked) return D3DERR_INVALIDCALL;
    store_->locked = false;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::GetContainer(REFIID iid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    if (!store_->container) return E_NOINTERFACE;
    // On success the texture gains a reference, which the caller has to release.
    return store_->container->QueryInterface(iid, container);
}

// ---- textures ----

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
    if (!store_) return;
    for (auto* s : store_->surfaces) {
        // The link is cut first, as the surface would otherwise pass reference counts on to a
        // texture that is being destroyed.
        s->store().container = nullptr;
        // Drops the surface's own count, naming the base class so that the forwarding version is
        // not used.
        s->IDirect3DResource9::Release();
    }
}

bool IDirect3DBaseTexture9::implements(REFIID iid) const {
    return iid == IID_IDirect3DBaseTexture9 || IDirect3DResource9::implements(iid);
}

// Only the reported number is cut down; GetSurfaceLevel() and LockRect() still check against the
// stored count.
DWORD IDirect3DBaseTexture9::GetLevelCount() {
    // An automatically mipmapped texture shows one level.
    return (store_->usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : store_->levels;
}

void IDirect3DBaseTexture9::GenerateMipSubLevels() {
    auto& t = *store_;
    if (!(t.usage & D3DUSAGE_AUTOGENMIPMAP) || t.dropped) return;
    for (UINT face = 0; face < t.faces; ++face) {
        // Each level is made from the one just above, so the order has to go down from level 1. An
        // 8x8 level halves exactly and is averaged, while 5x5 to 2x2 is sampled between texels.
        for (UINT level = 1; level < t.levels; ++level) {
            IDirect3DSurface9* above = t.surface(face, level - 1);
            IDirect3DSurface9* here = t.surface(face, level);
            auto& a = above->store();
            auto& h = here->store();
            const auto src = d3d::read_rect(a, {0, 0, LONG(a.desc.Width), LONG(a.desc.Height)});
            std::vector<d3d::rgba_t> dst(size_t{h.desc.Width} * h.desc.Height);
            d3d::resample(src.data(), a.desc.Width, a.desc.Height, dst.data(), h.desc.Width, h.desc.Height, true);
            d3d::write_rect(h, {0, 0, LONG(h.desc.Width), LONG(h.desc.Height)}, dst.data());
        }
    }
}

IDirect3DTexture9::IDirect3DTexture9(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool) {
    store_ = std::make_unique<d3d::texture_store>();
    if (!d3d::describe_format(format)) format = D3DFMT_A8R8G8B8;  // device-less stand-ins only
    // Zero asks for the full chain down to 1x1: for 256x64 the larger side has a bit width of 9,
    // so there are nine levels.
    if (levels == 0) levels = UINT(std::bit_width(std::max(width, height)));
    d3d::build_texture(this, D3DRTYPE_TEXTURE, width, height, levels, usage, format, pool, nullptr);
}

bool IDirect3DTexture9::implements(REFIID iid) const {
    return iid == IID_IDirect3DTexture9 || IDirect3DBaseTexture9::implements(iid);
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(0, level)->GetDesc(desc);
}

// The reference added for the caller lands on the texture, so releasing the surface gives it back
// there.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= store_->levels) return D3DERR_INVALIDCALL;
    *surface = store_->surface(0, level);
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    // A level out of range returns before the surface clears the result, so the caller's structure
    // stays as it was.
    if (level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(0, level)->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
    if (level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(0, level)->UnlockRect();
}

// Nothing needs recording: a write lock already marks the whole surface as changed through its
// version.
HRESULT IDirect3DTexture9::AddDirtyRect(const RECT* /*rect*/) { return D3D_OK; }

bool IDirect3DCubeTexture9::implements(REFIID iid) const {
    return iid == IID_IDirect3DCubeTexture9 || IDirect3DBaseTexture9::implements(iid);
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(0, level)->GetDesc(desc);
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= store_->levels) return D3DERR_INVALIDCALL;
    *surface = store_->surface(face, level);
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags) {
    // Faces run from 0 to 5, in step with the six that build_texture() makes; each face and level
    // has its own lock.
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(face, level)->LockRect(locked, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= store_->levels) return D3DERR_INVALIDCALL;
    return store_->surface(face, level)->UnlockRect();
}

HRESULT IDirect3DCubeTexture9::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* /*rect*/) {
    return face > D3DCUBEMAP_FACE_NEGATIVE_Z ? D3DERR_INVALIDCALL : D3D_OK;
}

// ---- buffers ----

namespace {

// Steps of each kind still to succeed before one fails; -1 none planned.
std::atomic<int> g_creations_before_failure{-1};
std::atomic<int> g_locks_before_failure{-1};

// Uses up one step and tells whether it is the one to fail. Starting at 2, two calls return false,
// the third finds 0 and returns true, and the -1 it leaves means no later call fails.
bool count_down(std::atomic<int>& left) {
    int n = left.load(std::memory_order_acquire);
    while (n >= 0) {
        // A failed exchange reloads n, so the loop goes on with the current count. Each value is
        // taken by one thread alone, so a plan fails exactly one step.
        if (left.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return n == 0;
    }
    return false;
}

HRESULT lock_buffer(d3d::buffer_store& b, UINT offset, UINT size, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Asked only after the null check, so a call without an out pointer does not use up a planned
    // step, but one with a bad range does.
    if (d3d::buffer_lock_fails()) return D3DERR_INVALIDCALL;
    // Comparing with the room left avoids adding offset and size, which could wrap. With 256 bytes
    // and offset 200, size 56 passes and 57 does not. Size 0 skips this test and gives the pointer
    // at the offset.
    if (b.dropped || offset > b.bytes.size() || (size > 0 && size > b.bytes.size() - offset))
        return D3DERR_INVALIDCALL;
    *data = b.bytes.data() + offset;
    // Locks are counted, not exclusive, so a buffer may be locked several times and needs as many
    // unlocks.
    b.locks.fetch_add(1, std::memory_order_acq_rel);
    if (!(flags & D3DLOCK_READONLY)) b.version.fetch_add(1, std::memory_order_acq_rel);
    return D3D_OK;
}

// Takes one lock off without ever going below zero; an unlock with no lock open is an error and
// changes nothing.
HRESULT unlock_buffer(d3d::buffer_store& b) {
    int n = b.locks.load(std::memory_order_acquire);
    while (n > 0) {
        if (b.locks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

}  // namespace

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : store_(std::make_unique<d3d::buffer_store>()) {
    // The contents start as zeros, and the vector's length serves from here on as the size that
    // locks and GetDesc() go by.
    store_->bytes.assign(length, 0);
    store_->usage = usage;
    store_->fvf = fvf;
    store_->pool = pool;
    store_->format = D3DFMT_VERTEXDATA;
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() = default;

bool IDirect3DVertexBuffer9::implements(REFIID iid) const {
    return iid == IID_IDirect3DVertexBuffer9 || IDirect3DResource9::implements(iid);
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, store_->usage, store_->pool, UINT(store_->bytes.size()),
             store_->fvf};
    return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return lock_buffer(*store_, offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock() { return unlock_buffer(*store_); }

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : store_(std::make_unique<d3d::buffer_store>()) {
    store_->bytes.assign(length, 0);
    store_->usage = usage;
    // The index format is kept as given for GetDesc(); locks work in bytes and do not look at it.
    store_->format = format;
    store_->pool = pool;
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() = default;

bool IDirect3DIndexBuffer9::implements(REFIID iid) const {
    return iid == IID_IDirect3DIndexBuffer9 || IDirect3DResource9::implements(iid);
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {store_->format, D3DRTYPE_INDEXBUFFER, store_->usage, store_->pool, UINT(store_->bytes.size())};
    return D3D_OK;
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return lock_buffer(*store_, offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock() { return unlock_buffer(*store_); }

namespace platform::d3d9 {

// Asking is not free: each call uses up a step of the plan, so it should be made once for each
// creation.
bool buffer_creation_fails() { return count_down(g_creations_before_failure); }
bool buffer_lock_fails() { return count_down(g_locks_before_failure); }

}  // namespace platform::d3d9

namespace platform::testing {

// Lets skip steps of the given kind succeed and fails the one after: 0 fails the next, 2 the
// third. A new plan replaces the one before it, and the two kinds are counted apart.
void d3d9_fail_next_buffer(d3d9_buffer_step step, unsigned skip) {
    auto& left = step == d3d9_buffer_step::create ? g_creations_before_failure : g_locks_before_failure;
    // Capped at the largest int, since a bigger value would turn negative and read as no plan at
    // all.
    left.store(static_cast<int>(std::min(skip, 0x7FFFFFFFu)), std::memory_order_release);
}

// Puts both counters back to the state in which count_down() lets every step succeed.
void d3d9_clear_buffer_failures() {
    g_creations_before_failure.store(-1, std::memory_order_release);
    g_locks_before_failure.store(-1, std::memory_order_release);
}

}  // namespace platform::testing
