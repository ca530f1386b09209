/*
 * Shows a race's figure after a delay, through one weakly listed holder per race. show_figure
 * reuses a live holder or makes one and pushes it to the camp's advancers; the holder's advance
 * counts down, looks the record up, places the figure and then leaves the advancers. The finder
 * and the maker are read when the delay ends, so they can be registered after a request was made.
 */
#include "camp/viewers/figure_display.h"

#include "app/start/startup.h"
#include "camp/camp_system.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "engine/pre_shared.h"

#include <cmath>

namespace dunvel::camp {

namespace {

// Namespace-scope slots: they exist (and are listed) from start-up.
hook_slot<figure_finder_t> g_finder{"camp/figure_display.figure_finder"};
hook_slot<figure_maker_t> g_maker{"camp/figure_display.figure_maker"};

hook_slot<figure_finder_t>& finder() { return g_finder; }
hook_slot<figure_maker_t>& maker() { return g_maker; }

}  // namespace

figure_finder_t set_figure_finder(figure_finder_t f) { return finder().set(std::move(f)); }
figure_maker_t set_figure_maker(figure_maker_t m) { return maker().set(std::move(m)); }

double figure_delay() { return input_services::devices().repeat_interval + 0.1; }

std::vector<std::weak_ptr<figure_holder_t>>& figure_requests() {
    static std::vector<std::weak_ptr<figure_holder_t>> requests;
    return requests;
}

figure_holder_t::figure_holder_t(system_t& system, int32_t race)
    : system(&system), race(race), countdown(figure_delay()) {}

void figure_holder_t::advance(const advance_info& info) {
    if (done) return;
    if (info.running) countdown -= info.dt;
    if (countdown > 0.0) return;
    // Set before the lookup, so that a missing record or registration ends the request as well.
    done = true;
    std::shared_ptr<void> made;
    const std::optional<figure_record_t> record = finder().get() ? finder().get()(race) : std::nullopt;
    if (record && record->kind == 'S' && maker().get()) {
        // A scale that is zero, negative, infinite or NaN counts as 1. With a display scale of
        // 1.5, a record scale of 2 and a view starting at 0, k is 1.2, so an x offset of 10 gives
        // x = 12 + 1776 = 1788.
        const double raw = startup::AppState().content_scale;
        const float s = raw > 0.0 && std::isfinite(raw) ? float(raw) : 1.0f;
        const RECT& view = startup::AppState().content_rect;
        const float k = (s * 0.4f) * record->scale;
        const float x = k * record->x_offset + s * 1184.0f + float(view.left);
        const float y = k * record->y_offset + s * 684.0f + float(view.top);
        made = maker().get()(*record, *system, x, y, k, layer, 1.0);
    }
    figure = std::move(made);
    (void)system->advancers().remove(this);
}

std::shared_ptr<void> show_figure(system_t& system, int32_t race) {
    if (race == 0) return nullptr;
    auto& requests = figure_requests();
    // Erasing moves the next entry to the same index, so i grows only past a live holder.
    for (size_t i = 0; i < requests.size();) {
        auto holder = requests[i].lock();
        if (!holder) {
            requests.erase(requests.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (holder->race == race) {
            if (holder->countdown > 0.0) holder->countdown = figure_delay();
            return holder;
        }
        ++i;
    }
    auto holder = pre_shared::make<figure_holder_t>(system, race);
    (void)system.advancers().push(holder);
    requests.push_back(holder);
    return holder;
}

}  // namespace dunvel::camp
