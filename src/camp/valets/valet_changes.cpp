/*
 * Records a valet's state before a change and afterwards shows the texts telling what changed, one
 * notice after another. report_valet_changes gets all its texts from the hook slot's source before
 * the first notice opens, then show_notices walks through them, each closing opening the next.
 */
#include "camp/valets/valet_changes.h"

#include "camp/camp_services.h"
#include "camp/valets/growth_report.h"
#include "data/valets.h"
#include "engine/hook_slot.h"

#include <utility>

namespace dunvel::camp {

namespace valet_changes_detail {

namespace {

// The growth report's texts unless a test puts its own in.
dunvel::hook_slot<valet_growth_text_t> g_growth_text{"camp/valet_changes.growth_text", &growth_texts,
                                                     [](const valet_growth_text_t& f) { return bool(f); }};

}  // namespace

dunvel::hook_slot<valet_growth_text_t>& growth_text() { return g_growth_text; }

// Opens the notices from `index` on; the last one's closing runs `done`.
std::weak_ptr<void> show_notices(std::shared_ptr<std::vector<string_t>> texts, size_t index,
                                 std::function<void()> done) {
    // The loop passes over notices that fail to open. With three texts and the second failing,
    // closing the first re-enters at index 1, moves on to 2 and opens the third. With no texts, or
    // none that open, done runs at once. The caller's weak pointer follows only the first notice
    // opened.
    while (index < texts->size()) {
        auto next = [texts, index, done]() { (void)show_notices(texts, index + 1, done); };
        if (std::shared_ptr<void> box = services().notice_msgbox((*texts)[index], next)) return box;
        ++index;
    }
    if (done) done();
    return {};
}

}  // namespace valet_changes_detail

using namespace valet_changes_detail;

void valet_snapshot(valet_snapshot_t& out, int32_t valet) {
    out = valet_snapshot_t{};
    out.valet = valet;
    out.exists = data::valet_exists(valet);
    out.level = data::valet_level(valet);
    out.youriki_rank = data::valet_youriki_rank(valet);
    out.youkon = data::valet_youkon_slots(valet);
}

valet_growth_text_t set_valet_growth_text(valet_growth_text_t source) { return growth_text().set(std::move(source)); }

std::weak_ptr<void> report_valet_changes(const valet_snapshot_t& before, system_t&, std::function<void()> done) {
    auto texts = std::make_shared<std::vector<string_t>>();
    if (const valet_growth_text_t& source = growth_text().get()) *texts = source(before);
    return show_notices(std::move(texts), 0, std::move(done));
}

}  // namespace dunvel::camp
