// D3DX textures from image files, loads between surfaces, saving, and the
// imaging component's decode-to-BMP path, on null-backend devices (texels
// are checked in memory, no pixels need drawing).
#include "platform/d3dx9.h"

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9/d3dx9_tex_cache.h"
#include "platform/d3dx9/d3dx9_tex_save.h"
#include "platform/image/image_codec.h"
#include "platform/testing.h"
#include "platform/wic.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

// Low byte first, whatever the machine's own byte order. Bits above the lower 16 are dropped.
void put16(bytes_t& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x11223344 is written as 44 33 22 11.
void put32(bytes_t& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A 24-bit BMP (rows bottom-up, padded to 4 bytes) of B, G, R texels given top-down.
bytes_t bmp24(UINT w, UINT h, const std::vector<D3DCOLOR>& texels) {
    // Rounds the row up to a multiple of 4: three texels take 9 bytes and are stored in 12.
    const UINT row = (w * 3 + 3) & ~3u;
    bytes_t b{'B', 'M'};
    // 54 is the length of both headers, 14 + 40 bytes. It also serves below as the offset at which
    // the texels begin.
    put32(b, 54 + row * h);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    // Testing before the decrement lets an unsigned counter run from h - 1 down to 0 and stop
    // without wrapping round.
    for (UINT y = h; y-- > 0;) {
        for (UINT x = 0; x < w; ++x) {
            const D3DCOLOR c = texels[y * w + x];
            // The low byte of a D3DCOLOR is blue, then green and red. The alpha byte is dropped,
            // as 24 bits have no room for it.
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
        for (UINT pad = w * 3; pad < row; ++pad) b.push_back(0);
    }
    return b;
}

// An uncompressed 32-bit TGA, rows top-down.
bytes_t tga32(UINT w, UINT h, const std::vector<D3DCOLOR>& texels) {
    // Twelve bytes come before the width, so width and height lie at offsets 12 to 15. The damaged
    // run-length file further down overwrites them there.
    bytes_t b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, w);
    put16(b, h);
    b.push_back(32);
    b.push_back(0x28);  // top-down, 8 alpha bits
    // Written low byte first, a D3DCOLOR comes out as B, G, R, A, which is the order of 32-bit TGA
    // texels.
    for (D3DCOLOR c : texels) put32(b, c);
    return b;
}

// A run-length coded 32-bit TGA, rows top-down: the first texel as it is,
// the rest as one run of the second.
bytes_t tga32_rle(UINT w, UINT h, D3DCOLOR first, D3DCOLOR rest) {
    bytes_t b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, w);
    put16(b, h);
    b.push_back(32);
    b.push_back(0x28);
    b.push_back(0x00);  // one texel as it is
    put32(b, first);
    for (UINT left = w * h - 1; left > 0;) {
        // A packet covers at most 128 texels, because its low seven bits store the run length less
        // one. For 300 x 2 the remaining 599 texels become four runs of 128 and one of 87, and
        // runs pass over row ends.
        const UINT run = std::min(left, 128u);
        b.push_back(uint8_t(0x80 | (run - 1)));
        put32(b, rest);
        left -= run;
    }
    return b;
}

// A DDS header for `format` (a four-character code) or 32-bit ARGB.
bytes_t dds(UINT w, UINT h, DWORD fourcc, UINT mips, bool cube) {
    // Writes the 128 header bytes and no texels; the caller appends those. A file left without
    // them serves as a damaged one.
    bytes_t b;
    put32(b, 0x20534444);
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (mips > 1 ? 0x20000 : 0));
    // Height comes before width here, the other way round from the BMP and TGA builders.
    put32(b, h);
    put32(b, w);
    put32(b, 0);
    put32(b, 0);
    put32(b, mips);
    for (int i = 0; i < 11; ++i) put32(b, 0);
    put32(b, 32);
    // Both branches write seven values, so the fields after them stay at the same offsets for
    // either kind of format.
    if (fourcc) {
        put32(b, 0x4);
        put32(b, fourcc);
        for (int i = 0; i < 5; ++i) put32(b, 0);
    } else {
        put32(b, 0x40 | 0x1);
        put32(b, 0);
        put32(b, 32);
        // The masks match the layout of a D3DCOLOR, so texels for such a file can be appended with
        // put32.
        put32(b, 0xFF0000);
        put32(b, 0xFF00);
        put32(b, 0xFF);
        put32(b, 0xFF000000);
    }
    put32(b, 0x1000);
    put32(b, cube ? 0xFE00 : 0);
    for (int i = 0; i < 3; ++i) put32(b, 0);
    return b;
}

// Encodes through the test support's PNG writer, then reads the file back into memory. The same
// file name is used again on each call, which is harmless because the bytes are returned as a
// copy.
bytes_t png(UINT w, UINT h, const std::vector<D3DCOLOR>& texels, const testsupport::temp_folder& folder) {
    platform::testing::rgba_image image;
    image.width = w;
    image.height = h;
    for (D3DCOLOR c : texels) {
        // The image wants R, G, B, A, while a D3DCOLOR holds alpha in its top byte and red below
        // it.
        image.pixels.push_back(uint8_t(c >> 16));
        image.pixels.push_back(uint8_t(c >> 8));
        image.pixels.push_back(uint8_t(c));
        image.pixels.push_back(uint8_t(c >> 24));
    }
    const std::string path = (folder.path() / "picture.png").string();
    EXPECT_TRUE(platform::testing::save_png(path, image));
    const std::string file = folder.read("picture.png");
    return bytes_t(file.begin(), file.end());
}

// Gives each test its own null device and its own temporary folder, with helpers to load a file as
// a texture and read its texels back. Textures returned by `load` belong to the test, which must
// release them.
class D3DXTextures : public ::testing::Test {
protected:
    void SetUp() override { device = platform::d3d9::create_null_device(64, 64); }
    // Release returns the references that remain, so the test fails if anything still holds the
    // device.
    void TearDown() override { EXPECT_EQ(device->Release(), 0u); }

    // Copies a surface row by row into a tight array, because the locked pitch may be wider than
    // the row. It takes four bytes a texel, so it suits 32-bit formats only.
    static std::vector<D3DCOLOR> texels(IDirect3DSurface9* s) {
        D3DSURFACE_DESC d{};
        s->GetDesc(&d);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<D3DCOLOR> out(size_t{d.Width} * d.Height);
        for (UINT y = 0; y < d.Height; ++y)
            std::memcpy(out.data() + size_t{y} * d.Width, static_cast<const uint8_t*>(r.pBits) + size_t{y} * r.Pitch,
                        d.Width * 4);
        s->UnlockRect();
        return out;
    }
    // GetSurfaceLevel adds a reference to the level, which is given back here after the copy.
    static std::vector<D3DCOLOR> texels(IDirect3DTexture9* t, UINT level = 0) {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(level, &s);
        auto out = texels(s);
        s->Release();
        return out;
    }

    // Creates a managed texture without usage flags. A key of 0 means no colour key. If creation
    // fails, the expectation is recorded and the texture returned is null.
    IDirect3DTexture9* load(const bytes_t& file, UINT w, UINT h, UINT mips, D3DFORMAT format, DWORD filter,
                            D3DXIMAGE_INFO* info = nullptr, D3DCOLOR key = 0) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), w, h, mips, 0, format,
                                                      D3DPOOL_MANAGED, filter, D3DX_DEFAULT, key, info, nullptr, &t),
                  D3D_OK);
        return t;
    }

    testsupport::temp_folder folder;
    IDirect3DDevice9* device = nullptr;
};

// Six texels for a 3 x 2 picture, row by row. Alpha ranges over opaque, partial and zero, and the
// differing channel bytes show up a swap; the third texel keeps its colour although its alpha is
// 0.
const std::vector<D3DCOLOR> sample = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0, 0x7FD0E0F0, 0xFF010203};

TEST_F(D3DXTextures, ImageInfoNamesWhatEachFileHolds) {
    // The sample's colours with full alpha, as a 24-bit file cannot carry any other.
    const std::vector<D3DCOLOR> opaque = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
    struct Case {
        const char* name;
        bytes_t file;
        D3DFORMAT format;
        D3DXIMAGE_FILEFORMAT kind;
    };
    const Case cases[] = {
        {"png with alpha", png(3, 2, sample, folder), D3DFMT_A8R8G8B8, D3DXIFF_PNG},
        {"24-bit bmp", bmp24(3, 2, opaque), D3DFMT_R8G8B8, D3DXIFF_BMP},
        {"32-bit tga", tga32(3, 2, sample), D3DFMT_A8R8G8B8, D3DXIFF_TGA},
        {"run-length tga", tga32_rle(300, 2, 0xFF102030, 0x80405060), D3DFMT_A8R8G8B8, D3DXIFF_TGA},
        {"dxt5 dds", [] { auto b = dds(4, 4, D3DFMT_DXT5, 1, false); b.resize(b.size() + 16); return b; }(),
         D3DFMT_DXT5, D3DXIFF_DDS},
    };
    for (const auto& c : cases) {
        // The format is the one stored in the file, so a 24-bit BMP reports R8G8B8 even though a
        // texture made from it gets another format.
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), UINT(c.file.size()), &info), D3D_OK) << c.name;
        EXPECT_EQ(info.Format, c.format) << c.name;
        EXPECT_EQ(info.ImageFileFormat, c.kind) << c.name;
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE) << c.name;
        EXPECT_EQ(info.Depth, 1u) << c.name;
    }

    // Damaged files are refused whole.
    const bytes_t good = png(3, 2, sample, folder);
    const bytes_t noise = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Half of a file may still have a readable header, so this one is tried only in the creation
    // loop and not in the info loop.
    const bytes_t truncated(good.begin(), good.begin() + long(good.size() / 2));
    // 8 x 8 texels of DXT1 need four blocks of 8 bytes, and the file ends after its header.
    const bytes_t short_dds = dds(8, 8, D3DFMT_DXT1, 1, false);  // no block data
    // Run-length data that ends early: 6,000 x 6,000 texels declared, 600 given.
    bytes_t short_rle = tga32_rle(300, 2, 0xFF102030, 0x80405060);
    // Width and height are stored low byte first at offsets 12 and 14: 0x70 and 0x17 make 0x1770,
    // which is 6000.
    short_rle[12] = short_rle[14] = 0x70;
    short_rle[13] = short_rle[15] = 0x17;
    // A data chunk declaring far more bytes than the file holds: refused
    // before the decoder sizes a buffer of that length.
    bytes_t huge_chunk = good;
    const auto idat = std::search(huge_chunk.begin(), huge_chunk.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, huge_chunk.end());
    // The four bytes before a PNG chunk's name are its length, high byte first, so it now reads
    // 0x7FFFFFFF.
    for (int i = -4; i < 0; ++i) idat[i] = i == -4 ? 0x7F : 0xFF;
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* t = nullptr;
    for (const bytes_t* file : std::initializer_list<const bytes_t*>{&noise, &short_dds, &huge_chunk, &short_rle}) {
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file->data(), UINT(file->size()), &info), D3DXERR_INVALIDDATA);
    }
    for (const bytes_t* file : std::initializer_list<const bytes_t*>{&noise, &truncated, &short_dds, &huge_chunk, &short_rle}) {
        // Here the same files go through a full decode. The failure must come back as an error
        // code, with no texture handed out.
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file->data(), UINT(file->size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(D3DXTextures, FilesBecomeTexturesOfTheirFormatAndSize) {
    D3DXIMAGE_INFO info{};
    // The NONPOW2 sizes keep the file's own 3 x 2, and an unknown format takes the file's, so the
    // texels must come back unchanged.
    IDirect3DTexture9* t = load(png(3, 2, sample, folder), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                D3DFMT_UNKNOWN, D3DX_FILTER_NONE, &info);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Width, 3u);
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(texels(t), sample);
    t->Release();

    // D3DX_DEFAULT rounds up to powers of two; NONE copies into the corner.
    t = load(png(3, 2, sample, folder), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE);
    t->GetLevelDesc(0, &d);
    // 3 rounds up to 4, while 2 is a power of two already.
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(d.Height, 2u);
    const auto corner = texels(t);
    EXPECT_EQ(corner[0], sample[0]);
    // In the texture a row is 4 texels wide, so index 4 + 2 is column 2 of the second row: the
    // last texel of the picture.
    EXPECT_EQ(corner[4 + 2], sample[5]);
    EXPECT_EQ(corner[3], 0u) << "outside the image stays as it was";
    t->Release();

    // A 24-bit file asks for a format the device lacks: it becomes X8R8G8B8.
    const std::vector<D3DCOLOR> opaque(4 * 4, 0xFF336699);
    // Zero for both sizes takes them from the file, and zero levels asks for the full chain: 4, 2
    // and 1 texels wide, three levels.
    t = load(bmp24(4, 4, opaque), 0, 0, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT);
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(t->GetLevelCount(), 3u) << "the whole chain";
    EXPECT_EQ(texels(t, 2)[0], 0xFF336699u) << "halving a flat colour keeps it";
    t->Release();

    // Conversion on load rounds to the nearest step of the format.
    t = load(png(3, 2, sample, folder), 3, 2, 1, D3DFMT_A4R4G4B4, D3DX_FILTER_NONE);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Each channel is scaled by 15 / 255: 0x10 gives 0.94, 0x20 gives 1.88 and 0x30 gives 2.82,
    // which round to 1, 2 and 3.
    EXPECT_EQ(*static_cast<const uint16_t*>(r.pBits), 0xF123) << "0xFF102030 in four bits a channel";
    s->UnlockRect();
    s->Release();
    t->Release();

    // A colour key turns its colour transparent black.
    t = load(png(3, 2, sample, folder), 3, 2, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE, nullptr, 0xFFA0B0C0);
    // The key equals the fourth texel in all four bytes, alpha included. A texel of another colour
    // is left alone.
    EXPECT_EQ(texels(t)[3], 0u);
    EXPECT_EQ(texels(t)[0], sample[0]);
    t->Release();
}

// A picture made again with the same file bytes and arguments is copied
// from the first creation's result; any argument that changes the result,
// and any other bytes, decode the file again.
TEST_F(D3DXTextures, APictureMadeAgainIsCopiedNotDecodedAgain) {
    namespace dx = platform::d3dx9;
    // The kept results outlive a test and its device, and other tests make the same picture, so
    // the store is emptied before decodes are counted.
    dx::testing::clear_made_textures();
    const bytes_t file = png(3, 2, sample, folder);
    // Reads a counter that keeps running for the whole process, so the checks compare it with a
    // value taken just before.
    auto decodes = [] { return platform::image::decode_count(); };

    D3DXIMAGE_INFO first_info{}, info{};
    uint64_t before = decodes();
    IDirect3DTexture9* first = load(file, 4, 4, 0, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR, &first_info);
    EXPECT_EQ(decodes(), before + 1);
    // Taken before the texture is overwritten below, to compare the second creation with what the
    // first one really produced.
    const std::vector<D3DCOLOR> levels[3] = {texels(first, 0), texels(first, 1), texels(first, 2)};
    // What the first owner writes later is its own.
    D3DLOCKED_RECT r{};
    ASSERT_EQ(first->LockRect(0, &r, nullptr, 0), D3D_OK);
    // Overwrites the top row, four texels of four bytes. If the kept copy shared this memory, the
    // second texture would show it.
    std::memset(r.pBits, 0xAB, 4 * 4);
    first->UnlockRect(0);
    first->Release();

    const bytes_t again = file;  // the same bytes at another address
    before = decodes();
    IDirect3DTexture9* second = load(again, 4, 4, 0, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR, &info);
    EXPECT_EQ(decodes(), before) << "made from the first creation's texels";
    ASSERT_EQ(second->GetLevelCount(), 3u);
    for (UINT level = 0; level < 3; ++level) EXPECT_EQ(texels(second, level), levels[level]) << level;
    // The image info has to be filled in for a copied picture as well, with the same values as
    // after a decode.
    EXPECT_EQ(std::memcmp(&info, &first_info, sizeof info), 0);
    second->Release();

    // One argument changed at a time (pool and usage as well): each is decoded once, then copied.
    struct Case {
        const char* name;
        UINT w, h, mips;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        DWORD filter;
        D3DCOLOR key;
    };
    // Each row departs from the first load's 4 x 4, full chain, A8R8G8B8, managed, linear, no key.
    // The usage row changes the pool too, because Direct3D 9 does not allow dynamic textures in
    // the managed pool.
    const Case cases[] = {
        {"size", 8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, 0},
        {"levels", 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, 0},
        {"format", 4, 4, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, 0},
        {"pool", 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_LINEAR, 0},
        {"usage", 4, 4, 0, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_LINEAR, 0},
        {"filter", 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, 0},
        {"colour key", 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, 0xFFA0B0C0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> made[2];
        for (int round = 0; round < 2; ++round) {
            before = decodes();
            IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), c.w, c.h, c.mips,
                                                          c.usage, c.format, c.pool, c.filter, D3DX_DEFAULT, c.key,
                                                          nullptr, nullptr, &t),
                      D3D_OK)
                << c.name;
            // The first round must decode, which proves that the changed argument belongs to the
            // key. The second must not, which proves that the new result was kept.
            EXPECT_EQ(decodes(), before + (round == 0 ? 1 : 0)) << c.name << " round " << round;
            D3DSURFACE_DESC d{};
            t->GetLevelDesc(0, &d);
            EXPECT_EQ(d.Pool, c.pool) << c.name;
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK) << c.name;
            const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
            // Compares raw bytes, pitch times height, instead of using `texels`, because one of
            // the cases has 16-bit texels.
            made[round].assign(bytes, bytes + size_t(locked.Pitch) * d.Height);
            t->UnlockRect(0);
            t->Release();
        }
        EXPECT_EQ(made[0], made[1]) << c.name;
    }

    // Other bytes of the same length are another picture.
    std::vector<D3DCOLOR> changed = sample;
    // Swaps red and blue of the last texel. The file keeps its length, as asserted below, so a
    // lookup by length alone would take it for the first picture.
    changed[5] = 0xFF030201;
    const bytes_t other = png(3, 2, changed, folder);
    ASSERT_EQ(other.size(), file.size());
    before = decodes();
    IDirect3DTexture9* t = load(other, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN,
                                D3DX_FILTER_NONE);
    t->Release();
    t = load(other, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, D3DX_FILTER_NONE);
    // Two loads and one decode: the changed file is decoded once and then kept like any other.
    EXPECT_EQ(decodes(), before + 1);
    EXPECT_EQ(texels(t), changed);
    t->Release();

    // The same bytes as a cube are made apart from the plain textures.
    const bytes_t square = png(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u}, folder);
    // Makes the plain texture first. If the two kinds shared an entry, the first cube below would
    // be served without a decode and the count at the end would be off.
    t = load(square, 2, 2, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE);
    t->Release();
    before = decodes();
    for (int round = 0; round < 2; ++round) {
        IDirect3DCubeTexture9* c = nullptr;
        ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, square.data(), UINT(square.size()), 2, 1, 0,
                                                          D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                          D3DX_DEFAULT, 0, nullptr, nullptr, &c),
                  D3D_OK);
        ASSERT_EQ(c->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Looks at the second texel of the last face, so a face that was skipped or filled with a
        // single colour would be noticed, for the decoded and the copied cube alike.
        EXPECT_EQ(static_cast<const D3DCOLOR*>(r.pBits)[1], 0xFF405060u) << round;
        c->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
        c->Release();
    }
    EXPECT_EQ(decodes(), before + 1);
}

// The kept results stay within their budget, the least recently used going first.
TEST_F(D3DXTextures, KeptPicturesStayWithinTheirBudget) {
    namespace dx = platform::d3dx9;
    dx::testing::clear_made_textures();
    auto decodes = [] { return platform::image::decode_count(); };
    // Three pictures of the same size in one flat colour each, so their kept sizes are close to
    // one another.
    const bytes_t a = png(8, 8, std::vector<D3DCOLOR>(64, 0xFF112233u), folder);
    const bytes_t b = png(8, 8, std::vector<D3DCOLOR>(64, 0xFF445566u), folder);
    const bytes_t c = png(8, 8, std::vector<D3DCOLOR>(64, 0xFF778899u), folder);
    // Releases the texture at once, so what the counters report is held by the store and not by a
    // caller.
    auto make = [&](const bytes_t& file) {
        load(file, 8, 8, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE)->Release();
    };
    make(a);
    // With a single picture kept, the total is the cost of one.
    const size_t one = dx::testing::made_texture_bytes();
    ASSERT_GT(one, 8u * 8u * 4u) << "texels and the file's bytes";
    // Two and a half pictures: two fit and a third forces one out.
    dx::testing::set_made_texture_budget(2 * one + one / 2);
    make(b);
    // Served from the store, yet it has to count as a use. Without that, a would be the oldest
    // entry and go when c arrives.
    make(a);  // a is now the most recently used
    make(c);  // b goes
    EXPECT_EQ(dx::testing::made_texture_count(), 2u);
    EXPECT_LE(dx::testing::made_texture_bytes(), 2 * one + one / 2);
    // a and c are made first because making b again pushes one of them out.
    uint64_t before = decodes();
    make(a);
    make(c);
    EXPECT_EQ(decodes(), before);
    make(b);
    EXPECT_EQ(decodes(), before + 1);

    // A picture larger than the whole budget is not kept (and pushes nothing out).
    dx::testing::set_made_texture_budget(one / 2);
    // Lowering the budget drops entries at once, without waiting for the next picture to be made.
    EXPECT_EQ(dx::testing::made_texture_count(), 0u);
    make(a);
    EXPECT_EQ(dx::testing::made_texture_count(), 0u);
    // Leaves 64 MiB and an empty store, so the tiny budget does not carry over into tests that run
    // later.
    dx::testing::set_made_texture_budget(size_t{64} << 20);
    dx::testing::clear_made_textures();
}

TEST_F(D3DXTextures, DdsTexelsArriveUnchanged) {
    // One DXT1 block in its three-colour mode (blue below red, index 3
    // transparent), and a 2 x 2 second level of the same block.
    bytes_t file = dds(4, 4, D3DFMT_DXT1, 2, false);
    const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0x1B, 0x4E, 0xE4};
    // The 2 x 2 level still takes a whole block of 8 bytes, since DXT1 stores nothing smaller.
    file.insert(file.end(), block, block + 8);
    file.insert(file.end(), block, block + 8);
    // Size, level count and format are all taken from the file, so no conversion is called for and
    // the blocks can be compared byte by byte.
    IDirect3DTexture9* t = load(file, D3DX_FROM_FILE, D3DX_FROM_FILE, D3DX_FROM_FILE, D3DFMT_FROM_FILE,
                                D3DX_FILTER_NONE);
    EXPECT_EQ(t->GetLevelCount(), 2u);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(r.pBits, block, 8), 0) << "stored blocks are copied, not compressed again";
    t->UnlockRect(0);

    ASSERT_EQ(t->LockRect(1, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The file gives both levels the same block, which no halving of the first level would
    // produce.
    EXPECT_EQ(std::memcmp(r.pBits, block, 8), 0) << "the file's second level, not a halved first";
    t->UnlockRect(1);

    // Decoded into an uncompressed format: blue, red, their middle, transparent black.
    t->Release();
    t = load(file, 4, 4, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE);
    // The block's first index byte, 0b11100100, read from its low bits up gives the indices 0, 1,
    // 2 and 3, so the top row shows all four entries of the palette.
    const auto decoded = texels(t);
    EXPECT_EQ(decoded[0], 0xFF0000FFu);
    EXPECT_EQ(decoded[1], 0xFFFF0000u);
    // The middle of 0 and 255 is 127.5, rounded up to 0x80 in both red and blue.
    EXPECT_EQ(decoded[2], 0xFF800080u);
    EXPECT_EQ(decoded[3], 0x00000000u);
    t->Release();

    // A cube map fills each face from its own image.
    bytes_t cube = dds(1, 1, 0, 1, true);
    // One grey texel for each face, with the face number repeated in the colour: face 3 is
    // 0xFF333333. A face filled from the wrong place is thus named by its value.
    for (DWORD face = 0; face < 6; ++face) put32(cube, 0xFF000000u | (face * 0x111111u));
    IDirect3DCubeTexture9* c = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, cube.data(), UINT(cube.size()), D3DX_DEFAULT, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &c),
              D3D_OK);
    for (DWORD face = 0; face < 6; ++face) {
        ASSERT_EQ(c->LockRect(D3DCUBEMAP_FACES(face), 0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(*static_cast<const D3DCOLOR*>(r.pBits), 0xFF000000u | (face * 0x111111u)) << face;
        c->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    c->Release();

    // Any other square image fills all six faces; a strip makes no cube at all.
    c = nullptr;
    const bytes_t square = png(2, 2, {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u}, folder);
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, square.data(), UINT(square.size()), D3DX_DEFAULT, 0,
                                                      0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                      D3DX_DEFAULT, 0, nullptr, nullptr, &c),
              D3D_OK);
    // Zero levels asks for the whole chain, which for 2 x 2 is two levels.
    EXPECT_EQ(c->GetLevelCount(), 2u);
    ASSERT_EQ(c->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const D3DCOLOR*>(r.pBits), 0xFF102030u);
    c->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
    c->Release();
    // A wide, a tall and a very long picture: none is square, so none can be a cube face.
    for (const auto& [w, h] : {std::pair<UINT, UINT>{4, 2}, {2, 4}, {8192, 1}}) {
        const bytes_t strip = png(w, h, std::vector<D3DCOLOR>(size_t{w} * h, 0xFF000000u), folder);
        // A dummy pointer, so the null check after the call proves that the failure wrote it.
        c = reinterpret_cast<IDirect3DCubeTexture9*>(1);
        EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(device, strip.data(), UINT(strip.size()), D3DX_DEFAULT, 0,
                                                          0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                          D3DX_DEFAULT, 0, nullptr, nullptr, &c),
                  D3DXERR_INVALIDDATA)
            << w << "x" << h;
        EXPECT_EQ(c, nullptr);
    }
}

TEST_F(D3DXTextures, SurfacesLoadFromSurfacesAndSaveToFiles) {
    IDirect3DTexture9* t = load(png(3, 2, sample, folder), 3, 2, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE);
    IDirect3DSurface9* source = nullptr;
    t->GetSurfaceLevel(0, &source);

    // Same format and size: an exact copy; a rectangle into a rectangle otherwise.
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    EXPECT_EQ(texels(copy), sample);
    // Takes the right two texels of the bottom row, sample[4] and sample[5], to the left of the
    // top row. The third texel lies outside the target and must keep its old value.
    const RECT from{1, 1, 3, 2}, to{0, 0, 2, 1};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(copy, nullptr, &to, source, nullptr, &from, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(texels(copy)[0], sample[4]);
    EXPECT_EQ(texels(copy)[1], sample[5]);
    EXPECT_EQ(texels(copy)[2], sample[2]);

    struct Case {
        D3DXIMAGE_FILEFORMAT format;
        const char* name;
        int tolerance;
    };
    // BMP, PNG and DDS must give the colours back exactly. JPEG loses detail, so its channels may
    // be off by up to 40.
    for (const Case& c : {Case{D3DXIFF_BMP, "shot.bmp", 0}, Case{D3DXIFF_PNG, "shot.png", 0},
                          Case{D3DXIFF_DDS, "shot.dds", 0}, Case{D3DXIFF_JPG, "shot.jpg", 40}}) {
        ASSERT_EQ(D3DXSaveSurfaceToFileW(folder.wide(c.name).c_str(), c.format, source, nullptr, nullptr), D3D_OK)
            << c.name;
        const std::string file = folder.read(c.name);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &back, nullptr),
                  D3D_OK);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(back, nullptr, nullptr, file.data(), UINT(file.size()), nullptr,
                                                  D3DX_FILTER_NONE, 0, &info),
                  D3D_OK)
            << c.name;
        EXPECT_EQ(info.ImageFileFormat, c.format) << c.name;
        const auto got = texels(back);
        for (size_t i = 0; i < sample.size(); ++i) {
            // Compares blue, green and red one by one. Alpha is checked separately below, because
            // a JPEG cannot hold it.
            for (int shift = 0; shift < 24; shift += 8) {
                const int want = int((sample[i] >> shift) & 0xFF), have = int((got[i] >> shift) & 0xFF);
                EXPECT_LE(std::abs(want - have), c.tolerance) << c.name << " texel " << i;
            }
            if (c.format != D3DXIFF_JPG) {
                EXPECT_EQ(got[i] >> 24, sample[i] >> 24) << c.name << " alpha " << i;
            }
        }
        if (c.format == D3DXIFF_JPG) {
            // A scan naming a Huffman table the file never defined is refused
            // (the decoder would index its tables with whatever memory held).
            std::string damaged = file;
            const size_t scan = damaged.find("\xFF\xDA");
            ASSERT_NE(scan, std::string::npos);
            // The scan header starts with a two-byte marker, a two-byte length, the component
            // count and the first component's id, so its table byte is at offset 6. The high four
            // bits choose the DC table.
            damaged[scan + 6] = '\x30';  // first component: DC table 3
            EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(back, nullptr, nullptr, damaged.data(), UINT(damaged.size()),
                                                      nullptr, D3DX_FILTER_NONE, 0, nullptr),
                      D3DXERR_INVALIDDATA);
        }
        back->Release();
    }
    // HDR is a format the save function does not write, and it says so with an error code.
    EXPECT_EQ(D3DXSaveSurfaceToFileW(folder.wide("x.hdr").c_str(), D3DXIFF_HDR, source, nullptr, nullptr),
              D3DERR_INVALIDCALL);

    copy->Release();
    source->Release();
    t->Release();
}

// An unchanged picture saved again gives the same file; a change of its
// texels, its format, the rectangle or the file format gives the file of
// what is saved now, never the one made before.
TEST_F(D3DXTextures, ASavedPictureIsAlwaysTheOneSavedNow) {
    // Makes a 3 x 2 texture holding `values` as they are, three texels of four bytes a row. The
    // caller must release it and pass a 32-bit format.
    const auto make = [&](D3DFORMAT format, const std::vector<D3DCOLOR>& values) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(3, 2, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t{y} * r.Pitch, values.data() + y * 3, 12);
        t->UnlockRect(0);
        return t;
    };
    // Saves as BMP in memory and returns a copy of the file. A failed save is recorded and gives
    // an empty result.
    const auto saved = [](IDirect3DTexture9* t) {
        ID3DXBuffer* buffer = nullptr;
        EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, t, nullptr), D3D_OK);
        if (!buffer) return bytes_t{};
        const auto* p = static_cast<const uint8_t*>(buffer->GetBufferPointer());
        bytes_t file(p, p + buffer->GetBufferSize());
        buffer->Release();
        return file;
    };
    // Reads a file back as A8R8G8B8, so a picture saved without alpha returns with full alpha.
    const auto decoded = [&](const bytes_t& file) {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &back, nullptr),
                  D3D_OK);
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(back, nullptr, nullptr, file.data(), UINT(file.size()), nullptr,
                                                  D3DX_FILTER_NONE, 0, nullptr),
                  D3D_OK);
        auto out = texels(back);
        back->Release();
        return out;
    };

    IDirect3DTexture9* t = make(D3DFMT_A8R8G8B8, sample);
    const bytes_t first = saved(t);
    EXPECT_EQ(decoded(first), sample);
    EXPECT_EQ(saved(t), first);

    auto changed = sample;
    // Index 4 is the middle texel of the second row; the write into the locked texture below goes
    // to the same place.
    changed[4] = 0xFF00FF00;
    IDirect3DTexture9* other = make(D3DFMT_A8R8G8B8, changed);
    EXPECT_EQ(decoded(saved(other)), changed) << "one texel differs";
    // Saving the other picture in between must not change what this texture gives.
    EXPECT_EQ(saved(t), first);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // One row down and one texel of four bytes in: the texel at index 4.
    std::memcpy(static_cast<uint8_t*>(r.pBits) + r.Pitch + 4, &changed[4], 4);
    t->UnlockRect(0);
    EXPECT_EQ(decoded(saved(t)), changed) << "the same texture written between saves";

    // The same bytes in a format without alpha.
    IDirect3DTexture9* opaque = make(D3DFMT_X8R8G8B8, changed);
    // X8R8G8B8 ignores its top byte, so each texel is expected back opaque.
    auto solid = changed;
    for (D3DCOLOR& c : solid) c |= 0xFF000000u;
    EXPECT_EQ(decoded(saved(opaque)), solid);
    // Both textures hold the same bytes, so these files can differ only if the format takes part
    // in the choice of the saved result.
    EXPECT_NE(saved(opaque), saved(other));

    // The same bytes into another file format or from a smaller rectangle.
    IDirect3DSurface9* level = nullptr;
    other->GetSurfaceLevel(0, &level);
    (void)saved(other);
    // A BMP of these very texels was made just above, so a result chosen without regard to the
    // file format would put a BMP into a.png.
    ASSERT_EQ(D3DXSaveSurfaceToFileW(folder.wide("a.png").c_str(), D3DXIFF_PNG, level, nullptr, nullptr), D3D_OK);
    // A PNG file starts with one byte that is not text, followed by these three letters.
    EXPECT_EQ(folder.read("a.png").substr(1, 3), "PNG");
    const RECT top{0, 0, 3, 1};
    ASSERT_EQ(D3DXSaveSurfaceToFileW(folder.wide("b.bmp").c_str(), D3DXIFF_BMP, level, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileW(folder.wide("c.bmp").c_str(), D3DXIFF_BMP, level, nullptr, &top), D3D_OK);
    const std::string whole = folder.read("b.bmp"), row = folder.read("c.bmp");
    // Saving the surface to disk and saving the texture in memory must give the same bytes for the
    // same picture.
    EXPECT_EQ(bytes_t(whole.begin(), whole.end()), saved(other));
    ASSERT_GT(row.size(), 26u);
    // The height is stored at offset 22, after the 14-byte file header and 8 bytes of the next
    // one. The size check above keeps its four bytes within the file.
    EXPECT_EQ(row[22], 1) << "one row high";
    level->Release();

    opaque->Release();
    other->Release();
    t->Release();
}

// Takes a PNG through the decoder, a frame and the BMP encoder into a memory block, then loads
// that block as a texture. The alpha values in `sample` must survive the whole way.
TEST_F(D3DXTextures, ImagingComponentTranscodesToABitmapThatKeepsAlpha) {
    IWICImagingFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    const bytes_t file = png(3, 2, sample, folder);
    IStream* input = SHCreateMemStream(file.data(), UINT(file.size()));
    IWICBitmapDecoder* decoder = nullptr;
    ASSERT_EQ(factory->CreateDecoderFromStream(input, nullptr, WICDecodeMetadataCacheOnLoad, &decoder), S_OK);
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    WICPixelFormatGUID format{};
    UINT w = 0, h = 0;
    double dx = 0, dy = 0;
    ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
    ASSERT_EQ(frame->GetSize(&w, &h), S_OK);
    ASSERT_EQ(frame->GetResolution(&dx, &dy), S_OK);
    EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGRA);

    // An empty movable block that the stream enlarges as the encoder writes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    IStream* output = nullptr;
    // FALSE keeps the block alive when the stream is released. The test reads it afterwards and
    // has to free it itself.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &output), S_OK);
    IWICBitmapEncoder* encoder = nullptr;
    ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatBmp, nullptr, &encoder), S_OK);
    ASSERT_EQ(encoder->Initialize(output, WICBitmapEncoderNoCache), S_OK);
    IWICBitmapFrameEncode* out = nullptr;
    IPropertyBag2* bag = nullptr;
    ASSERT_EQ(encoder->CreateNewFrame(&out, &bag), S_OK);
    // The frame has to be initialised before its format, size and resolution are set, and these
    // before any texels are written.
    ASSERT_EQ(out->Initialize(bag), S_OK);
    // The encoder may replace `format` by one it can write. Here the BGRA format should be kept,
    // as the check on the finished file's format shows.
    ASSERT_EQ(out->SetPixelFormat(&format), S_OK);
    ASSERT_EQ(out->SetSize(w, h), S_OK);
    ASSERT_EQ(out->SetResolution(dx, dy), S_OK);
    WICRect all{0, 0, INT(w), INT(h)};
    ASSERT_EQ(out->WriteSource(frame, &all), S_OK);
    // The frame is committed before the encoder, which then completes the file in the stream.
    ASSERT_EQ(out->Commit(), S_OK);
    ASSERT_EQ(encoder->Commit(), S_OK);
    // The objects are released before the result is read; the memory block stays, and the factory
    // is used again at the end.
    for (IUnknown* o : {static_cast<IUnknown*>(bag), static_cast<IUnknown*>(out), static_cast<IUnknown*>(encoder),
                        static_cast<IUnknown*>(output), static_cast<IUnknown*>(frame),
                        static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(input)})
        o->Release();

    const SIZE_T size = GlobalSize(block);
    const auto* bmp = static_cast<const uint8_t*>(GlobalLock(block));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp[0], 'B');
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp, UINT(size), &info), D3D_OK);
    // The BMP reports a format with alpha, so a plain load with an unknown format must give back
    // all six texels, alpha included.
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, bmp, UINT(size), 3, 2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(texels(t), sample);
    t->Release();
    // The texture holds its own texels, so the block can be unlocked and freed once the comparison
    // is done.
    GlobalUnlock(block);
    GlobalFree(block);

    // Bytes no decoder reads.
    const char noise[] = "plain text";
    // The size includes the string's closing zero, which makes no difference to data that no
    // decoder recognises.
    input = SHCreateMemStream(reinterpret_cast<const BYTE*>(noise), sizeof noise);
    EXPECT_EQ(factory->CreateDecoderFromStream(input, nullptr, WICDecodeMetadataCacheOnLoad, &decoder),
              WINCODEC_ERR_COMPONENTNOTFOUND);
    input->Release();
    // This factory has no PNG encoder and reports it with the same code as a missing decoder.
    EXPECT_EQ(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    factory->Release();
}

}  // namespace
