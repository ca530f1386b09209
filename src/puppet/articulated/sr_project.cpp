/*
 * Turns XML bytes into trees of records. A loader gets a file's bytes through the reader callback,
 * has tinyxml2 parse them and wraps the root element in an SrXmlIArchiver; the records' read
 * methods take their fields from it and wrap child elements in archivers of their own. An archiver
 * may hold a null element: its reads then return false, so callers descend without checking each
 * step. Text is copied into the records, so the document only has to live until its loader has
 * finished reading. LoadSsProject reads the base folders and name lists first, because the paths
 * of packs and cell maps are joined from them.
 */
#include "puppet/articulated/sr_project.h"

#include "engine/archive.h"
#include "platform/win32/win32_base.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_path_narrow.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"

#include <tinyxml2.h>

#include <cstring>

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// In these tables a text's position is the number stored in the record, so the order must match
// the enumerations in the header: "instance" is at 3, which is SR_PART_INSTANCE. Insert or reorder
// in both places together.
constexpr const char* kPartTypes[] = {"null", "normal", "text", "instance"};
constexpr const char* kBoundsTypes[] = {"none", "quad", "aabb", "circle", "circle_smin", "circle_smax"};
constexpr const char* kInheritTypes[] = {"parent", "self"};
constexpr const char* kBlendTypes[] = {"mix", "mul", "add", "sub"};
constexpr const char* kSortModes[] = {"prio", "z"};
constexpr const char* kWrapModes[] = {"clamp", "repeat", "mirror"};
constexpr const char* kFilterModes[] = {"nearest", "linear"};

// Takes the size from the array type, so a table can grow without touching the readEnum calls.
template <size_t N> constexpr int count_of(const char* const (&)[N]) { return static_cast<int>(N); }

// An element's text: its first child node when that is a text node.
const char* text_of(const XMLElement* e) {
    // Only the first child counts: when a comment comes before the text, the answer is null. The
    // returned pointer belongs to the document.
    const XMLNode* first = e ? e->FirstChild() : nullptr;
    return first && first->ToText() ? first->Value() : nullptr;
}

// Null in gives null out, so lookups can be chained and the result passed straight to an archiver.
const XMLElement* child(const XMLElement* e, const char* name) {
    return e ? e->FirstChildElement(name) : nullptr;
}

// The list pattern: the list element (the first child named `list`), its
// first child named `item` (or the list element itself when `item` is
// empty), then every sibling element after it, whatever its name.
template <class T, class Read>
void readRecordList(SrXmlIArchiver& ar, const char* list, const char* item, std::vector<std::unique_ptr<T>>& out,
                    Read&& read) {
    // Cleared before the lookup, so a missing list leaves no old records behind.
    out.clear();
    const XMLElement* e = child(ar.element, list);
    if (e && *item) e = e->FirstChildElement(item);
    // The item name only picks the starting point. With item "cell", the children x, cell, y give
    // two records, from cell and y.
    for (; e; e = e->NextSiblingElement()) {
        // Each record has its own allocation, so its address holds while the vector grows;
        // keyByTime keeps such addresses.
        auto record = std::make_unique<T>();
        SrXmlIArchiver item_ar(e);
        read(*record, item_ar);
        out.push_back(std::move(record));
    }
}

void read_key(SrKeyframe& key, SrXmlIArchiver& ar) {
    ar.readIntAttribute("time", key.time);
    std::string type;
    ar.readStringAttribute("ipType", type);
    // Without an ipType attribute the parser gets an empty text, and its answer replaces the
    // record's initial type.
    key.ipType = ParseInterpolationType(type);
    // Only these two types read handles; a key of another type keeps its initial curve, even if
    // the file has one.
    if (key.ipType == SR_IP_HERMITE || key.ipType == SR_IP_BEZIER) ar.readCurve("curve", key.curve);
    ReadValueTree(ar, "value", key.value);
}

void read_part_anime(SrPartAnime& anime, SrXmlIArchiver& ar) {
    ar.readString("partName", anime.partName);
    readRecordList(ar, "attributes", "attribute", anime.attributes,
                   [](SrAttribute& a, SrXmlIArchiver& item) { a.read(item); });
}

void read_animation(SrAnimation& animation, SrXmlIArchiver& ar) {
    ar.readString("name", animation.name);
    // The element may be absent; the archiver then holds null and the settings keep their initial
    // values.
    SrXmlIArchiver settings(child(ar.element, "settings"));
    animation.settings.read(settings);
    readRecordList(ar, "partAnimes", "partAnime", animation.partAnimes, &read_part_anime);
}

void read_cell(SrCell& cell, SrXmlIArchiver& ar) {
    ar.readString("name", cell.name);
    ar.readPoint("pos", cell.pos);
    ar.readPoint("size", cell.size);
    ar.readPoint("pivot", cell.pivot);
    ar.readBool("rotated", cell.rotated);
}

// The document of a file, or null when it cannot be read or parsed.
std::unique_ptr<tinyxml2::XMLDocument> load_document(const char* path, const SrFileReader& read) {
    if (!path) return nullptr;
    const std::optional<std::string> bytes = read(path);
    if (!bytes) return nullptr;
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    // Empty content counts as a parse error in tinyxml2, so an empty file ends in null too.
    const tinyxml2::XMLError error = document->Parse(bytes->data(), bytes->size());
    if (error != tinyxml2::XML_SUCCESS) return nullptr;
    return document;
}

// The folder of a project's files: the project's folder joined with a base
// folder, ending in a backslash, and the entry; empty when the join would
// pass the path limit (that file is left out, never loaded from a cut path).
std::string join_entry(const std::string& projectDirectory, const std::string& base, const std::string& entry) {
    char folder[MAX_PATH] = {};
    // PathCombineA lets a full path in `base` replace the project's folder, so a base folder may
    // lie elsewhere.
    if (!PathCombineA(folder, projectDirectory.c_str(), base.c_str())) return {};
    if (!PathAddBackslashA(folder)) return {};
    std::string joined = std::string(folder) + entry;
    // MAX_PATH counts the terminator, so the longest path accepted has 259 characters.
    if (joined.size() >= MAX_PATH) return {};
    return joined;
}

}  // namespace

// ---- archiver -------------------------------------------------------------

bool SrXmlIArchiver::readCurve(const char* name, SrKeyCurve& curve) {
    if (!element) return false;
    const XMLElement* e = element->FirstChildElement(name);
    if (!e) return false;
    const char* text = text_of(e);
    if (!text) return false;
    const std::vector<std::string> tokens = SplitAtSpace(text);
    // Fewer than four tokens leave the curve untouched, and tokens after the fourth are ignored.
    // "0 0 10 1.5" gives a start handle of (0, 0) and an end handle of (10, 1.5).
    if (tokens.size() < 4) return false;
    curve.startHandleTime = static_cast<float>(SrReadNumber(tokens[0]));
    curve.startHandleValue = static_cast<float>(SrReadNumber(tokens[1]));
    curve.endHandleTime = static_cast<float>(SrReadNumber(tokens[2]));
    curve.endHandleValue = static_cast<float>(SrReadNumber(tokens[3]));
    return true;
}

bool SrXmlIArchiver::readPoint(const char* name, SrPoint& point) {
    if (!element) return false;
    const XMLElement* e = element->FirstChildElement(name);
    if (!e) return false;
    const char* text = text_of(e);
    if (!text) {
        // An element without text zeroes the point, while an absent element leaves it as it was.
        point = SrPoint{};
        return false;
    }
    return ParsePoint(text, point);
}

bool SrXmlIArchiver::readString(const char* name, std::string& text) {
    if (!element) return false;
    const XMLElement* e = element->FirstChildElement(name);
    if (!e) return false;
    // An element that is present but has no text gives an empty string and still counts as found.
    text = Utf8ToCp932(text_of(e));
    return true;
}

bool SrXmlIArchiver::readStringList(const char* name, std::vector<std::string>& list) {
    if (!element) return false;
    // Cleared before the element is looked for: a missing list empties `list`, whereas a null
    // archiver leaves it alone.
    list.clear();
    const XMLElement* e = child(element, name);
    if (!e) return false;
    // As in readRecordList, only the first entry must be named "value"; the siblings after it are
    // taken whatever their names.
    for (e = e->FirstChildElement("value"); e; e = e->NextSiblingElement()) list.push_back(Utf8ToCp932(text_of(e)));
    return true;
}

bool SrXmlIArchiver::readBool(const char* name, bool& flag) {
    if (!element) return false;
    flag = false;
    std::string text;
    if (!readString(name, text)) return false;
    // Only the number 1 means true; a 2 gives false.
    flag = SrReadInt(text) == 1;
    return true;
}

bool SrXmlIArchiver::readFloat(const char* name, float& value) {
    if (!element) return false;
    std::string text;
    const bool found = readString(name, text);
    // Assigned whether or not the child was found; for a missing one the number comes from an
    // empty text, and only the return value tells the two apart.
    value = static_cast<float>(SrReadNumber(text));
    return found;
}

bool SrXmlIArchiver::readInt(const char* name, int32_t& value) {
    if (!element) return false;
    std::string text;
    const bool found = readString(name, text);
    // As in readFloat, a missing child still overwrites the value.
    value = SrReadInt(text);
    return found;
}

bool SrXmlIArchiver::readIntAttribute(const char* name, int32_t& value) {
    if (!element) return false;
    const char* text = element->Attribute(name);
    // Unlike the element reads of numbers, a missing attribute leaves the value alone.
    if (!text) return false;
    value = SrReadInt(text);
    return true;
}

bool SrXmlIArchiver::readStringAttribute(const char* name, std::string& text) {
    if (!element) return false;
    const char* value = element->Attribute(name);
    if (!value) return false;
    text = value;
    return true;
}

bool SrXmlIArchiver::readEnum(const char* name, int32_t& value, const char* const* texts, int count) {
    if (!element) return false;
    // Set before the text is looked at, so a missing or unknown text replaces an earlier value
    // with -1.
    value = -1;
    // Compared as raw UTF-8, byte for byte: case and surrounding blanks matter.
    const char* text = text_of(element->FirstChildElement(name));
    if (!text) return false;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(text, texts[i]) == 0) value = i;
    // True means that a text was there, not that it was recognised; an unknown one returns true
    // with the value -1.
    return true;
}

// ---- records --------------------------------------------------------------

SrPart::SrPart() {
    // The starting rates; SrPart::read overwrites just those the file lists.
    inheritRates.fill(1.0f);
    for (const int32_t tag : {SR_TAG_FLPH, SR_TAG_FLPV, SR_TAG_HIDE, SR_TAG_IFLH, SR_TAG_IFLV}) inheritRates[tag] = 0.0f;
}

void SrAnimationSettings::read(ISsXmlArchiver& ar) {
    ar.readInt("fps", fps);
    ar.readInt("frameCount", frameCount);
    ar.readPoint("canvasSize", canvasSize);
    ar.readPoint("pivot", pivot);
    // readEnum is not part of the interface, so it needs the cast. The cast is valid only because
    // kind() is 1 for SrXmlIArchiver alone; another archiver class must return a different number.
    if (ar.kind() == 1) static_cast<SrXmlIArchiver&>(ar).readEnum("sortMode", sortMode, kSortModes, count_of(kSortModes));
}

void SrPart::read(ISsXmlArchiver& ar) {
    ar.readString("name", name);
    ar.readInt("arrayIndex", arrayIndex);
    ar.readInt("parentIndex", parentIndex);
    if (ar.kind() == 1) {
        auto& in = static_cast<SrXmlIArchiver&>(ar);
        in.readEnum("type", type, kPartTypes, count_of(kPartTypes));
        in.readEnum("boundsType", boundsType, kBoundsTypes, count_of(kBoundsTypes));
        in.readEnum("inheritType", inheritType, kInheritTypes, count_of(kInheritTypes));
        in.readEnum("alphaBlendType", alphaBlendType, kBlendTypes, count_of(kBlendTypes));
    }
    ar.readInt("show", show);
    ar.readInt("locked", locked);
    if (ar.kind() != 1) return;
    // The element's name is spelt so in the files.
    const XMLElement* rates = child(static_cast<SrXmlIArchiver&>(ar).element, "ineheritRates");
    for (const XMLElement* e = rates ? rates->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        // The element's name selects the rate and its text is the value, so the order in the file
        // is free and a repeated name keeps its last value.
        const int32_t tag = ParseAttributeTag(e->Name());
        // Keeps unknown names from indexing outside the array.
        if (tag < 0 || tag >= kSrAttributeTagCount) continue;
        const char* text = text_of(e);
        // An empty rate element means 0, not the initial rate.
        inheritRates[static_cast<size_t>(tag)] = text ? static_cast<float>(SrReadNumber(Utf8ToCp932(text))) : 0.0f;
    }
}

void SrAttribute::read(ISsXmlArchiver& ar) {
    std::string text;
    ar.readStringAttribute("tag", text);
    tag = ParseAttributeTag(text);
    if (ar.kind() != 1) return;
    // The empty item name makes the list start at the first "key" element itself, since keys lie
    // directly under the attribute with no wrapper around them.
    readRecordList(static_cast<SrXmlIArchiver&>(ar), "key", "", keys, &read_key);
    keyByTime.clear();
    // Later keys overwrite earlier ones: times 0, 10, 10 give three keys but two entries, the
    // second pointing at the third key. The pointers do not own, so any change to `keys` needs
    // this map rebuilt.
    for (const auto& key : keys) keyByTime[key->time] = key.get();
}

void SrAnimePack::read(ISsXmlArchiver& ar) {
    if (ar.kind() == 1) {
        auto& in = static_cast<SrXmlIArchiver&>(ar);
        SrXmlIArchiver settings_ar(child(in.element, "settings"));
        settings.read(settings_ar);
    }
    ar.readString("name", name);
    if (ar.kind() != 1) return;
    auto& in = static_cast<SrXmlIArchiver&>(ar);
    // Element names are matched by case, so the capital M is required.
    SrXmlIArchiver model(child(in.element, "Model"));
    readRecordList(model, "partList", "value", Model.partList, [](SrPart& p, SrXmlIArchiver& item) { p.read(item); });
    ar.readStringList("cellmapNames", cellmapNames);
    readRecordList(in, "animeList", "anime", animeList, &read_animation);
}

void SrCellMap::read(ISsXmlArchiver& ar) {
    ar.readString("name", name);
    ar.readString("imagePath", imagePath);
    ar.readPoint("pixelSize", pixelSize);
    ar.readBool("overrideTexSettings", overrideTexSettings);
    if (ar.kind() != 1) return;
    auto& in = static_cast<SrXmlIArchiver&>(ar);
    in.readEnum("wrapMode", wrapMode, kWrapModes, count_of(kWrapModes));
    in.readEnum("filterMode", filterMode, kFilterModes, count_of(kFilterModes));
    readRecordList(in, "cells", "cell", cells, &read_cell);
}

// ---- loaders --------------------------------------------------------------

namespace {

std::unique_ptr<SrAnimePack> load_anime_pack(const char* path, const SrFileReader& read) {
    auto pack = std::make_unique<SrAnimePack>();
    const auto document = load_document(path, read);
    if (!document) return nullptr;
    // The archivers made from here on hold raw pointers into `document`, which therefore has to
    // stay alive until read returns.
    SrXmlIArchiver ar(document->FirstChildElement("SpriteRigAnimePack"));
    pack->read(ar);
    return pack;
}

std::unique_ptr<SrCellMap> load_cell_map(const char* path, const SrFileReader& read) {
    auto map = std::make_unique<SrCellMap>();
    const auto document = load_document(path, read);
    if (!document) return nullptr;
    SrXmlIArchiver ar(document->FirstChildElement("SpriteRigCellMap"));
    map->read(ar);
    return map;
}

}  // namespace

std::optional<std::string> SrReadFile(const char* path) {
    if (!path) return std::nullopt;
    // With -1 as the length the count includes the terminator, so a valid path gives at least 1
    // and 0 means failure.
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n) <= 0) return std::nullopt;
    DWORD size = 0;
    void* bytes = LoadFile(wide.c_str(), &size, 0);
    if (!bytes) return std::nullopt;
    // Built with the explicit size, so zero bytes in the file do not cut it short.
    std::string text(static_cast<const char*>(bytes), size);
    // LoadFile's buffer is the caller's to free, and the copy above must be made first.
    LocalFree(bytes);
    return text;
}

std::unique_ptr<SrAnimePack> LoadSsAnimePack(const char* path, const SrFileReader& read) {
    return load_anime_pack(path, read);
}

std::unique_ptr<SrCellMap> LoadSsCellMap(const char* path, const SrFileReader& read) { return load_cell_map(path, read); }

std::unique_ptr<SrProject> LoadSsProject(const char* path) { return LoadSsProject(path, SrReadFile); }

std::unique_ptr<SrProject> LoadSsProject(const char* path, const SrFileReader& read) {
    auto project = std::make_unique<SrProject>();
    {
        // The block ends the project document's life before any pack or cell map is opened.
        const auto document = load_document(path, read);
        if (!document) return nullptr;
        SrXmlIArchiver root(document->FirstChildElement("SpriteRigProject"));
        SrXmlIArchiver settings(child(root.element, "settings"));
        settings.readString("animeBaseDirectory", project->animeBaseDirectory);
        settings.readString("cellMapBaseDirectory", project->cellMapBaseDirectory);
        settings.readString("imageBaseDirectory", project->imageBaseDirectory);
        settings.readString("exportBaseDirectory", project->exportBaseDirectory);
        settings.readBool("queryExportBaseDirectory", project->queryExportBaseDirectory);
        settings.readEnum("wrapMode", project->wrapMode, kWrapModes, count_of(kWrapModes));
        root.readStringList("cellmapNames", project->cellmapNames);
        root.readStringList("animepackNames", project->animepackNames);
    }
    // `path` cannot be null here, as load_document has already returned null for that; a
    // string_view must not be built from a null pointer.
    project->projectDirectory = DirectoryOfPath(path);
    for (const std::string& entry : project->animepackNames) {
        const std::string file = join_entry(project->projectDirectory, project->animeBaseDirectory, entry);
        if (file.empty()) continue;
        // Positions need not match animepackNames: if the second of three packs fails, the third
        // lands at index 1.
        if (auto pack = LoadSsAnimePack(file.c_str(), read)) project->animePacks.push_back(std::move(pack));
    }
    for (const std::string& entry : project->cellmapNames) {
        const std::string file = join_entry(project->projectDirectory, project->cellMapBaseDirectory, entry);
        if (file.empty()) continue;
        // Positions can shift against cellmapNames in the same way.
        if (auto map = LoadSsCellMap(file.c_str(), read)) project->cellMaps.push_back(std::move(map));
    }
    return project;
}

// ---- text helpers ---------------------------------------------------------

std::string Utf8ToCp932(const char* text) {
    if (!text || !*text) return {};
    // Each conversion runs twice, first to measure and then to fill. UTF-16 is the step between,
    // since Windows converts code pages only to and from it.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string wide(static_cast<size_t>(n), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n) <= 0) return {};
    // A character that code page 932 lacks is replaced by the system's default character; the
    // conversion does not fail for it.
    const int m = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return {};
    std::string out(static_cast<size_t>(m), '\0');
    if (WideCharToMultiByte(932, 0, wide.c_str(), -1, out.data(), m, nullptr, nullptr) <= 0) return {};
    // `m` counted the terminator: "abc" gives 4 bytes, cut back to 3 here. Without this the
    // strings would carry a trailing zero and compare unequal to the same names built elsewhere.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::vector<std::string> SplitAtSpace(std::string_view text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        // Every single space separates, so "1  2" with two spaces gives "1", "" and "2". Tabs and
        // line breaks do not split, and an empty text gives one empty token, so the result is
        // never empty.
        const size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            tokens.emplace_back(text.substr(start));
            return tokens;
        }
        tokens.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

bool ParsePoint(std::string_view text, SrPoint& point) {
    const std::vector<std::string> tokens = SplitAtSpace(text);
    // A lone number is not half a point: "5" gives (0, 0) and false.
    if (tokens.size() < 2) {
        point = SrPoint{};
        return false;
    }
    point.x = static_cast<float>(SrReadNumber(tokens[0]));
    point.y = static_cast<float>(SrReadNumber(tokens[1]));
    return true;
}

std::string DirectoryOfPath(std::string_view path) {
    const size_t back = path.rfind('\\');
    const size_t slash = path.rfind('/');
    size_t cut = std::string_view::npos;
    if (back != std::string_view::npos) cut = back;
    // The later of the two separators wins, so mixed paths work: "a\b/c.x" gives "a\b/". The
    // separator is kept, and a bare file name gives an empty folder.
    if (slash != std::string_view::npos && (cut == std::string_view::npos || slash > cut)) cut = slash;
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

void ReadValueTree(SrXmlIArchiver& ar, const char* name, any::CAny& value) {
    const XMLElement* e = ar.element;
    // An empty name means the archiver's own element, which is how the recursion below passes a
    // child.
    if (e && name && *name) e = e->FirstChildElement(name);
    if (!e) return;
    const XMLElement* first = e->FirstChildElement();
    // Child elements decide the shape: none makes a single value, at least one makes a map. A
    // single element without text leaves `value` untouched.
    if (!first) {
        if (const char* text = text_of(e)) value = MakeSsValue(Utf8ToCp932(text));
        return;
    }
    any::CAny map = any::CAny::make_map();
    for (const XMLElement* c = first; c; c = c->NextSiblingElement()) {
        // An empty child still gets its key, with an empty value, and a repeated name keeps the
        // last entry.
        any::CAny entry;
        // Text as the first node makes the child a plain value, even if elements follow it.
        // Indentation does not count as text, because tinyxml2 by default drops whitespace that
        // stands alone between elements, so nested children reach the recursion.
        if (const char* text = text_of(c)) {
            entry = MakeSsValue(Utf8ToCp932(text));
        } else {
            SrXmlIArchiver item(c);
            ReadValueTree(item, "", entry);
        }
        (*map.map())[c->Name()] = std::move(entry);
    }
    value = std::move(map);
}
