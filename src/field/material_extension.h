// The material extension file beside an X mesh (same path, extension "txt"):
// per texture ("@texture <file name>") or per material ("@material <name>"),
// how the field renderer treats that part of the mesh: blending and its draw
// pass, depth test and write, culling, layer, see-through fading, water,
// reflection, bump, normal, cube and second-layer maps, scrolling, frame
// animation, shadows, depth bias, tracing, lighting and fog exceptions.
//
// Entries are kept in file order; a grammar error stops the parse but keeps
// what was read, the entry being read included, for the mesh loader to use.
#pragma once

#include "field/text_loader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class D3DTexture;

namespace dunvel::field {

// Material flag bits.
constexpr uint32_t kMatOpaque = 0x1, kMatPoket = 0x2, kMatClip = 0x4, kMatTrans = 0x8, kMatWater = 0x10,
                   kMatReflect = 0x20, kMatMulti = 0x40, kMatBump = 0x80, kMatNormalMap = 0x100,
                   kMatReflectCasterOn = 0x200, kMatReflectCasterOff = 0x400, kMatCubeMap = 0x800,
                   kMatCaster = 0x1000, kMatReceiver = 0x2000, kMatEffectOnly = 0x4000, kMatNormalLight = 0x8000,
                   kMatFogDisable = 0x10000, kMatTraceX = 0x20000, kMatTraceY = 0x40000, kMatTraceZ = 0x80000,
                   kMatLightDisable = 0x100000, kMatWave = 0x4000000;

// "Not given" for the depth and cull settings.
constexpr int32_t kNotGiven = 0x7FFFFFFF;

// The part of an entry that every draw record of the material copies. It
// holds references on its frame and cube textures: a copy adds its own, and
// each is released with the record.
struct SCommonMaterialExtend {
    SCommonMaterialExtend() = default;
    SCommonMaterialExtend(const SCommonMaterialExtend& other);
    SCommonMaterialExtend& operator=(const SCommonMaterialExtend& other);
    ~SCommonMaterialExtend();

    int32_t zEnable = kNotGiven;  // 1 true, 0 false, 2 usew
    int32_t zWrite = kNotGiven;   // 1 true, 0 false, 2 only
    int32_t cull = kNotGiven;     // 1 none, 2 cw, 3 ccw, 12 cw then ccw, 13 ccw then cw
    float zBias = 0.0f;           // 0..16
    std::string bumpMap;
    int32_t bumpValue = 255;
    std::string normalMap;
    float normalMapValue = 0.0f;
    std::string multiMap;
    float multiValue1 = 1.0f, multiValue2 = 1.0f;
    int32_t scrollMode = 0;  // 0..2
    float scrollValue1 = 0.0f, scrollValue2 = 0.0f, scrollValue3 = 0.0f;
    int32_t transValue3 = 0;
    float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {0, 0, 0};  // filled by the mesh loader
    int32_t runtime1 = 0, runtime2 = 0;                         // the mesh loader's
    float transValue1 = 4.0f;
    float alphaScale = 1.0f;
    float transMinAlpha = 0.4f;  // the lowest opacity of a fading occluder
    float currentAlpha = 1.0f;
    std::vector<D3DTexture*> animeFrames;  // slots the mesh loader fills
    float animeSpeed = 0.0f;
    float waterValue1 = 0.06f, waterValue2 = 0.02f;
    std::string cubeMap;
    D3DTexture* cubeTexture = nullptr;

private:
    void release_textures();
    void add_references();
};

struct SMaterialExtendEntry : SCommonMaterialExtend {
    int32_t kind = 1;  // 1 "@texture", 2 "@material"
    std::string name;  // the texture's file name, or the material's name
    int32_t blend = 1;  // the draw pass: 0 none, 1 copy ... 14 sub
    int32_t layer = 0;  // 0..15
    uint32_t flags = kMatOpaque | kMatCaster | kMatReceiver;
};

class CXFileExtend : public CTextLoader {
public:
    CXFileExtend();
    ~CXFileExtend() override;
    bool Parse(const char* first) override;

    // The first entry of this kind whose name equals `name` without regard to
    // case; null when there is none.
    SMaterialExtendEntry* FindEntry(int32_t kind, const char* name);

    std::vector<std::unique_ptr<SMaterialExtendEntry>> entries;

private:
    bool parse_entry_keyword(SMaterialExtendEntry& e, int32_t keyword, const char* word);
    bool parse_trans(SMaterialExtendEntry& e);
    bool parse_water(SMaterialExtendEntry& e);
    bool parse_multi(SMaterialExtendEntry& e);
    bool parse_scroll(SMaterialExtendEntry& e);
};

// The extension file of the mesh at `meshPath` (a loose file first, else the
// archives), read; null when there is none. The object comes back whatever
// its parse answered: entries read before an error stay usable.
std::unique_ptr<CXFileExtend> OpenMaterialExtension(const char* meshPath);

}  // namespace dunvel::field
