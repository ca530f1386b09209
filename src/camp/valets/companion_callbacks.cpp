// The valet menus' yes/no step before a youkon change
// (`distribute_menu_t::confirm`).
#include "camp/viewers/balloon_viewer.h"
#include "camp/camp_services.h"
#include "camp/valets/distribute_menu.h"
#include "camp/valets/growth_report.h"
#include "camp/viewers/unit_status.h"
#include "data/bt_text.h"
#include "data/text_format.h"
#include "ui/grid_menu.h"

#include <utility>

namespace dunvel::camp {

// Only the question is built and shown here. The change itself runs later inside `answer`, so that
// callback carries copies of what it needs and looks the menu up again when the reply arrives.
void distribute_menu_t::confirm(menu_node_t& menu, int32_t valet, int32_t query_text, std::function<void()> yes,
                                bool close_after_yes) {
    const string_t question =
        btText::fill_text(btText::text(0, query_text), {std::string(btText::text(1, valet).view())});
    std::weak_ptr<camp::node_t> weak = menu.weak_from_this();
    auto answer = [weak, valet, yes = std::move(yes), close_after_yes](bool agreed) {
        const std::shared_ptr<camp::node_t> node = weak.lock();
        auto* target = dynamic_cast<menu_node_t*>(node.get());
        if (!target || !target->system_alive()) return;
        if (!agreed) {
            if (!close_after_yes) {
                target->refresh();
            } else if (target->widget && menu2::grid_menu_services().cursor_auto_move()) {
                target->widget->list().WarpMouseToCursor(false, false);
            }
            return;
        }
        // The profile is read before `yes` runs, because `yes` changes the valet and the report
        // needs the state from before it.
        growth_snapshot_t snapshot{valet, companion_profile(valet), {}};
        if (yes) yes();
        // Shown after `yes`, so the sheet is requested for the changed valet; storing it in the
        // snapshot hands it on to the report.
        if (balloon_viewer_t* balloon = balloon_of(target->system)) keep_sheet(snapshot.held, balloon->show_status(valet, 2));
        std::function<void()> refresh;
        // Stays empty when the menu is to close, as there will be nothing left to refresh.
        if (!close_after_yes) {
            refresh = [weak]() {
                if (const std::shared_ptr<camp::node_t> n = weak.lock())
                    if (auto* m = dynamic_cast<menu_node_t*>(n.get()); m && m->system_alive()) m->refresh();
            };
        }
        (void)report_companion_growth(snapshot, std::move(refresh));
        // Done last: `node` still holds a reference here, so `target` stayed valid through `yes`
        // and the report.
        if (close_after_yes) (void)suicider::suicide(*target);
    };
    (void)services().query_msgbox(question, string_t(), std::move(answer));
    menu_node_t::play("se001");
}

}  // namespace dunvel::camp
