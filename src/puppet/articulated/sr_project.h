// The SpriteRig project reader: project, animation pack and cell map files
// (UTF-8 XML) read into a tree of plain records. Loading a project loads every
// pack and cell map it names; the jointed sprite animation (articulated.h)
// caches projects, adds its lookup tables and textures, and plays them.
//
// Promises:
//   - Every field keeps its first value when the file supplies nothing for it;
//     absent or malformed elements never stop a read.
//   - Element text is stored in code page 932; attribute texts and element
//     names (value-map keys) stay UTF-8 as written.
//   - A file that cannot be read or is not well-formed XML gives null; a
//     document without the expected root gives a record of first values.
//   - A pack or cell map of a project that fails to load, or whose joined path
//     would pass the platform's 260-character limit, is left out; the project
//     still loads.
//   - The index fields (`packsByName`, `resolvedCellMaps`, `animationsByName`,
//     `cellsByName`, `part`, `parentAnime`, `texture`, `uvScale`) stay empty
//     here; only `keyByTime` is built by the reader.
//
// Loads must not overlap (the joins share one scratch buffer): the project
// cache holds its lock around every load.
#pragma once

#include "puppet/articulated/sr_values.h"

#include "engine/any.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class D3DTexture;

namespace tinyxml2 {
class XMLElement;
}

namespace articulated {
// 32-bit FNV-1a over the key's bytes: the hash of every name map.
struct fnv1a_hash {
    size_t operator()(std::string_view key) const noexcept {
        uint32_t h = 2166136261u;
        for (const char c : key) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        return h;
    }
};
// A name map as the project's links use it: 8 buckets to start, load factor 1.
template <class T> struct name_map : std::unordered_map<std::string, T*, fnv1a_hash> {
    name_map() : std::unordered_map<std::string, T*, fnv1a_hash>(8) { this->max_load_factor(1.0f); }
    // The first entry of a name wins.
    void add(const std::string& key, T* value) { this->emplace(key, value); }
    T* find_value(const std::string& key) const {
        auto it = this->find(key);
        return it == this->end() ? nullptr : it->second;
    }
};
}  // namespace articulated

struct SrPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Enumerations read as element text: -1 unless the text is one of the listed ones.
enum SrPartType : int32_t { SR_PART_NULL = 0, SR_PART_NORMAL = 1, SR_PART_TEXT = 2, SR_PART_INSTANCE = 3 };
enum SrBoundsType : int32_t { SR_BOUNDS_NONE = 0, SR_BOUNDS_QUAD, SR_BOUNDS_AABB, SR_BOUNDS_CIRCLE, SR_BOUNDS_CIRCLE_SMIN, SR_BOUNDS_CIRCLE_SMAX };
enum SrInheritType : int32_t { SR_INHERIT_PARENT = 0, SR_INHERIT_SELF = 1 };
enum SrAlphaBlendType : int32_t { SR_BLEND_MIX = 0, SR_BLEND_MUL = 1, SR_BLEND_ADD = 2, SR_BLEND_SUB = 3 };
enum SrSortMode : int32_t { SR_SORT_PRIO = 0, SR_SORT_Z = 1 };
enum SrWrapMode : int32_t { SR_WRAP_CLAMP = 0, SR_WRAP_REPEAT = 1, SR_WRAP_MIRROR = 2 };
enum SrFilterMode : int32_t { SR_FILTER_NEAREST = 0, SR_FILTER_LINEAR = 1 };

class ISsXmlArchiver;

class SrAnimationSettings {
public:
    virtual ~SrAnimationSettings() = default;
    void read(ISsXmlArchiver& ar);

    int32_t fps = 0;
    int32_t frameCount = 0;
    int32_t sortMode = -1;
    SrPoint canvasSize;
    SrPoint pivot;
};

class SrPart {
public:
    SrPart();
    virtual ~SrPart() = default;
    void read(ISsXmlArchiver& ar);

    std::string name;
    int32_t arrayIndex = 0;
    int32_t parentIndex = 0;
    int32_t type = -1;
    int32_t boundsType = -1;
    int32_t inheritType = -1;
    int32_t alphaBlendType = -1;
    int32_t show = 0;
    int32_t locked = 0;
    // By attribute tag; 1 but for the flips and HIDE, which start at 0.
    std::array<float, kSrAttributeTagCount> inheritRates;
};

class SrModel {
public:
    virtual ~SrModel() = default;
    std::vector<std::unique_ptr<SrPart>> partList;
};

class SrKeyframe {
public:
    virtual ~SrKeyframe() = default;

    int32_t time = 0;
    int32_t ipType = SR_IP_NONE;
    SrKeyCurve curve;
    any::CAny value;
};

class SrAttribute {
public:
    virtual ~SrAttribute() = default;
    void read(ISsXmlArchiver& ar);

    int32_t tag = SR_TAG_INVALID;
    std::vector<std::unique_ptr<SrKeyframe>> keys;
    // Key time -> the last key of that time in `keys`.
    std::map<int32_t, SrKeyframe*> keyByTime;
};

class SrPartAnime {
public:
    virtual ~SrPartAnime() = default;

    std::string partName;
    std::vector<std::unique_ptr<SrAttribute>> attributes;
    SrPart* part = nullptr;
    SrPartAnime* parentAnime = nullptr;
};

class SrAnimation {
public:
    virtual ~SrAnimation() = default;

    std::string name;
    bool useOwnSettings = false;
    SrAnimationSettings settings;
    std::vector<std::unique_ptr<SrPartAnime>> partAnimes;
};

class SrCellMap;

class SrAnimePack {
public:
    virtual ~SrAnimePack() = default;
    void read(ISsXmlArchiver& ar);

    SrAnimationSettings settings;
    std::string name;
    SrModel Model;
    std::vector<std::string> cellmapNames;
    std::vector<std::unique_ptr<SrAnimation>> animeList;
    std::vector<SrCellMap*> resolvedCellMaps;
    articulated::name_map<SrAnimation> animationsByName;
};

class SrCell {
public:
    virtual ~SrCell() = default;

    std::string name;
    SrPoint pos;
    SrPoint size;
    SrPoint pivot;
    bool rotated = false;
};

class SrCellMap {
public:
    virtual ~SrCellMap() = default;
    void read(ISsXmlArchiver& ar);

    std::string name;
    std::string imagePath;
    SrPoint pixelSize;
    bool overrideTexSettings = false;
    int32_t wrapMode = -1;
    int32_t filterMode = -1;
    std::vector<std::unique_ptr<SrCell>> cells;
    // The image's texture: the handle releases its reference when the last
    // holder (cell maps of live projects) lets go.
    std::shared_ptr<D3DTexture> texture;
    float uvScale[2] = {0.0f, 0.0f};
    articulated::name_map<SrCell> cellsByName;
};

class SrProject {
public:
    virtual ~SrProject() = default;

    std::string animeBaseDirectory;
    std::string cellMapBaseDirectory;
    std::string imageBaseDirectory;
    std::string exportBaseDirectory;
    bool queryExportBaseDirectory = false;
    int32_t wrapMode = -1;
    std::vector<std::string> cellmapNames;
    std::vector<std::string> animepackNames;
    std::vector<std::unique_ptr<SrAnimePack>> animePacks;
    std::vector<std::unique_ptr<SrCellMap>> cellMaps;
    articulated::name_map<SrAnimePack> packsByName;
    std::string projectDirectory;
    // Faults of its data that the figures playing it have logged, once each.
    bool badFrameRateLogged = false;
    bool cyclicPartsLogged = false;
};

// The reading side of a record's fields. `kind` tells an input archiver (1)
// from the interface (0); every read returns false when there is no element.
class ISsXmlArchiver {
public:
    virtual int kind() const { return 0; }
    virtual ~ISsXmlArchiver() = default;
    virtual bool readCurve(const char* name, SrKeyCurve& curve) = 0;
    virtual bool readPoint(const char* name, SrPoint& point) = 0;
    virtual bool readString(const char* name, std::string& text) = 0;
    virtual bool readStringList(const char* name, std::vector<std::string>& list) = 0;
    virtual bool readBool(const char* name, bool& flag) = 0;
    virtual bool readFloat(const char* name, float& value) = 0;
    virtual bool readInt(const char* name, int32_t& value) = 0;
    virtual bool readIntAttribute(const char* name, int32_t& value) = 0;
    virtual bool readStringAttribute(const char* name, std::string& text) = 0;
};

class SrXmlIArchiver final : public ISsXmlArchiver {
public:
    explicit SrXmlIArchiver(const tinyxml2::XMLElement* element) : element(element) {}
    int kind() const override { return 1; }
    bool readCurve(const char* name, SrKeyCurve& curve) override;
    bool readPoint(const char* name, SrPoint& point) override;
    bool readString(const char* name, std::string& text) override;
    bool readStringList(const char* name, std::vector<std::string>& list) override;
    bool readBool(const char* name, bool& flag) override;
    bool readFloat(const char* name, float& value) override;
    bool readInt(const char* name, int32_t& value) override;
    bool readIntAttribute(const char* name, int32_t& value) override;
    bool readStringAttribute(const char* name, std::string& text) override;
    // An enumeration's element text against its texts (numbers 0, 1, …): -1 first.
    bool readEnum(const char* name, int32_t& value, const char* const* texts, int count);

    const tinyxml2::XMLElement* element;
};

// Loaders: `path` in code page 932; a new record, or null. Each reads its
// files through `read` (their bytes, or none when one cannot be read); the
// default reader is SrReadFile. A project loads its packs and cell maps with
// the pack and cell-map loaders.
using SrFileReader = std::function<std::optional<std::string>(const char* path)>;
std::optional<std::string> SrReadFile(const char* path);
std::unique_ptr<SrProject> LoadSsProject(const char* path);
std::unique_ptr<SrProject> LoadSsProject(const char* path, const SrFileReader& read);
std::unique_ptr<SrAnimePack> LoadSsAnimePack(const char* path, const SrFileReader& read = SrReadFile);
std::unique_ptr<SrCellMap> LoadSsCellMap(const char* path, const SrFileReader& read = SrReadFile);

// Text helpers of the reader, exposed for tests.
std::string Utf8ToCp932(const char* text);
std::vector<std::string> SplitAtSpace(std::string_view text);
bool ParsePoint(std::string_view text, SrPoint& point);
std::string DirectoryOfPath(std::string_view path);
void ReadValueTree(SrXmlIArchiver& ar, const char* name, any::CAny& value);
