/*
 * Shows the party's currency in the camp's captions, either read once at construction or as a
 * table that follows previewed changes. A preview queues a weak reference and calls refresh, which
 * runs the virtual rebuild_lines to fill caption_lines and then hands them to the caption display
 * with a new token. The advance step notices that the shown handle is gone and refreshes from what
 * is still alive. Constructors and destructors also keep a process-wide set of viewer addresses,
 * which money_viewer_of consults.
 */
#include "camp/viewers/money_viewer.h"

#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "data/bt_text.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "data/sections.h"
#include "script/host/script_vars.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace dunvel::camp {

namespace {

constexpr const char* kotodama_variable = "TMP_KOTODAMA";

string_t format_text(const char* format, uint32_t colour, int32_t value) {
    // The colours carry an alpha byte, so %06x prints eight digits here; the longest result,
    // "[ffffffff]-2147483648", has 21 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, colour, value);
    return string_t(std::string_view(buffer));
}

string_t number_text(int32_t value) { return string_t(std::string_view(std::to_string(value))); }

// Adds up over the records, since the currency may be spread over several of them.
int32_t currency_count() {
    int32_t count = 0;
    for (const data::item_t& record : data::items_mut().records)
        if (record.id == money_viewer_t::currency_item_id) count += record.stack_or_one();
    return count;
}

// Removes expired entries at the two ends only. One that lies between live entries stays, so code
// that walks a queue still has to test what lock() returns.
template <class T> void trim_both_ends(std::deque<std::weak_ptr<T>>& queue) {
    while (!queue.empty() && queue.front().expired()) queue.pop_front();
    while (!queue.empty() && queue.back().expired()) queue.pop_back();
}

int32_t youkon_value() { return data::ivalue(4); }

std::string amount_caption(const char* format, int32_t amount) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, format, btText::text(0, 105).str().c_str(), amount);
    return buffer;
}

}  // namespace

namespace {

// The live money viewers by address, so that the camp's untyped handle can
// be recognised without guessing its type. Never destroyed: a camp a script
// opened lives in a process-wide slot made before the first viewer, so its
// viewer leaves the set at exit after this function's statics would be gone.
std::set<const void*>& live_money_viewers() {
    static auto* const live = new std::set<const void*>;
    return *live;
}

}  // namespace

// The set stores the address of the money_viewer_t part, while the factories below hand out the
// address of the whole object as void. The two match as long as money_viewer_t stays the first
// base of each viewer.
money_viewer_t::money_viewer_t(system_t& system, int32_t kind)
    : base_status_viewer_t(system, 0, 0, 0, 0), kind(kind) {
    live_money_viewers().insert(static_cast<const void*>(this));
}

money_viewer_t::~money_viewer_t() { live_money_viewers().erase(static_cast<const void*>(this)); }

money_viewer_t* money_viewer_of(const system_t& system) {
    const void* held = system.money_viewer.get();
    // The address is looked up before the cast, so a handle to some other type answers null.
    if (!held || !live_money_viewers().contains(held)) return nullptr;
    return static_cast<money_viewer_t*>(const_cast<void*>(held));
}

std::shared_ptr<void> money_viewer_t::show_change(int32_t) { return std::make_shared<int32_t>(0); }

int32_t money_viewer_t::amount() const {
    switch (kind) {
    case 0: return data::ivalue(3);
    case 1: return currency_count();
    case 2: return GetScriptVar(kotodama_variable);
    default: return 0;
    }
}

// ---- static viewers

static_money_viewer_t::static_money_viewer_t(system_t& system) : money_viewer_t(system, 0) {
    // The amount is read once, so a later change does not reach this caption. The token is kept
    // only if show_caption accepts the caption; otherwise the member stays null.
    auto t = std::make_shared<int>(0);
    if (show_caption(system, string_t(std::string_view(amount_caption("%s %d", amount()))), t, true)) token = std::move(t);
}

static_youkon_viewer_t::static_youkon_viewer_t(system_t& system) : money_viewer_t(system, 0) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "%s %d  %s %d", btText::text(0, 105).str().c_str(), amount(),
                  btText::text(0, 146).str().c_str(), youkon_value());
    auto t = std::make_shared<int>(0);
    if (show_caption(system, string_t(std::string_view(buffer)), t, true)) token = std::move(t);
}

// ---- dynamic money viewer

dynamic_money_viewer_t::dynamic_money_viewer_t(system_t& system, int32_t kind) : money_viewer_t(system, kind) {
    for (int32_t line = 0; line < 3; ++line)
        caption_lines[line] = {caption_part_t{btText::text(0, 105 + line), 50, -1}, caption_part_t{{}, 100, 1}};
}

dynamic_money_viewer_t::~dynamic_money_viewer_t() {
    tokens.clear();
    changes.clear();
}

// Needs a viewer that is already owned by a shared pointer; without one nothing is registered. The
// pointer pushed shares the viewer's ownership but points at its advancer base.
void dynamic_money_viewer_t::attach() {
    if (auto self = std::static_pointer_cast<dynamic_money_viewer_t>(shared_self()))
        (void)system->advancers().push(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
}

void dynamic_money_viewer_t::set_amount(int32_t value) {
    switch (kind) {
    case 0: data::set_ivalue(3, value); break;
    case 1: {
        // This kind can only be lowered: with 10 held, a value of 4 erases 6, while 15 changes
        // nothing. A negative value counts as 0.
        value = std::max(value, 0);
        const int32_t count = currency_count();
        if (count > value) (void)data::erase_item_dungeon(currency_item_id, count - value);
        break;
    }
    case 2: SetScriptVar(kotodama_variable, value); break;
    default: break;
    }
}

// The newest change goes to the back of the queue, which holds it weakly, so the caller has to
// keep the returned handle. The local pointer keeps the change alive during the refresh.
std::shared_ptr<dynamic_money_viewer_t::money_t> dynamic_money_viewer_t::preview_change(int32_t delta) {
    static int32_t serial_counter = 0;
    trim_both_ends(changes);
    auto change = std::make_shared<money_t>(money_t{++serial_counter, delta});
    changes.push_back(change);
    refresh();
    return change;
}

// rebuild_lines comes first because it releases the tokens of the previous table; the token added
// afterwards belongs to the new one.
void dynamic_money_viewer_t::refresh() {
    rebuild_lines();
    if (auto c = captions(*system)) {
        auto token = std::make_shared<int>(0);
        c->show_lines(caption_lines, token, false);
        tokens.push_back(std::move(token));
    }
}

// The number is written without its sign and the colour tells the direction: -30 gives
// "[ffff796a]30" and 30 gives "[ff6ab5ff]30".
string_t dynamic_money_viewer_t::change_text(int32_t delta) {
    const uint32_t colour = delta >= 1 ? gain_colour : delta < 0 ? loss_colour : even_colour;
    return format_text("[%06x]%d", colour, delta < 0 ? -delta : delta);
}

string_t dynamic_money_viewer_t::result_text(int32_t value) { return format_text("[%06x]%d", result_colour, value); }

// Afterwards the queue is empty or its back is the newest live change; expired entries further in
// may remain.
void dynamic_money_viewer_t::drop_expired_changes_back() {
    while (!changes.empty() && changes.back().expired()) changes.pop_back();
}

void dynamic_money_viewer_t::rebuild_money_lines() {
    drop_expired_changes_back();
    std::shared_ptr<money_t> newest = changes.empty() ? nullptr : changes.back().lock();
    // A bare pointer, so that the viewer does not keep a withdrawn change alive. advance only
    // compares it.
    shown = newest.get();
    // Released at the end, so that the set shown before expires.
    auto previous = std::move(tokens);
    tokens.clear();
    const int32_t now = amount();
    // With 500 held and a newest change of -30 the lines read 500, 30 and 470. Without a live
    // change the second and third are empty.
    const string_t texts[3] = {number_text(now), newest ? change_text(newest->delta) : string_t(),
                               newest ? result_text(now + newest->delta) : string_t()};
    for (int32_t line = 0; line < 3; ++line) {
        auto& parts = caption_lines[line];
        // Only short lines are grown, so the extra parts of the youkon viewer survive.
        if (parts.size() < 2) parts.resize(2);
        parts[1] = caption_part_t{texts[line], 100, 1};
    }
    previous.clear();
}

void dynamic_money_viewer_t::rebuild_lines() { rebuild_money_lines(); }

void dynamic_money_viewer_t::advance(const advance_info& info) {
    // A dropped handle leaves its expired entry in the queue, so the step after the last drop
    // still gets past this test and clears the pending lines.
    if (!info.running || changes.empty()) return;
    drop_expired_changes_back();
    if (changes.empty() || changes.back().lock().get() != shown) refresh();
}

// ---- dynamic youkon viewer

dynamic_youkon_viewer_t::dynamic_youkon_viewer_t(system_t& system) : dynamic_money_viewer_t(system, 0) {
    for (auto& [line, parts] : caption_lines) {
        (void)line;
        // The extra parts start empty with width 0, the width rebuild_lines gives them again when
        // no race is live.
        parts.resize(5);
        for (size_t k = 2; k < 5; ++k) parts[k] = caption_part_t{{}, 0, k == 3 ? -1 : 1};
    }
}

dynamic_youkon_viewer_t::~dynamic_youkon_viewer_t() {
    shown_modify.reset();
    shown_race.reset();
    modifies.clear();
    races.clear();
}

// The newest race goes to the front, unlike the money changes. A null race adds nothing, but can
// still ask for a refresh.
dynamic_youkon_viewer_t::race_t dynamic_youkon_viewer_t::show_race(race_t race, bool refresh_now) {
    trim_both_ends(races);
    if (race) races.push_front(race);
    if (refresh_now) refresh();
    return race;
}

std::shared_ptr<dynamic_youkon_viewer_t::modify_t> dynamic_youkon_viewer_t::add_modify(std::shared_ptr<modify_t> m) {
    trim_both_ends(modifies);
    // The race is queued without a refresh, so that the single refresh below finds both the change
    // and its race.
    if (m) {
        (void)show_race(m->race, false);
        modifies.push_front(m);
        refresh();
    }
    return m;
}

std::shared_ptr<dynamic_youkon_viewer_t::modify_t> dynamic_youkon_viewer_t::preview_youkon_change(int32_t delta) {
    return add_modify(std::make_shared<modify_t>(modify_t{delta, std::make_shared<int32_t>(party_race)}));
}

void dynamic_youkon_viewer_t::rebuild_lines() {
    // The viewer's own references do not keep a withdrawn race or change on
    // screen: let them go before looking for the live ones.
    shown_race.reset();
    shown_modify.reset();
    race_t race;
    // Stops at the first live entry from the front, which is the newest race; if none lives, race
    // ends up null.
    for (const auto& r : races)
        if ((race = r.lock())) break;
    rebuild_money_lines();
    for (auto& [line, parts] : caption_lines) {
        (void)line;
        parts.resize(5);
    }
    if (!race) {
        race_shown = 0;
        change_shown = 0;
        for (auto& [line, parts] : caption_lines) {
            (void)line;
            for (size_t k = 2; k < 5; ++k) parts[k].width = 0;
        }
        return;
    }
    race_shown = 1;
    shown_race = race;
    const bool party = *race == party_race;
    // Only the party's race has an amount to read; another race shows 0 and no caption.
    const int32_t y = party ? youkon_value() : 0;
    const int32_t caption_width = party ? 50 : 0;
    std::shared_ptr<modify_t> modify;
    // Matched by the race's value and not by its handle, so a change with its own copy of -2 also
    // applies to a party race shown through another handle. With a youkon of 40 and a delta of -15
    // the column reads 40, 15 and 25.
    for (const auto& m : modifies) {
        auto live = m.lock();
        if (live && live->race && *live->race == *race) {
            modify = std::move(live);
            break;
        }
    }
    string_t change, result;
    if (modify) {
        change = change_text(modify->delta);
        result = result_text(y + modify->delta);
        change_shown = 1;
        shown_modify = modify;
    } else {
        change_shown = 0;
    }
    const string_t column[3] = {number_text(y), change, result};
    for (int32_t line = 0; line < 3; ++line) {
        auto& parts = caption_lines[line];
        parts[2] = caption_part_t{{}, 40, 1};
        parts[3] = caption_part_t{line == 0 && party ? btText::text(0, 146) : string_t(), caption_width, -1};
        parts[4] = caption_part_t{column[line], 40, 1};
    }
}

void dynamic_youkon_viewer_t::advance(const advance_info& info) {
    dynamic_money_viewer_t::advance(info);
    if (!info.running) return;
    // Held only by the viewer: the menu let it go.
    const bool race_gone = race_shown && shown_race && shown_race.use_count() == 1;
    // A race made by preview_youkon_change is also held by its change, so its count stays at 2
    // once the caller lets go. In that case it is the change's count falling to 1 that brings the
    // refresh.
    const bool change_gone = change_shown && shown_modify && shown_modify.use_count() == 1;
    if (race_gone || change_gone) refresh();
}

// ---- the facilities' makers

std::shared_ptr<void> make_static_money_viewer(system_t& system) {
    return pre_shared::make<static_money_viewer_t>(system);
}

std::shared_ptr<void> make_dynamic_money_viewer(system_t& system, int32_t kind) {
    auto viewer = pre_shared::make<dynamic_money_viewer_t>(system, kind);
    // attach needs the finished shared object, so it cannot move into the constructor. The refresh
    // puts the table up at once.
    viewer->attach();
    viewer->refresh();
    return viewer;
}

std::shared_ptr<void> make_static_youkon_viewer(system_t& system) {
    return pre_shared::make<static_youkon_viewer_t>(system);
}

std::shared_ptr<void> make_dynamic_youkon_viewer(system_t& system) {
    // Not refreshed here, so the table first appears with a preview, a race shown with
    // refresh_now, or a direct refresh.
    auto viewer = pre_shared::make<dynamic_youkon_viewer_t>(system);
    viewer->attach();
    return viewer;
}

}  // namespace dunvel::camp
