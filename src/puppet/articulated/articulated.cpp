#include "puppet/articulated/articulated.h"

#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/string.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_path_narrow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace articulated {

namespace {

struct cache_t {
    std::recursive_mutex lock;
    std::unordered_map<std::string, std::weak_ptr<SrProject>, fnv1a_hash> projects;
    std::unordered_map<std::string, std::weak_ptr<D3DTexture>, fnv1a_hash> textures;
    size_t countAtLastPurge = 0;
    // The folders of path kinds 14 and 0, computed once.
    std::string articulatedFolder;
    std::string programFolder;
    bool foldersKnown = false;

    cache_t() : projects(8), textures(8) {
        projects.max_load_factor(1.0f);
        textures.max_load_factor(1.0f);
    }
};

cache_t& cache() {
    static cache_t c;
    return c;
}

constexpr size_t kPurgeDrift = 16;

// Projects no figure plays any more, kept with the files their loads read: a
// later load of the same project whose files all read the same bytes takes
// the kept one instead of parsing and linking them again. A kept project
// holds no texture, so its images go when its last figure goes, as a
// project's do; its once-only fault flags are cleared as a new project's are.
// The store is never destroyed: a figure may let go of its project during
// the program's exit.
struct source_file_t {
    std::string path;
    std::optional<std::string> bytes;
};

struct kept_project_t {
    std::string normalisedPath;
    std::unique_ptr<SrProject> project;
    std::vector<source_file_t> files;
};

struct kept_projects_t {
    std::mutex lock;
    std::vector<kept_project_t> projects;  // oldest first
};

constexpr size_t kKeptProjects = 32;

kept_projects_t& kept_projects() {
    static auto* kept = new kept_projects_t;
    return *kept;
}

void keep_project(SrProject* project, const std::string& normalisedPath, std::vector<source_file_t> files) {
    std::unique_ptr<SrProject> owned(project);
    for (const auto& map : owned->cellMaps) map->texture.reset();
    owned->badFrameRateLogged = false;
    owned->cyclicPartsLogged = false;
    kept_projects_t& kept = kept_projects();
    std::unique_ptr<SrProject> dropped;
    std::lock_guard guard(kept.lock);
    kept.projects.push_back({normalisedPath, std::move(owned), std::move(files)});
    if (kept.projects.size() > kKeptProjects) {
        dropped = std::move(kept.projects.front().project);
        kept.projects.erase(kept.projects.begin());
    }
}

// The kept project of `normalisedPath`, taken out of the store; null when
// there is none. Its files are read again in the order its load read them,
// each through `reads` (which the caller's own load then answers from, so
// that every file is read once whichever way it goes); null when one of them
// reads differently.
std::unique_ptr<SrProject> take_kept_project(const std::string& normalisedPath, std::vector<source_file_t>& reads,
                                             std::vector<source_file_t>& files) {
    kept_project_t found;
    {
        kept_projects_t& kept = kept_projects();
        std::lock_guard guard(kept.lock);
        auto it = std::find_if(kept.projects.rbegin(), kept.projects.rend(),
                               [&](const kept_project_t& k) { return k.normalisedPath == normalisedPath; });
        if (it == kept.projects.rend()) return nullptr;
        found = std::move(*it);
        kept.projects.erase(std::next(it).base());
    }
    for (const source_file_t& file : found.files) {
        reads.push_back({file.path, SrReadFile(file.path.c_str())});
        if (reads.back().bytes != file.bytes) return nullptr;
    }
    files = std::move(found.files);
    return std::move(found.project);
}
constexpr size_t kCellMapNameBuffer = 256;

// The normalised folder of a path kind: the name "_" made under the kind,
// its file part dropped.
std::string compute_folder(int kind) {
    std::string path = MakePathA(kind, "_");
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back(0);
    PathRemoveFileSpecA(buffer.data());
    std::string folder = buffer.data();
    folder.push_back('\\');
    return NormaliseProjectPath(folder.c_str());
}

void known_folders(cache_t& c) {
    std::lock_guard guard(c.lock);
    if (c.foldersKnown) return;
    c.articulatedFolder = compute_folder(14);
    c.programFolder = compute_folder(0);
    c.foldersKnown = true;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// `folder` and `name` joined (dot segments resolved); empty when the result
// would pass the path limit.
std::string combine(const std::string& folder, const std::string& name) {
    char out[MAX_PATH] = {};
    return PathCombineA(out, folder.c_str(), name.c_str()) ? std::string(out) : std::string();
}

std::shared_ptr<D3DTexture> load_texture(const std::string& path) {
    D3DTexture* loaded = nullptr;
    if (path.empty() || FAILED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &loaded)) ||
        !loaded)
        return nullptr;
    return std::shared_ptr<D3DTexture>(loaded, [](D3DTexture* t) { t->Release(); });
}

// The cell map's texture: shared through the texture cache, else loaded,
// first by the image's bare name in the image folder with logging off, then
// by its full path.
void attach_texture(cache_t& c, SrCellMap& map, const std::string& imageFolder) {
    const std::string full = combine(imageFolder, map.imagePath);
    if (!full.empty()) {
        std::weak_ptr<D3DTexture>& entry = c.textures[ProjectCacheKey(NormaliseProjectPath(full.c_str()))];
        map.texture = entry.lock();
    }
    if (!map.texture && !full.empty()) {
        const int savedMode = TextureLoadMode;
        TextureLoadMode = dunvel::graphic_services::settings().mipmap_enabled ? 3 : 1;
        const char* bare = PathFindFileNameA(map.imagePath.c_str());
        if (bare != map.imagePath.c_str()) {
            const int32_t savedLog = LogEnabled.exchange(0);
            map.texture = load_texture(combine(imageFolder, bare));
            LogEnabled = savedLog;
        }
        if (!map.texture) map.texture = load_texture(full);
        TextureLoadMode = savedMode;
        if (map.texture) c.textures[ProjectCacheKey(NormaliseProjectPath(full.c_str()))] = map.texture;
    }
    if (!map.texture || map.texture->image_width == 0 || map.texture->image_height == 0 ||
        map.texture->texture_width == 0 || map.texture->texture_height == 0) {
        map.uvScale[0] = map.uvScale[1] = 0.0f;
        return;
    }
    const auto scale = [](UINT texture, UINT image) {
        const float t = static_cast<float>(texture);
        const float i = static_cast<float>(image);
        return std::min(t, i) / i / t;
    };
    map.uvScale[0] = scale(map.texture->texture_width, map.texture->image_width);
    map.uvScale[1] = scale(map.texture->texture_height, map.texture->image_height);
}

// The part animation of the nearest ancestor of `anime`'s part that has one
// in the animation; the walk passes ancestors without one. A walk longer than
// the part list is a cycle of parent indices and finds no parent.
SrPartAnime* animated_ancestor(const SrAnimePack& pack, const SrAnimation& animation, const SrPartAnime& anime) {
    int32_t index = anime.part->parentIndex;
    for (size_t steps = 0; index != -1 && steps <= pack.Model.partList.size(); ++steps) {
        for (const auto& other : animation.partAnimes)
            if (other->part && other->part->arrayIndex == index) return other.get();
        const SrPart* parent = nullptr;
        for (const auto& part : pack.Model.partList)
            if (part->arrayIndex == index) {
                parent = part.get();
                break;
            }
        if (!parent) return nullptr;
        index = parent->parentIndex;
    }
    return nullptr;
}

void link_pack(SrProject& project, SrAnimePack& pack, const name_map<SrCellMap>& cellMaps) {
    project.packsByName.add(UpperCaseName(pack.name), &pack);
    name_map<SrPart> parts;
    for (const auto& part : pack.Model.partList) parts.add(part->name, part.get());
    bool first = true;
    for (const auto& animation : pack.animeList) {
        pack.animationsByName.add(UpperCaseName(animation->name), animation.get());
        for (const auto& anime : animation->partAnimes) {
            std::stable_partition(anime->attributes.begin(), anime->attributes.end(),
                                  [](const auto& a) { return a->tag == SR_TAG_CELL; });
            anime->part = parts.find_value(anime->partName);
        }
        for (const auto& anime : animation->partAnimes)
            if (anime->part) anime->parentAnime = animated_ancestor(pack, *animation, *anime);
        if (!first) continue;
        first = false;
        pack.resolvedCellMaps.clear();
        for (const std::string& name : pack.cellmapNames) {
            // A name that does not fit the name buffer resolves to nothing.
            if (name.size() >= kCellMapNameBuffer) {
                pack.resolvedCellMaps.push_back(nullptr);
                continue;
            }
            char buffer[kCellMapNameBuffer] = {};
            std::memcpy(buffer, name.data(), name.size());
            PathRemoveExtensionA(buffer);
            pack.resolvedCellMaps.push_back(cellMaps.find_value(UpperCaseName(buffer)));
        }
    }
}

}  // namespace

// ---- the figure -----------------------------------------------------------

CArticulated::CArticulated() : groundHeight(std::numeric_limits<float>::quiet_NaN()) { D3DXMatrixIdentity(&world); }

CArticulated::~CArticulated() = default;

CArticulated::Handle CArticulated::Create(const char* path) {
    if (!path || !*path) {
        DebugPrintA("%s: error: %s", "articulated::CArticulated::Create", "path is null.");
        return nullptr;
    }
    const std::string normalised = NormaliseProjectPath(path);
    std::unique_ptr<CArticulated> figure(new (std::nothrow) CArticulated());
    if (!figure) {
        DebugPrintA("%s: error: %s \"%s\"", "articulated::CArticulated::Create", "bad alloc.", path);
        return nullptr;
    }
    if (!figure->Load(normalised)) return nullptr;
    Handle handle(figure.release());
    handle->self = handle;
    return handle;
}

bool CArticulated::Load(const std::string& normalisedPath) {
    project = shared::GetProject(normalisedPath);
    if (!project) return false;
    for (const auto& pack : project->animePacks) {
        if (pack->animeList.empty()) continue;
        currentPack = pack.get();
        currentAnimation = pack->animeList.front().get();
        pendingPlay = true;
        break;
    }
    return true;
}

// ---- paths and keys -------------------------------------------------------

std::string NormaliseProjectPath(const char* path) {
    std::string p = path ? path : "";
    if (PathIsRelativeA(p.c_str())) p = MakePathA(14, p.c_str());
    char canonical[MAX_PATH] = {};
    if (PathCanonicalizeA(canonical, p.c_str())) p = canonical;
    return UpperCaseName(p);
}

std::string FolderOfPathKind(int kind) {
    if (kind != 14 && kind != 0) return compute_folder(kind);
    cache_t& c = cache();
    std::lock_guard guard(c.lock);
    known_folders(c);
    return kind == 14 ? c.articulatedFolder : c.programFolder;
}

std::string ProjectCacheKey(const std::string& normalisedPath) {
    cache_t& c = cache();
    known_folders(c);
    if (starts_with(normalisedPath, c.articulatedFolder)) return normalisedPath.substr(c.articulatedFolder.size());
    if (starts_with(normalisedPath, c.programFolder)) return normalisedPath.substr(c.programFolder.size());
    return normalisedPath;
}

std::string UpperCaseName(std::string_view name) { return dunvel::upper_cp932(name).str(); }

void PurgeCaches() {
    cache_t& c = cache();
    std::lock_guard guard(c.lock);
    std::erase_if(c.projects, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(c.textures, [](const auto& entry) { return entry.second.expired(); });
    c.countAtLastPurge = c.projects.size();
}

// ---- the project cache ----------------------------------------------------

namespace shared {

std::shared_ptr<SrProject> GetProject(const std::string& normalisedPath) {
    cache_t& c = cache();
    std::lock_guard guard(c.lock);
    const std::string key = ProjectCacheKey(normalisedPath);
    if (auto alive = c.projects[key].lock()) return alive;

    std::vector<source_file_t> reads, files;
    std::unique_ptr<SrProject> kept = take_kept_project(normalisedPath, reads, files);
    const bool linked = kept != nullptr;
    if (!kept) {
        size_t next = 0;
        files.clear();
        kept = LoadSsProject(normalisedPath.c_str(), [&](const char* path) {
            std::optional<std::string> bytes =
                next < reads.size() && reads[next].path == path ? std::move(reads[next].bytes) : SrReadFile(path);
            ++next;
            files.push_back({path, bytes});
            return bytes;
        });
    }
    if (!kept) {
        DebugPrintA("%s: error: %s \"%s\"", "articulated::shared::GetProject", "Articulated project load error.",
                    normalisedPath.c_str());
        return nullptr;
    }
    std::shared_ptr<SrProject> project(kept.release(), [normalisedPath, files = std::move(files)](SrProject* gone) mutable {
        keep_project(gone, normalisedPath, std::move(files));
    });

    const std::string imageFolder = UpperCaseName(combine(DirectoryOfPath(normalisedPath), project->imageBaseDirectory));
    name_map<SrCellMap> cellMaps;
    for (const auto& map : project->cellMaps) {
        if (!linked) {
            cellMaps.add(UpperCaseName(map->name), map.get());
            for (const auto& cell : map->cells) map->cellsByName.add(cell->name, cell.get());
        }
        attach_texture(c, *map, imageFolder);
    }
    if (!linked)
        for (const auto& pack : project->animePacks) link_pack(*project, *pack, cellMaps);

    c.projects[key] = project;
    const size_t count = c.projects.size();
    const size_t drift = count > c.countAtLastPurge ? count - c.countAtLastPurge : c.countAtLastPurge - count;
    if (drift >= kPurgeDrift) PurgeCaches();
    return project;
}

std::shared_ptr<SrProject> CachedProject(const std::string& key) {
    cache_t& c = cache();
    std::lock_guard guard(c.lock);
    auto it = c.projects.find(key);
    return it == c.projects.end() ? nullptr : it->second.lock();
}

size_t ProjectCacheSize() {
    std::lock_guard guard(cache().lock);
    return cache().projects.size();
}

size_t TextureCacheSize() {
    std::lock_guard guard(cache().lock);
    return cache().textures.size();
}

void ResetCaches() {
    cache_t& c = cache();
    std::lock_guard guard(c.lock);
    c.projects.clear();
    c.textures.clear();
    c.countAtLastPurge = 0;
    {
        kept_projects_t& kept = kept_projects();
        std::vector<kept_project_t> dropped;
        std::lock_guard kept_guard(kept.lock);
        dropped.swap(kept.projects);
    }
    c.foldersKnown = false;
    c.articulatedFolder.clear();
    c.programFolder.clear();
}

}  // namespace shared

}  // namespace articulated
