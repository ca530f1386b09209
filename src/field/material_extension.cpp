/*
 * Reads the text file that lies beside a mesh and turns it into entries that override how its
 * textures and materials are drawn. `OpenMaterialExtension` derives the file's path from the mesh
 * path and loads it. `Parse` then splits the words into entries and hands each keyword to
 * `parse_entry_keyword`, which pulls the keyword's values from the same token stream, so the order
 * of reads is the grammar. Lookups go through `FindEntry`. The extension data also holds counted
 * references to textures, which its copy and destructor code keeps balanced.
 */
#include "field/material_extension.h"

#include "device/texture.h"
#include "engine/archive.h"
#include "engine/system.h"
#include "field/keyword_table.h"
#include "platform/win32.h"

#include <algorithm>
#include <utility>

namespace dunvel::field {

namespace {

constexpr const char16_t* kBadWord = u"拡張データの記述が間違ってます。%s";
constexpr const char16_t* kNoName = u"名前の指定がありません。";
constexpr const char16_t* kBlend = u"ブレンドの指定が間違ってます。%s";
constexpr const char16_t* kLayer = u"レイヤーの指定が間違ってます。%s";
constexpr const char16_t* kZEnable = u"Ｚバッファチェックの指定が間違ってます。%s";
constexpr const char16_t* kZWrite = u"Ｚバッファ書き込みの指定が間違ってます。%s";
constexpr const char16_t* kCull = u"カリングの指定が間違ってます。%s";
constexpr const char16_t* kTrans = u"トランスの指定が間違ってます。%s";
constexpr const char16_t* kWater = u"水面の指定が間違ってます。%s";
constexpr const char16_t* kReflectCaster = u"特殊な映り込み対象物の指定が間違ってます。%s";
constexpr const char16_t* kBump = u"バンプの指定が間違ってます。%s";
constexpr const char16_t* kCubeMap = u"キューブマップの指定が間違ってます。%s";
constexpr const char16_t* kNormalMap = u"法線マップの指定が間違ってます。%s";
constexpr const char16_t* kMulti = u"マルチレイヤ－の指定が間違ってます。%s";
constexpr const char16_t* kScroll = u"スクロールの指定が間違ってます。%s";
constexpr const char16_t* kAnime = u"アニメーションの指定が間違ってます。%s";
constexpr const char16_t* kCaster = u"キャスターの指定が間違ってます。%s";
constexpr const char16_t* kReceiver = u"レシーバーの指定が間違ってます。%s";
constexpr const char16_t* kZBias = u"Ｚバイアスの指定が間違ってます。%s";
constexpr const char16_t* kTrace = u"トレースの指定が間違ってます。%s";

// More frame slots than this is no animation anyone drew, and each slot
// costs a texture load later.
constexpr int32_t kMaxAnimeFrames = 1024;

// The value word's number under a keyword, or -1 when it is none of them.
int32_t value_word(const char* word, std::initializer_list<std::pair<int32_t, int32_t>> table) {
    // The same word can mean different numbers under different keywords: index 3 gives 0 under
    // @blend but 1 under @cull. The tables hold no negative values, so -1 can't be mistaken for a
    // result.
    const int32_t index = FindKeyword(word);
    for (const auto& [key, value] : table)
        if (key == index) return value;
    return -1;
}

void set_bit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

}  // namespace

// The assignment releases the old textures first, so `cubeTexture` has to be null from its default
// initializer by the time this body runs.
SCommonMaterialExtend::SCommonMaterialExtend(const SCommonMaterialExtend& other) {
    *this = other;
}

SCommonMaterialExtend& SCommonMaterialExtend::operator=(const SCommonMaterialExtend& other) {
    // Without this test, a self-assignment would release the textures and empty `animeFrames`
    // before copying from them.
    if (this == &other) return *this;
    // Must come before the pointers are overwritten, or their references would be lost. Textures
    // shared with `other` survive, since `other` holds references of its own. A field added to the
    // struct has to be added to the list below by hand.
    release_textures();
    zEnable = other.zEnable;
    zWrite = other.zWrite;
    cull = other.cull;
    zBias = other.zBias;
    bumpMap = other.bumpMap;
    bumpValue = other.bumpValue;
    normalMap = other.normalMap;
    normalMapValue = other.normalMapValue;
    multiMap = other.multiMap;
    multiValue1 = other.multiValue1;
    multiValue2 = other.multiValue2;
    scrollMode = other.scrollMode;
    scrollValue1 = other.scrollValue1;
    scrollValue2 = other.scrollValue2;
    scrollValue3 = other.scrollValue3;
    transValue3 = other.transValue3;
    std::copy(other.boundsMin, other.boundsMin + 3, boundsMin);
    std::copy(other.boundsMax, other.boundsMax + 3, boundsMax);
    runtime1 = other.runtime1;
    runtime2 = other.runtime2;
    transValue1 = other.transValue1;
    alphaScale = other.alphaScale;
    transMinAlpha = other.transMinAlpha;
    currentAlpha = other.currentAlpha;
    animeFrames = other.animeFrames;
    animeSpeed = other.animeSpeed;
    waterValue1 = other.waterValue1;
    waterValue2 = other.waterValue2;
    cubeMap = other.cubeMap;
    cubeTexture = other.cubeTexture;
    // Up to here the copied pointers are borrowed from `other`. This takes this object's own
    // references, so it has to follow both `animeFrames` and `cubeTexture`.
    add_references();
    return *this;
}

SCommonMaterialExtend::~SCommonMaterialExtend() { release_textures(); }

// Each pointer is nulled before its Release, so a second call finds nothing left to release.
void SCommonMaterialExtend::release_textures() {
    for (D3DTexture*& t : animeFrames)
        if (t) std::exchange(t, nullptr)->Release();
    animeFrames.clear();
    if (cubeTexture) std::exchange(cubeTexture, nullptr)->Release();
}

void SCommonMaterialExtend::add_references() {
    // Slots can be null: @anime only sizes the list and leaves the slots empty.
    for (D3DTexture* t : animeFrames)
        if (t) t->AddRef();
    if (cubeTexture) cubeTexture->AddRef();
}

CXFileExtend::CXFileExtend() : CTextLoader("CXFileExtend") {}

CXFileExtend::~CXFileExtend() = default;

// Kind 1 is a texture entry, 2 a material entry. Names compare without regard to case, and a null
// name compares as an empty one. With duplicates the first in file order wins. The entry stays
// owned by `entries`.
SMaterialExtendEntry* CXFileExtend::FindEntry(int32_t kind, const char* entry_name) {
    for (const auto& e : entries)
        if (e->kind == kind && lstrcmpiA(e->name.c_str(), entry_name ? entry_name : "") == 0) return e.get();
    return nullptr;
}

bool CXFileExtend::Parse(const char* first) {
    const char* t = first;
    // A file without words gives no entries and still succeeds.
    while (t) {
        const int32_t block = FindKeyword(t);
        if (block != kKeyTexture && block != kKeyMaterial) return Fail(kBadWord);
        // The entry joins the list before its name and values are read, so whatever was read ahead
        // of an error stays in `entries`.
        entries.push_back(std::make_unique<SMaterialExtendEntry>());
        SMaterialExtendEntry& e = *entries.back();
        e.kind = block == kKeyTexture ? 1 : 2;
        // Taken as it stands, without a keyword lookup, so a texture or material may be named like
        // a keyword.
        const char* entry_name = NextToken();
        if (!entry_name) return Fail(kNoName);
        e.name = entry_name;
        for (;;) {
            t = NextToken();
            if (!t) return true;
            const int32_t keyword = FindKeyword(t);
            // Leaves the inner loop with `t` still on the block keyword, which the outer loop then
            // reads as the start of the next entry.
            if (keyword == kKeyTexture || keyword == kKeyMaterial) break;
            if (!parse_entry_keyword(e, keyword, t)) return false;
        }
    }
    return true;
}

// @trans: the see-through look, with its strength, least alpha and third value where given.
bool CXFileExtend::parse_trans(SMaterialExtendEntry& e) {
    int32_t i = 0;
    float f = 0.0f;
    e.flags = (e.flags & ~kMatOpaque) | kMatTrans;
    // The optional readers answer below 0 for a malformed value, 0 when no value follows and above
    // 0 when one was read. Values are positional, so the first missing one ends the list.
    int r = OptionalReal(f);
    if (r < 0) return Fail(kTrans);
    if (r == 0) return true;
    e.transValue1 = f;
    r = OptionalInteger(i);
    if (r < 0) return Fail(kTrans);
    if (r == 0) return true;
    // The file gives alpha on a 0 to 255 scale: 128 becomes about 0.502.
    e.transMinAlpha = static_cast<float>(i) / 255.0f;
    r = OptionalInteger(i);
    if (r < 0) return Fail(kTrans);
    if (r > 0) e.transValue3 = i;
    return true;
}

// @water: a water surface with its wave values; a second value of 0 stills the waves.
bool CXFileExtend::parse_water(SMaterialExtendEntry& e) {
    float f = 0.0f;
    // Defaults go in first because either value may be missing: `@water 0.1` keeps 0.02 and the
    // waves, while `@water 0.1 0` clears kMatWave again and leaves kMatWater set.
    e.flags |= kMatWater | kMatWave;
    e.waterValue1 = 0.06f;
    e.waterValue2 = 0.02f;
    int r = OptionalReal(f);
    if (r < 0) return Fail(kWater);
    if (r == 0) return true;
    e.waterValue1 = f;
    r = OptionalReal(f);
    if (r < 0) return Fail(kWater);
    if (r > 0) {
        e.waterValue2 = f;
        set_bit(e.flags, kMatWave, f != 0.0f);
    }
    return true;
}

// @multi: a second texture layer, with its two values where given.
bool CXFileExtend::parse_multi(SMaterialExtendEntry& e) {
    float f = 0.0f;
    e.flags |= kMatMulti;
    if (!RequireName(e.multiMap)) return Fail(kMulti);
    int r = OptionalReal(f);
    if (r < 0) return Fail(kMulti);
    if (r == 0) return true;
    e.multiValue1 = f;
    r = OptionalReal(f);
    if (r < 0) return Fail(kMulti);
    if (r > 0) e.multiValue2 = f;
    return true;
}

// @scroll: the scrolling mode and up to three values.
bool CXFileExtend::parse_scroll(SMaterialExtendEntry& e) {
    int32_t i = 0;
    float f = 0.0f;
    if (!RequireInteger(i) || i < 0 || i > 2) return Fail(kScroll);
    e.scrollMode = i;
    // Filled in order until a value is missing; the rest keep what they had. `@scroll 1 0.5` sets
    // the mode to 1 and only `scrollValue1`.
    float* values[] = {&e.scrollValue1, &e.scrollValue2, &e.scrollValue3};
    for (float* v : values) {
        const int r = OptionalReal(f);
        if (r < 0) return Fail(kScroll);
        if (r == 0) break;
        *v = f;
    }
    return true;
}

bool CXFileExtend::parse_entry_keyword(SMaterialExtendEntry& e, int32_t keyword, const char* /*word*/) {
    int32_t i = 0;
    float f = 0.0f;
    // The case numbers are the indices `FindKeyword` returns, so they must stay in step with the
    // order of the keyword table. A false answer ends the whole parse, not just this entry.
    switch (keyword) {
    case 2: {  // @blend
        const int32_t v = value_word(NextToken(), {{3, 0}, {4, 1}, {13, 2}, {12, 3}, {11, 4}, {15, 5}, {14, 6},
                                                   {8, 7}, {16, 8}, {5, 9}, {9, 10}, {10, 11}, {17, 12}, {6, 13},
                                                   {7, 14}});
        if (v < 0) return Fail(kBlend);
        e.blend = v;
        return true;
    }
    case 18:  // @layer
        // The cast turns a negative number into a huge one, so a single comparison holds the layer
        // to 0..15.
        if (!RequireInteger(i) || static_cast<uint32_t>(i) > 15) return Fail(kLayer);
        e.layer = i;
        return true;
    case 19: {  // @zenable
        const int32_t v = value_word(NextToken(), {{20, 1}, {21, 0}, {22, 2}});
        if (v < 0) return Fail(kZEnable);
        e.zEnable = v;
        return true;
    }
    case 23: {  // @zwrite
        const int32_t v = value_word(NextToken(), {{20, 1}, {21, 0}, {24, 2}});
        if (v < 0) return Fail(kZWrite);
        e.zWrite = v;
        return true;
    }
    case 25: {  // @cull
        const int32_t v = value_word(NextToken(), {{3, 1}, {26, 2}, {27, 3}, {28, 12}, {29, 13}});
        if (v < 0) return Fail(kCull);
        e.cull = v;
        return true;
    }
    // @poket, @clip and @trans each take the opaque flag away but leave one another's flags alone,
    // so an entry naming two of them carries both.
    case 30:  // @poket
        e.flags = (e.flags & ~kMatOpaque) | kMatPoket;
        return true;
    case 31:  // @clip
        e.flags = (e.flags & ~kMatOpaque) | kMatClip;
        return true;
    case 32:  // @trans
        return parse_trans(e);
    case 33:  // @water
        return parse_water(e);
    case 34:  // @reflect
        e.flags |= kMatReflect;
        return true;
    case 35:  // @reflect_caster
        if (!RequireInteger(i)) return Fail(kReflectCaster);
        // On and off have a bit each, so an entry without this keyword sets neither, which differs
        // from an explicit 0.
        e.flags |= i != 0 ? kMatReflectCasterOn : kMatReflectCasterOff;
        return true;
    case 36:
    case 37: {  // @bump, @bumpmap
        e.flags |= kMatBump;
        if (!RequireName(e.bumpMap)) return Fail(kBump);
        const int r = OptionalInteger(i);
        if (r < 0) return Fail(kBump);
        if (r > 0) e.bumpValue = i;
        return true;
    }
    case 38:  // @cubemap
        e.flags |= kMatCubeMap;
        if (!RequireName(e.cubeMap)) return Fail(kCubeMap);
        return true;
    case 39: {  // @normalmap
        e.flags |= kMatNormalMap;
        if (!RequireName(e.normalMap)) return Fail(kNormalMap);
        const int r = OptionalReal(f);
        if (r < 0) return Fail(kNormalMap);
        if (r > 0) e.normalMapValue = f;
        return true;
    }
    case 40:  // @multi
        return parse_multi(e);
    case 41:  // @scroll
        return parse_scroll(e);
    case 42:  // @anime
        // The count is checked before it sizes the list, so a negative or huge number never
        // reaches `assign`.
        if (!RequireInteger(i) || i < 0 || i > kMaxAnimeFrames) return Fail(kAnime);
        // `assign` would drop the old pointers without releasing them, so they are released first
        // in case the list already holds textures.
        for (D3DTexture*& frame : e.animeFrames)
            if (frame) std::exchange(frame, nullptr)->Release();
        // Only empty slots are made here: `@anime 8 12` gives eight null frames and a speed of 12.
        e.animeFrames.assign(static_cast<size_t>(i), nullptr);
        if (!RequireReal(f)) return Fail(kAnime);
        e.animeSpeed = f;
        return true;
    case 43:  // @caster
        if (!RequireInteger(i)) return Fail(kCaster);
        // The value works both ways: 0 clears the bit, so an entry can also take away a flag that
        // was set before.
        set_bit(e.flags, kMatCaster, i != 0);
        return true;
    case 44:  // @receiver
        if (!RequireInteger(i)) return Fail(kReceiver);
        set_bit(e.flags, kMatReceiver, i != 0);
        return true;
    case 45:  // @zbias
        if (!RequireReal(f)) return Fail(kZBias);
        // Out-of-range values are pulled in rather than refused: 20 becomes 16 and -1 becomes 0.
        e.zBias = std::clamp(f, 0.0f, 16.0f);
        return true;
    case 46: {  // @trace
        // All three integers are required, in the order X, Y, Z: `@trace 1 0 1` sets X and Z and
        // clears Y.
        const uint32_t bits[] = {kMatTraceX, kMatTraceY, kMatTraceZ};
        for (uint32_t bit : bits) {
            if (!RequireInteger(i)) return Fail(kTrace);
            set_bit(e.flags, bit, i != 0);
        }
        return true;
    }
    // This and the next three keywords take no value and can only set their bit.
    case 47:
        e.flags |= kMatEffectOnly;
        return true;
    case 48:
        e.flags |= kMatNormalLight;
        return true;
    case 49:
        e.flags |= kMatFogDisable;
        return true;
    case 50:
        e.flags |= kMatLightDisable;
        return true;
    default:
        // A surplus value after a finished keyword also ends up here, because the next word is
        // always looked up as a keyword.
        return Fail(kBadWord);
    }
}

std::unique_ptr<CXFileExtend> OpenMaterialExtension(const char* meshPath) {
    if (!meshPath) return nullptr;
    constexpr size_t kPart = 4096;
    // One block for the four parts, not zeroed: every mesh load asks for it.
    const std::unique_ptr<char[]> block(new char[7 * kPart]);
    // Seven parts: one each for drive, directory and base name, and four for the joined path,
    // which therefore has room for all three at full length plus the new extension.
    char* drive = block.get();
    char* dir = drive + kPart;
    char* base = dir + kPart;
    char* out = base + kPart;
    // The old extension is not wanted, hence the null buffer of size 0: `map/a.x` leads to
    // `map/a.txt`.
    if (_splitpath_s(meshPath, drive, kPart, dir, kPart, base, kPart, nullptr, 0) != 0) return nullptr;
    if (_makepath_s(out, 4 * kPart, drive, dir, base, "txt") != 0) return nullptr;
    const std::u16string wide = MultiByteToWString(out, -1, MultiByteToWideChar, CP_ACP);
    // A mesh without such a text file is an ordinary case and answers null, so callers must expect
    // it.
    if (!FindFile(wide.c_str(), nullptr, nullptr)) return nullptr;
    auto extension = std::make_unique<CXFileExtend>();
    // Entries read before a grammar error are still worth using.
    (void)extension->Load(out);
    return extension;
}

}  // namespace dunvel::field
