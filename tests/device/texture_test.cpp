/*
 * Drives D3DTexture on a device with a null backend that logs draws, and checks how textures are
 * shared, kept, found, drawn and patched. A load can be answered by a listed texture of the same
 * path, by one kept after its last reference went, or by texels made earlier, which saves decoding
 * the file again. The tests tell these layers apart by Direct3D pointers, KeptCount and the decode
 * count. Global settings such as D3D_TextureDivisor shape a load, so tests set them around the
 * call and put them back.
 */
#include "device/texture.h"

#include "device/d3d_app.h"
#include "device/d3d_object.h"
#include "device/font_desc.h"
#include "device/sprite.h"
#include "device/texture_file_cache.h"
#include "device/texture_names.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"
#include "engine/log.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3dx9/d3dx9_tex_cache.h"
#include "platform/image/image_codec.h"

#include "../../tools/sprite_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using dunvel::testing_support::d3d_app_test;

std::string write_picture(const testsupport::temp_folder& folder, const std::string& name, unsigned width,
                          unsigned height) {
    platform::testing::rgba_image image;
    image.width = width;
    image.height = height;
    // The four channels are 0x80, alpha too, so a texel reads as 0x80808080 below.
    image.pixels.assign(size_t{width} * height * 4, 0x80);
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(platform::testing::save_png(path, image));
    return path;
}

class TextureTest : public d3d_app_test {
protected:
    platform::d3d9::null_backend_t& backend() {
        return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
    // The vertices of the last draw.
    std::vector<TVertex> last_quad() {
        // Needs at least one draw in the log. Four vertices at the most are copied, so a longer
        // record cannot overrun the quad, and the result goes by value and outlives later draws.
        const auto& record = backend().log.back();
        std::vector<TVertex> quad(4);
        std::memcpy(quad.data(), record.vertices.data(), std::min(record.vertices.size(), sizeof(TVertex) * 4));
        return quad;
    }

    testsupport::temp_folder folder;
};

TEST_F(TextureTest, TwoSpellingsOfOnePathAreOneTexture) {
    const std::string path = write_picture(folder, "Face.png", 8, 4);
    std::string other = path;
    // Face.png is eight characters, so the file name alone is put in upper case and the folder
    // stays. The assert below guards the premise: without a difference the test would prove
    // nothing about spelling.
    std::transform(other.end() - 8, other.end(), other.end() - 8, [](char c) { return std::toupper(c); });
    ASSERT_NE(other, path);

    D3DTexture *a = nullptr, *b = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &a), S_OK);
    ASSERT_EQ(D3DTexture::CreateFromFile(other.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    EXPECT_EQ(a->name, "Face.png");
    EXPECT_EQ(a->texture_width, 8u);
    EXPECT_EQ(a->image_height, 4u);
    EXPECT_EQ(D3DTexture::List().size(), 1u);
    // A requested format that differs does not share.
    D3DTexture* c = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &c), S_OK);
    EXPECT_NE(c, a);
    // Forbidden sharing always makes a new one.
    D3DTexture* d = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_unshared, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_DEFAULT, &d),
              S_OK);
    EXPECT_NE(d, a);
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(b->Release(), 0);
    c->Release();
    d->Release();
    EXPECT_TRUE(D3DTexture::List().empty());
}

TEST_F(TextureTest, EngineLoaderGoesThroughTheSharedTextures) {
    const std::string path = write_picture(folder, "engine.png", 4, 4);
    D3DTexture* held = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &held), S_OK);
    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(dunvel::graphic_services::load_texture(path.c_str(), &loaded), S_OK);
    EXPECT_EQ(loaded, held->texture);
    // The loader hands out a reference to the Direct3D texture, not to the D3DTexture around it,
    // so the count here stays 1 and loaded has to be released on its own.
    EXPECT_EQ(held->refcount, 1);
    loaded->Release();
    held->Release();
}

TEST_F(TextureTest, AKeptTextureComesBackOnlyForTheLoadThatWouldMakeItAgain) {
    const std::string path = write_picture(folder, "kept.png", 8, 4);
    std::string other = path;
    std::transform(other.end() - 8, other.end(), other.end() - 8, [](char c) { return std::toupper(c); });
    auto load = [](const std::string& file, DWORD flags, D3DFORMAT format, D3DPOOL pool) {
        D3DTexture* t = nullptr;
        EXPECT_EQ(D3DTexture::CreateFromFile(file.c_str(), flags, 0, format, pool, &t), S_OK) << file;
        return t;
    };

    D3DTexture* first = load(path, D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    // The file must be in the file cache for what follows: near the end, clearing that cache is
    // what keeps the texture from coming back.
    ASSERT_TRUE(first && TextureFileCache::Contains(path.c_str()));
    // Borrowed without a reference, to compare identity. The address stays comparable since the
    // kept texture keeps the object alive.
    IDirect3DBaseTexture9* object = first->texture;
    // The new name must not survive being taken back; the check for KEPT.PNG relies on this.
    ASSERT_EQ(first->SetName("renamed"), S_OK);
    // A count of 0 moves the texture from the list to the kept set, where Find does not see it.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(D3DTexture::KeptCount(), 1u);
    EXPECT_TRUE(D3DTexture::List().empty());
    EXPECT_EQ(D3DTexture::Find(path.c_str(), false, D3DFMT_UNKNOWN), nullptr);

    // The same load in another spelling takes it back as a new load would
    // make it: listed, one reference, named after the file.
    D3DTexture* again = load(other, D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    EXPECT_EQ(again->texture, object);
    EXPECT_EQ(again->refcount, 1);
    EXPECT_EQ(again->path, other);
    EXPECT_EQ(again->hash, HashTexturePath(other.c_str()));
    EXPECT_EQ(again->name, "KEPT.PNG");
    EXPECT_EQ(again->texture_width, 8u);
    EXPECT_EQ(D3DTexture::List().size(), 1u);
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
    EXPECT_EQ(again->Release(), 0);

    // Whatever shapes the texture must be the same; a load without the flag
    // neither takes nor leaves one.
    const struct {
        const char* what;
        DWORD flags;
        D3DFORMAT format;
        D3DPOOL pool;
        UINT divisor, mip_levels;
        // Counted from the one texture kept before the loop. The four flagged loads miss it and
        // leave their own, giving 2, 3, 4 and 5; the load without the flag leaves none, so 5
        // stays.
        size_t kept_after;
    } cases[] = {
        {"divisor", D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 2, D3D_TextureMipLevels, 2},
        {"mip levels", D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 1, 3, 3},
        {"format", D3DTexture::flag_keep, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 1, D3D_TextureMipLevels, 4},
        {"pool", D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM, 1, D3D_TextureMipLevels, 5},
        {"no flag", 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 1, D3D_TextureMipLevels, 5},
    };
    const UINT mip_levels = D3D_TextureMipLevels;
    for (const auto& c : cases) {
        D3D_TextureDivisor = c.divisor;
        D3D_TextureMipLevels = c.mip_levels;
        D3DTexture* t = load(path, c.flags, c.format, c.pool);
        // Both settings are needed just while the texture is made. Putting them back before the
        // checks keeps one case from shaping the next.
        D3D_TextureDivisor = 1;
        D3D_TextureMipLevels = mip_levels;
        EXPECT_NE(t->texture, object) << c.what;
        EXPECT_EQ(t->Release(), 0);
        EXPECT_EQ(D3DTexture::KeptCount(), c.kept_after) << c.what;
    }

    // While someone still draws with its Direct3D texture, a load takes it
    // back all the same.
    D3DTexture* held = load(path, D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_EQ(held->texture, object);
    // Stands for a user outside D3DTexture. That reference is on the Direct3D object, so the
    // D3DTexture count still reaches 0 and starts again at 1.
    object->AddRef();
    EXPECT_EQ(held->Release(), 0);
    D3DTexture* shared = load(path, D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    EXPECT_EQ(shared->texture, object);
    EXPECT_EQ(shared->refcount, 1);
    object->Release();
    EXPECT_EQ(shared->Release(), 0);

    // A picture that left the file cache is read again. The old Direct3D
    // texture is held meanwhile, so that a new one cannot take its address.
    TextureFileCache::Clear();
    object->AddRef();
    D3DTexture* read = load(path, D3DTexture::flag_keep, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    EXPECT_NE(read->texture, object);
    EXPECT_EQ(read->Release(), 0);
    object->Release();

    // A reset drops every kept texture.
    ASSERT_GT(D3DTexture::KeptCount(), 0u);
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
}

// Sprites and icon sheets only draw from their pictures: made again after
// their last holder let go (a new floor's figures, a menu opened again), they
// take back the texture instead of making it anew.
TEST_F(TextureTest, SpritesAndIconSheetsTakeBackTheirTextures) {
    write_picture(folder, "cells.png", 16, 16);
    folder.write("kept.spr", sprite_text::build("magic SPA5\ntexture cells.png 0\ncell 0 1 0 0 16 16 0 0\n"
                                                "animation a p1\n"));
    const std::string sprite_path = (folder.path() / "kept.spr").string();
    auto load_sprite = [&] {
        SpriteData* data = SpriteData::Create("kept");
        EXPECT_TRUE(ISprite::LoadFile(sprite_path.c_str(), data, 1, "kept"));
        return data;
    };
    SpriteData* first = load_sprite();
    ASSERT_NE(first->textures[0], nullptr);
    IDirect3DBaseTexture9* object = first->textures[0]->texture;
    // The sprite data's last reference goes, and with it that of its texture, which is kept and
    // not freed.
    first->Release();
    EXPECT_EQ(D3DTexture::KeptCount(), 1u);
    SpriteData* second = load_sprite();
    ASSERT_NE(second->textures[0], nullptr);
    EXPECT_EQ(second->textures[0]->texture, object);
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
    second->Release();

    const std::string sheet = write_picture(folder, "icons.png", 32, 16);
    auto icons = std::make_unique<D3DFont_UserIcon>(sheet.c_str(), 16);
    ASSERT_NE(icons->texture, nullptr);
    object = icons->texture->texture;
    icons.reset();
    // The second sprite left its texture kept too, so the count is compared with itself: taking
    // the sheet's texture back lowers it by one.
    const size_t kept = D3DTexture::KeptCount();
    EXPECT_GE(kept, 1u);
    icons = std::make_unique<D3DFont_UserIcon>(sheet.c_str(), 16);
    ASSERT_NE(icons->texture, nullptr);
    EXPECT_EQ(icons->texture->texture, object);
    EXPECT_EQ(icons->columns, 2);
    EXPECT_EQ(D3DTexture::KeptCount(), kept - 1);
}

// A mesh's material pictures too: a floor's scenery loaded again takes back
// the textures the last floor's meshes let go.
TEST_F(TextureTest, MeshMaterialsTakeBackTheirTextures) {
    write_picture(folder, "wall.png", 8, 8);
    // No wall.x is written. SetMaterials gets its path and finds wall.png, named without a folder,
    // beside it.
    const std::string object_path = (folder.path() / "wall.x").string();
    auto load_mesh = [&] {
        D3DXMATERIAL source{};
        source.MatD3D.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        source.pTextureFilename = const_cast<char*>("wall.png");
        auto* mesh = new D3DMesh();
        // SetMaterials takes no count, so the number of materials has to stand in the mesh before
        // the call.
        mesh->NumMaterials = 1;
        EXPECT_EQ(mesh->SetMaterials(object_path.c_str(), &source), S_OK);
        return mesh;
    };
    D3DMesh* first = load_mesh();
    ASSERT_NE(first->textures[0], nullptr);
    IDirect3DBaseTexture9* object = first->textures[0]->texture;
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(D3DTexture::KeptCount(), 1u);
    D3DMesh* second = load_mesh();
    ASSERT_NE(second->textures[0], nullptr);
    EXPECT_EQ(second->textures[0]->texture, object);
    EXPECT_EQ(second->textures[0]->image_width, 8u);
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
    EXPECT_EQ(second->Release(), 0);
}

TEST_F(TextureTest, TheKeptTexturesAreFewAndTheOldestGoesFirst) {
    const std::string path = write_picture(folder, "many.png", 4, 4);
    std::vector<D3DTexture*> held;
    // Makes one more than the limit. With flag_unshared every round gets its own texture though
    // the path is one; without it there would be one texture with many references.
    for (size_t i = 0; i <= D3DTexture::kept_limit; ++i) {
        D3DTexture* t = nullptr;
        ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_keep | D3DTexture::flag_unshared, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &t),
                  S_OK);
        held.push_back(t);
    }
    IDirect3DBaseTexture9* oldest = held.front()->texture;
    IDirect3DBaseTexture9* newest = held.back()->texture;
    // The test's own reference keeps the object alive after the kept set drops it, so the Release
    // below returning 0 shows that nobody else held it.
    oldest->AddRef();
    // Released in order of creation, so held.front() is the first kept and the one pushed out when
    // the last comes in.
    for (D3DTexture* t : held) EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(D3DTexture::KeptCount(), D3DTexture::kept_limit);
    EXPECT_EQ(oldest->Release(), 0u);  // the oldest was let go of
    D3DTexture* back = nullptr;
    ASSERT_EQ(D3DTexture::CreateFromFile(path.c_str(), D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                         &back),
              S_OK);
    EXPECT_EQ(back->texture, newest);  // the most recent first
    back->Release();
    // The device's end frees them.
    D3DApp::Destroy();
    EXPECT_EQ(D3DTexture::KeptCount(), 0u);
}

TEST_F(TextureTest, EmptyTexturesAreNeverFoundBySharedLookups) {
    D3DTexture* empty = nullptr;
    ASSERT_EQ(D3DTexture::CreateEmpty(16, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &empty), S_OK);
    ASSERT_TRUE(empty->SetPath("bmp\\empty.png"));
    // The second argument is what differs: with true the empty texture is passed over even though
    // its path matches, with false it is found.
    EXPECT_EQ(D3DTexture::Find("BMP\\EMPTY.PNG", true, D3DFMT_UNKNOWN), nullptr);
    EXPECT_EQ(D3DTexture::Find("BMP\\EMPTY.PNG", false, D3DFMT_UNKNOWN), empty);
    EXPECT_EQ(empty->image_width, 16u);
    EXPECT_EQ(empty->file_height, 8u);
    empty->Release();
}

TEST_F(TextureTest, PathsWithOneHashAreTellApartAndTheListStaysSorted) {
    // Two paths whose hashes collide (found once by a birthday search).
    const char* first = "bmp\\c462789.png";
    const char* second = "bmp\\c679192.png";
    // If the hash ever changed, the two paths would stop colliding and the lookups below would not
    // reach the case where just the path tells textures apart.
    ASSERT_EQ(HashTexturePath(first), HashTexturePath(second));
    ASSERT_EQ(HashTexturePath(first), 0x8A52310Au);

    std::vector<D3DTexture*> made;
    // The colliding paths are first and third, so creation order is not what puts them side by
    // side in the list.
    for (const char* path : {first, "bmp\\m1.png", second, "bmp\\m2.png", "bmp\\m3.png"}) {
        D3DTexture* t = nullptr;
        ASSERT_EQ(D3DTexture::CreateEmpty(2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), S_OK);
        ASSERT_TRUE(t->SetPath(path));
        made.push_back(t);
    }
    EXPECT_EQ(D3DTexture::Find("BMP\\C462789.PNG", false, D3DFMT_UNKNOWN), made[0]);
    EXPECT_EQ(D3DTexture::Find("BMP\\C679192.PNG", false, D3DFMT_UNKNOWN), made[2]);

    auto sorted = [] {
        const auto& list = D3DTexture::List();
        // The list runs from the largest hash down; equal hashes pass, as neither is greater.
        return std::is_sorted(list.begin(), list.end(), [](auto* a, auto* b) { return a->hash > b->hash; });
    };
    EXPECT_TRUE(sorted());
    made[1]->Release();
    EXPECT_EQ(D3DTexture::List().size(), 4u);
    EXPECT_TRUE(sorted());
    // A path change of an older texture is sorted in at the next lookup.
    ASSERT_TRUE(made[0]->SetPath("zz.png"));
    EXPECT_EQ(D3DTexture::Find("ZZ.PNG", false, D3DFMT_UNKNOWN), made[0]);
    // made[2] still has this hash, so the lookup must compare the path to come back empty.
    EXPECT_EQ(D3DTexture::Find("bmp\\c462789.png", false, D3DFMT_UNKNOWN), nullptr);
    EXPECT_TRUE(sorted());
    for (size_t i = 0; i < made.size(); ++i)
        if (i != 1) made[i]->Release();
}

TEST_F(TextureTest, DivisorShrinksTheTextureAndDrawingMapsFilePixels) {
    const std::string path = write_picture(folder, "wide.png", 1024, 512);
    D3D_TextureDivisor = 2;
    D3DTexture* t = nullptr;
    const HRESULT hr = D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &t);
    // Put back before the assert, which would leave the function at once on failure and let the
    // divisor reach later tests.
    D3D_TextureDivisor = 1;
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(t->texture_width, 512u);
    EXPECT_EQ(t->texture_height, 256u);
    EXPECT_EQ(t->image_width, 512u);
    EXPECT_EQ(t->image_height, 256u);
    EXPECT_EQ(t->file_width, 1024u);
    EXPECT_EQ(t->file_height, 512u);
    EXPECT_EQ(t->filter, static_cast<DWORD>(D3DX_FILTER_LINEAR));

    ASSERT_EQ(device()->BeginScene(), S_OK);
    const RECTF dest{10, 20, 110, 70};
    // In file pixels: u is 1024 / 1024 = 1, where the texture's own width of 512 would give 2.
    const RECTF source{0, 0, 1024, 512};
    ASSERT_EQ(t->DrawF(&dest, &source, 0xFF102030u, 0.0f), S_OK);
    auto q = last_quad();
    // Half a pixel is taken off so that texels fall on pixel centres in Direct3D 9: 10 becomes 9.5
    // and 110 becomes 109.5. Vertex 0 is the top left, 3 the bottom right.
    EXPECT_EQ(q[0].x, 9.5f);
    EXPECT_EQ(q[0].y, 19.5f);
    EXPECT_EQ(q[3].x, 109.5f);
    EXPECT_EQ(q[3].y, 69.5f);
    EXPECT_EQ(q[0].u, 0.0f);
    EXPECT_EQ(q[3].u, 1.0f);
    EXPECT_EQ(q[3].v, 1.0f);
    EXPECT_EQ(q[2].diffuse, 0xFF102030u);

    // A quarter turn about the centre (60, 45): the top-left corner goes to the top-right.
    ASSERT_EQ(t->DrawF(&dest, nullptr, 0xFFFFFFFFu, static_cast<float>(M_PI / 2)), S_OK);
    q = last_quad();
    // From the centre the corner (9.5, 19.5) lies at (-50.5, -25.5). A quarter turn takes (x, y)
    // to (-y, x), here (25.5, -50.5), so it lands at (85.5, -5.5). Its u stays 0, so the picture
    // turns with the corners.
    EXPECT_NEAR(q[0].x, 60.0f + 25.5f, 1e-4);
    EXPECT_NEAR(q[0].y, 45.0f - 50.5f, 1e-4);
    EXPECT_EQ(q[0].u, 0.0f);
    EXPECT_EQ(q[1].u, 1.0f);

    // Untextured drawing of no texture.
    ASSERT_EQ(D3DTexture::DrawF(nullptr, &dest, nullptr, 0xFFFFFFFFu, 0.0f), S_OK);
    EXPECT_EQ(platform::d3d9::state_of(device()).textures[0], nullptr);
    device()->EndScene();
    t->Release();
}

// Effects make and free the same picture over and over: once its last user
// has let it go, making it again copies the texels of the first creation
// (even across a device reset) instead of decoding the file again, unless
// something that shapes the texture differs.
TEST_F(TextureTest, APictureFreedAndMadeAgainIsNotDecodedAgain) {
    // Texels left by an earlier test could save the first decode and spoil the counts.
    platform::d3dx9::testing::clear_made_textures();
    const std::string path = write_picture(folder, "spark.png", 16, 8);
    auto decodes = [] { return platform::image::decode_count(); };
    auto make = [&](D3DFORMAT format, D3DPOOL pool) {
        D3DTexture* t = nullptr;
        // Flags 0 leaves out flag_keep, so a released texture is really freed and the kept set
        // cannot explain a missing decode.
        EXPECT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, format, pool, &t), S_OK);
        return t;
    };
    auto first_texel = [](D3DTexture* t) {
        D3DLOCKED_RECT r{};
        auto* texture = static_cast<IDirect3DTexture9*>(t->texture);
        // Level 0 is read in place, and the texel is copied out before UnlockRect, after which
        // pBits is no longer valid.
        EXPECT_EQ(texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        const D3DCOLOR texel = *static_cast<const D3DCOLOR*>(r.pBits);
        texture->UnlockRect(0);
        return texel;
    };

    // With the file cache off, the first load decodes once more although the round before made the
    // same picture: a load from the other source does not take its texels.
    for (const bool file_cache : {true, false}) {
        EnableImageCache = file_cache ? 1 : 0;
        uint64_t before = decodes();
        D3DTexture* t = make(D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        EXPECT_EQ(decodes(), before + 1) << file_cache;
        EXPECT_EQ(t->Release(), 0);
        before = decodes();
        t = make(D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        EXPECT_EQ(decodes(), before) << file_cache;
        EXPECT_EQ(t->texture_width, 16u);
        EXPECT_EQ(t->image_height, 8u);
        EXPECT_EQ(first_texel(t), 0x80808080u);
        EXPECT_EQ(t->Release(), 0);
    }
    EnableImageCache = DefaultEnableImageCache();

    // Another format or another size divisor decodes the file again.
    uint64_t before = decodes();
    D3DTexture* t = make(D3DFMT_A4R4G4B4, D3DPOOL_MANAGED);
    EXPECT_EQ(t->format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(t->Release(), 0);
    // The decode count is a running total and before stays fixed here: one decode for the format,
    // a second for the divisor.
    EXPECT_EQ(decodes(), before + 1);
    D3D_TextureDivisor = 2;
    t = make(D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    D3D_TextureDivisor = 1;
    EXPECT_EQ(t->texture_width, 8u);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(decodes(), before + 2);

    // A default-pool picture is gone with its last user and back whole after a reset.
    t = make(D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
    EXPECT_EQ(t->Release(), 0);
    // Direct3D 9 refuses a reset while default-pool resources live, so this must be zero before
    // Reset.
    EXPECT_EQ(platform::testing::d3d9_live_default_pool(device()), 0u);
    ASSERT_EQ(app().Reset(nullptr), S_OK);
    before = decodes();
    t = make(D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
    EXPECT_EQ(decodes(), before);
    EXPECT_EQ(t->pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(t->texture_width, 16u);
    EXPECT_EQ(t->Release(), 0);
}

TEST_F(TextureTest, MissingFileIsLoggedAndGivesNoTexture) {
    // A start value that is not null shows that a failed load writes null and does not leave the
    // caller's pointer as it was.
    D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
    const std::string path = (folder.path() / "none.png").string();
    EXPECT_EQ(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &t), E_FAIL);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(D3DTexture::List().empty());
    const std::string log = take_log();
    const std::string line =
        std::string("D3DTexture::Create(file): ") + GetErrorText(E_FAIL) + " \"" + path + "\"\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// A cube's edge is the image's width, so only a square image makes one: a
// strip of a few bytes would make six faces of its length squared.
TEST_F(TextureTest, CubesComeOnlyFromSquareImages) {
    write_picture(folder, "sky.png", 8, 8);
    // Taken as a cube edge, 8192 would mean six faces of 67,108,864 texels, 1.5 GiB at four bytes
    // each, from a picture of 16,384 pixels.
    write_picture(folder, "strip.png", 8192, 2);
    const std::string sky = folder.read("sky.png"), strip = folder.read("strip.png");
    D3DTexture* t = D3DTexture::New();
    ASSERT_EQ(t->CreateCubeTex(sky.data(), UINT(sky.size())), S_OK);
    EXPECT_NE(t->flags & D3DTexture::flag_cube, 0u);
    EXPECT_EQ(t->texture_width, 8u);
    EXPECT_EQ(t->texture_height, 8u);
    IDirect3DBaseTexture9* held = t->texture;
    // Takes out what is logged so far, so the next search sees the failing call alone.
    take_log();

    EXPECT_EQ(t->CreateCubeTex(strip.data(), UINT(strip.size())), D3DXERR_INVALIDDATA);
    EXPECT_EQ(t->texture, held) << "the cube held so far stays";
    EXPECT_EQ(t->texture_width, 8u);
    EXPECT_NE(take_log().find(std::string("D3DTexture::CreateCubeTex(memory): ") + GetErrorText(D3DXERR_INVALIDDATA)),
              std::string::npos);
    const std::string path = (folder.path() / "strip.png").string();
    EXPECT_EQ(t->CreateCubeTex(path.c_str()), D3DXERR_INVALIDDATA);
    EXPECT_NE(take_log().find(std::string("D3DTexture::CreateCubeTex(file): ") + GetErrorText(D3DXERR_INVALIDDATA)),
              std::string::npos);
    EXPECT_EQ(t->Release(), 0);
}

// A plain TEST without the app fixture, so no device exists; both calls fail and leave t null.
TEST(TextureNoDeviceTest, CreationNeedsADevice) {
    D3DTexture* t = nullptr;
    EXPECT_EQ(D3DTexture::CreateEmpty(4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), E_FAIL);
    EXPECT_EQ(D3DTexture::CreateFromFile("x.png", 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, &t), E_FAIL);
    EXPECT_EQ(t, nullptr);
}

}  // namespace

namespace {

// The picture is drawn at its place, the part outside the texture left off;
// a picture wholly outside, a missing file or no texture patch nothing.
TEST_F(TextureTest, PatchesDrawAPictureIntoATextureClipped) {
    platform::testing::rgba_image image;
    image.width = 4;
    image.height = 4;
    image.pixels.assign(4 * 4 * 4, 0xFF);
    const std::string white = (folder.path() / "white.png").string();
    ASSERT_TRUE(platform::testing::save_png(white, image));
    D3DTexture* t = nullptr;
    // The managed pool lets the test lock the texture and read it back, which a plain default-pool
    // texture does not allow.
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    // The picture covers 6 to 9 on both axes and the texture ends at 7, so a 2 by 2 corner is
    // drawn and the call succeeds.
    EXPECT_TRUE(D3DTexture::PatchFromFile(t, white.c_str(), 6, 6));
    // This and the next call just miss: at x = 8 the texture has no column left, and from -4 the
    // picture's last row and column are at -1.
    EXPECT_FALSE(D3DTexture::PatchFromFile(t, white.c_str(), 8, 0));
    EXPECT_FALSE(D3DTexture::PatchFromFile(t, white.c_str(), -4, -4));
    EXPECT_FALSE(D3DTexture::PatchFromFile(t, (folder.path() / "none.png").string().c_str(), 0, 0));
    EXPECT_FALSE(D3DTexture::PatchFromFile(nullptr, white.c_str(), 0, 0));
    auto* texture = static_cast<IDirect3DTexture9*>(t->texture);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    auto pixel = [&](int x, int y) {
        // Rows are Pitch bytes apart, which may be more than 8 * 4 = 32, so y steps in bytes and x
        // in pixels.
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    };
    EXPECT_EQ(pixel(6, 6), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(7, 7), 0xFFFFFFFFu);
    // Neighbours diagonally outside and straight above the patch show that it stays inside its
    // place.
    EXPECT_NE(pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_NE(pixel(7, 5), 0xFFFFFFFFu);
    (void)texture->UnlockRect(0);
    t->Release();
}

}  // namespace
