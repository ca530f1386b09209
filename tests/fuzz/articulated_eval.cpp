// Jointed figures over fuzzed SpriteRig data: the input is an animation pack
// of a fixed project (with a cell map of two cells), loaded afresh, and every
// animation is played and evaluated for 20 frames.
#include "fuzz_folder.h"
#include "puppet/articulated/frame_evaluation.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The project and cell map stay the same for the life of the process; from one input to the next
// only the pack's bytes change.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 262,144 bytes (256 KiB) are skipped before any file is written.
    if (size > (1u << 18)) return 0;
    static fuzzsupport::fuzz_folder folder;
    // The initialiser of a static runs once, so later inputs reuse the directory and the two fixed
    // files.
    static const bool made = [] {
        const std::filesystem::path dir = folder.root() / "program" / "articulated";
        std::filesystem::create_directories(dir);
        const std::string project =
            "<SpriteRigProject><cellmapNames><value>m.srcm</value></cellmapNames>"
            "<animepackNames><value>p.srpk</value></animepackNames></SpriteRigProject>";
        const std::string map =
            "<SpriteRigCellMap><name>m</name><cells><cell><name>a</name><size>8 8</size></cell>"
            "<cell><name>b</name><pos>8 0</pos><size>8 16</size><rotated>1</rotated></cell></cells></SpriteRigCellMap>";
        fuzzsupport::fuzz_folder::write(dir / "f.srpj", reinterpret_cast<const uint8_t*>(project.data()), project.size());
        fuzzsupport::fuzz_folder::write(dir / "m.srcm", reinterpret_cast<const uint8_t*>(map.data()), map.size());
        return true;
    }();
    (void)made;
    // The name must match the one in the project's animepackNames, or the figure would not refer
    // to the fuzzed bytes.
    fuzzsupport::fuzz_folder::write(folder.root() / "program" / "articulated" / "p.srpk", data, size);
    // The path is the same on every run, so the caches are emptied after the write and before
    // Create; otherwise data from an earlier input could be used.
    articulated::shared::ResetCaches();
    const auto figure = articulated::CArticulated::Create("f");
    if (!figure) return 0;
    // Replays whatever is current when a motion ends, so a short animation can restart within the
    // 20 steps.
    figure->onMotionEnd = [](const articulated::CArticulated::Handle& h, double) {
        (void)h->Play({h->currentPack, h->currentAnimation}, false, 0.0);
    };
    for (const auto& pack : figure->project->animePacks) {
        for (const auto& animation : pack->animeList) {
            if (!figure->Play({pack.get(), animation.get()}, false, 0.0)) continue;
            for (int frame = 0; frame < 20; ++frame) {
                figure->Advance(0.1);
                figure->frame = frame;  // every frame, whatever the rate
                articulated::ConvertKeyframes(*figure, {figure->currentPack, figure->currentAnimation});
                // The draw list may hold at most one entry per part.
                if (figure->drawList.size() > figure->parts.size()) __builtin_trap();
            }
        }
    }
    return 0;
}
