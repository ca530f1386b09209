/*
 * Asks before a valet is changed, carries the change out and reports what came of it. The state
 * before the change is kept in a snapshot and passed to a replaceable text source, which answers
 * with the notices to show, one after another. The snapshot must therefore be taken before the
 * change runs. Menus are held weakly throughout, so an answer that arrives after its menu has gone
 * does nothing.
 */
#include "camp/valet_changes.h"

#include "camp/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/unit_status.h"
#include "data/bt_text.h"
#include "data/valets.h"
#include "engine/hook_slot.h"

#include <cstdio>
#include <utility>

namespace dunvel::camp {

namespace valet_changes_detail {

// A local static, so the slot is made at first use, whichever file asks first. The last argument
// tests whether a source can be called.
dunvel::hook_slot<valet_growth_text_t>& growth_text() {
    static dunvel::hook_slot<valet_growth_text_t> slot{"camp/valet_changes.growth_text", {},
                                                       [](const valet_growth_text_t& f) { return bool(f); }};
    return slot;
}

// Opens the notices from `index` on; the last one's closing runs `done`.
std::weak_ptr<void> show_notices(std::shared_ptr<std::vector<string_t>> texts, size_t index,
                                 std::function<void()> done) {
    // A text for which no box could be opened is skipped. If the second of three fails, closing
    // the first opens the third. Each callback shares the list, which so outlives this call.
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
    // Without a source the list stays empty, and done then runs before this function returns.
    if (const valet_growth_text_t& source = growth_text().get()) *texts = source(before);
    return show_notices(std::move(texts), 0, std::move(done));
}

void confirm_valet_change(menu_node_t& menu, int32_t valet, int32_t query_text, std::function<void()> yes,
                          bool close_after_yes) {
    // The query text itself is the format, with the valet's name as its only argument, so it may
    // hold one %s and no other conversion. The result is cut to 511 characters.
    char question[512];
    std::snprintf(question, sizeof question, btText::text(0, query_text).str().c_str(),
                  btText::text(1, valet).str().c_str());
    std::weak_ptr<node_t> weak = menu.weak_from_this();  // node_t's weak self
    auto answer = [weak, valet, yes = std::move(yes), close_after_yes](bool agreed) {
        const std::shared_ptr<node_t> node = weak.lock();
        auto* target = dynamic_cast<menu_node_t*>(node.get());
        if (!target) return;
        if (!agreed) {
            // After a no, the menu is refreshed only if it is of the kind that stays open after a
            // yes.
            if (!close_after_yes) target->refresh();
            return;
        }
        // Must come before yes(), or the report would have the new state to compare with itself.
        valet_snapshot_t before;
        valet_snapshot(before, valet);
        if (yes) yes();
        std::vector<std::shared_ptr<void>> shown;
        if (balloon_viewer_t* balloon = balloon_of(target->system)) {
            const unit_status_t sheet = balloon->show_status(valet, 2);
            shown.push_back(sheet.first);
            shown.push_back(sheet.second);
        }
        // A closing menu has nothing left to refresh, so the report gets no callback.
        if (close_after_yes) {
            (void)report_valet_changes(before, *target->system, {});
            (void)suicider::suicide(*target);
            return;
        }
        // Capturing shown keeps the status sheet held until the last notice is closed; only then
        // is the menu refreshed.
        std::function<void()> done = [weak, shown]() {
            if (const std::shared_ptr<node_t> n = weak.lock())
                if (auto* m = dynamic_cast<menu_node_t*>(n.get())) m->refresh();
        };
        (void)report_valet_changes(before, *target->system, std::move(done));
    };
    (void)services().query_msgbox(string_t(question), string_t(), std::move(answer));
    menu_node_t::play("se001");
}

}  // namespace dunvel::camp
