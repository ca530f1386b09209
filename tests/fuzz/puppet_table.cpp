// Any bytes as the figure table "btPuppet": read into a table, then every
// motion of every figure is built, played and stepped on a figure whose
// body has every motion, and its shadow anchors are resolved. Nothing may
// read outside the document, every schedule must keep its keys increasing
// with the end entry last, and the timing values must keep d at or after h.
#include "../support/idle_puppet_body.h"
#include "puppet/figure_table.h"
#include "puppet/implement.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;

void check(const implement_t::anime_inf_t& motion) {
    double last = -1.0;
    for (const auto& [time, part] : motion.schedule) {
        if (!(time > last) && !(std::isinf(time) && std::isinf(last))) __builtin_trap();
        last = time;
    }
    if (!motion.schedule.empty() && !(motion.schedule.rbegin()->second.flags & anime_part_t::end_entry))
        __builtin_trap();
    if (motion.has_hd && !std::isnan(motion.d_time) && !std::isnan(motion.h_time) && motion.d_time < motion.h_time)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = implement_t::shared_t::read(std::span<const uint8_t>(data, size));
    implement_t::shared_t::remember(table);
    std::vector<std::pair<char, string_t>> figures;
    for (const auto& [kind, records] : table->kinds)
        for (const auto& [name, record] : records) figures.emplace_back(kind, name);
    for (const auto& [kind, name] : figures) {
        auto figure = std::make_shared<implement_t>(nullptr, nullptr, nullptr, kind, name, 1.0f,
                                                    std::make_unique<testing_support::idle_puppet_body>());
        std::vector<string_t> motions;
        for (const auto& [motion, definition] : figure->figure->motions) motions.push_back(motion);
        for (const string_t& motion : motions) {
            check(figure->find_anime(motion, false));
            figure->play_motion(motion, 0.5);
            for (int i = 0; i < 4; ++i) figure->advance_step(0.3);
            check(figure->find_anime(motion, true));
        }
        figure->locater(0);
    }
    implement_t::shared_t::remember(nullptr);
    return 0;
}
