// What a valet was before a change and how the change is told: the snapshot
// taken before a change of a valet's youkon, youriki or level, and the report
// that compares it with the valet's state afterwards and shows one notice
// per text of the growth-text source (camp/valets/growth_report.h's unless
// another is registered). Without a source nothing is announced and the
// report finishes at once.
//
// Main thread only.
#pragma once

#include "camp/node.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::camp {

struct valet_snapshot_t {
    int32_t valet = 0;
    bool exists = false;
    int32_t level = 0;
    int32_t youriki_rank = 0;
    std::array<int32_t, 4> youkon{};
};

void valet_snapshot(valet_snapshot_t& out, int32_t valet);

// The notice texts telling what changed between the snapshot and the
// valet's state now, in the order they are shown.
using valet_growth_text_t = std::function<std::vector<string_t>(const valet_snapshot_t& before)>;
// Registers the source (empty: nothing is announced) and returns the previous one.
valet_growth_text_t set_valet_growth_text(valet_growth_text_t source);

// Shows the differences one notice after another, then runs `done` (at once
// when nothing changed or no notice could open). The answer watches the
// open notice; callers may drop it.
std::weak_ptr<void> report_valet_changes(const valet_snapshot_t& before, system_t& system,
                                         std::function<void()> done);

}  // namespace dunvel::camp
