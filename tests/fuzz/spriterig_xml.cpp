// SpriteRig files from outside: the same bytes read as a project (which then
// loads the packs and cell maps it names, this file among them), as an
// animation pack and as a cell map.
#include "fuzz_folder.h"
#include "puppet/articulated/sr_project.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static fuzzsupport::fuzz_folder folder;
    fuzzsupport::fuzz_folder::write(folder.root() / "program" / "a.srpj", data, size);
    size_t seen = 0;
    if (auto project = LoadSsProject("a.srpj")) {
        for (const auto& pack : project->animePacks)
            for (const auto& animation : pack->animeList)
                for (const auto& anime : animation->partAnimes)
                    for (const auto& attribute : anime->attributes) {
                        // The time map holds the last key of each time.
                        for (const auto& [time, key] : attribute->keyByTime)
                            if (key->time != time) __builtin_trap();
                        seen += attribute->keys.size();
                    }
        seen += project->cellMaps.size();
    }
    if (auto pack = LoadSsAnimePack("a.srpj")) seen += pack->Model.partList.size() + pack->animeList.size();
    if (auto map = LoadSsCellMap("a.srpj")) seen += map->cells.size();
    return seen > size * 64 ? 1 : 0;  // keeps the reads; never true for sane counts
}
