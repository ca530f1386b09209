/*
 * Compares two growth states of one valet and turns the gains into a single notice text. A
 * companion_profile is filled from the live data or from a snapshot, growth_news collects heading
 * ids and finished lines, and growth_message joins them. growth_texts hands that text back, while
 * report_companion_growth opens the notice itself and ties the release of the held objects to its
 * closing. Both read the live state when called, so the snapshot must be taken before the change
 * and the report made after it.
 */
#include "camp/valets/growth_report.h"

#include "camp/camp_services.h"
#include "data/bt_text.h"
#include "data/text_format.h"
#include "data/valets.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace dunvel::camp {

namespace growth_report_detail {

constexpr int32_t rank_rose_id = 167, youkon_rose_id = 149, youkon_emptied_id = 150, level_rose_id = 166;
constexpr int32_t level_line_id = 168, youkon_line_id = 169, skill_line_id = 170;
// A youkon point's key holds the point in its low byte.
constexpr int32_t highest_keyed_point = 0xFF;

// The second string of the group-1 entry, when the entry has two or more.
const string_t* second_string(int32_t key) {
    btText::load();
    const auto& groups = btText::table();
    const auto group = groups.find(1);
    if (group == groups.end()) return nullptr;
    const auto entry = group->second.variants.find(key);
    if (entry == group->second.variants.end() || entry->second.size() < 2) return nullptr;
    return &entry->second[1];
}

string_t filled(int32_t id, btText::text_arg_t arg) { return btText::fill_text(btText::text(0, id), {std::move(arg)}); }

// Packs slot and point into one key: slot 2 with point 5 gives (0x102 << 8) | 5 = 0x010205, hence
// 0x2C010205. A point above 0xFF would run into the slot byte, which is why growth_news caps it.
int32_t youkon_key(int32_t slot, int32_t point) {
    return int32_t(0x2C000000u | ((((uint32_t(slot) | 0x100u) << 8) | uint32_t(point)) & 0x00FFFFFFu));
}

}  // namespace growth_report_detail

using namespace growth_report_detail;

companion_profile::companion_profile(int32_t race) {
    dvalet_value = data::valet_level(race);
    ryriki_value = data::valet_youriki_rank(race);
    skill_rows = data::skill_rows_for(race, dvalet_value, ryriki_value);
    youkon = data::valet_youkon_slots(race);
}

companion_profile::companion_profile(const valet_snapshot_t& snapshot) {
    dvalet_value = snapshot.level;
    ryriki_value = snapshot.youriki_rank;
    // The snapshot carries no skill list, so it is worked out from the recorded level and rank,
    // which must be set first.
    skill_rows = data::skill_rows_for(snapshot.valet, dvalet_value, ryriki_value);
    youkon = snapshot.youkon;
}

int64_t int_range_sum(const int32_t* first, const int32_t* last) {
    return std::accumulate(first, last, int64_t(0));
}

growth_news_t growth_news(const companion_profile& before, const companion_profile& after) {
    growth_news_t news;
    if (after.ryriki_value > before.ryriki_value) news.ids.push_back(rank_rose_id);
    const int64_t s0 = int_range_sum(before.youkon.data(), before.youkon.data() + before.youkon.size());
    const int64_t s1 = int_range_sum(after.youkon.data(), after.youkon.data() + after.youkon.size());
    // Only a higher total or a fall to exactly zero makes a heading; 5 to 3 makes none. Points
    // moved between slots leave the total alone, yet can still add lines below.
    if (s0 < s1) news.ids.push_back(youkon_rose_id);
    else if (s0 > 0 && s1 == 0) news.ids.push_back(youkon_emptied_id);
    if (after.dvalet_value > before.dvalet_value) {
        news.ids.push_back(level_rose_id);
        news.lines.push_back(filled(level_line_id, int64_t(after.dvalet_value)));
    }
    // Slot 0 holds no points of its own.
    for (int32_t k = 1; k <= 3; ++k) {
        const int32_t last = std::min(after.youkon[size_t(k)], highest_keyed_point);
        // Looks up each point newly passed: 3 before and 5 after gives points 4 and 5. A negative
        // old value counts as 0, and a slot that did not rise adds nothing.
        for (int32_t point = std::max(before.youkon[size_t(k)], 0) + 1; point <= last; ++point)
            if (const string_t* text = second_string(youkon_key(k, point)))
                news.lines.push_back(filled(youkon_line_id, std::string(text->view())));
    }
    for (const data::skill_list_item_t& row : after.skill_rows) {
        if (!row.flag) continue;
        const int32_t id = row.entry.skill_id();
        // A skill counts as known only if its old row was flagged too; one listed but unflagged
        // before is reported.
        const bool known = std::any_of(before.skill_rows.begin(), before.skill_rows.end(),
                                       [id](const data::skill_list_item_t& old) { return old.flag && old.entry.skill_id() == id; });
        if (!known) news.lines.push_back(filled(skill_line_id, std::string(btText::text(1, id).view())));
    }
    return news;
}

string_t growth_message(int32_t race, const growth_news_t& news) {
    const std::string name(btText::text(1, race).view());
    std::string out;
    for (const int32_t id : news.ids) {
        out += filled(id, name).view();
        out += '\n';
    }
    if (!news.ids.empty() && !news.lines.empty()) out += '\n';
    for (const string_t& line : news.lines) {
        out += line.view();
        out += '\n';
    }
    return string_t(out.c_str());
}

std::vector<string_t> growth_texts(const valet_snapshot_t& before) {
    const growth_news_t news = growth_news(companion_profile(before), companion_profile(before.valet));
    if (news.empty()) return {};
    return {growth_message(before.valet, news)};
}

std::function<void()> make_report_closer(std::vector<std::shared_ptr<void>> held, std::function<void()> callback) {
    // Copying the std::function copies held as well, so each copy keeps the objects alive until it
    // runs or is destroyed. It is mutable because the call empties the captured list.
    return [held = std::move(held), callback = std::move(callback)]() mutable {
        held.clear();
        if (callback) callback();
    };
}

std::shared_ptr<void> report_companion_growth(growth_snapshot_t& snapshot, std::function<void()> callback) {
    const growth_news_t news = growth_news(snapshot.before, companion_profile(snapshot.race));
    if (news.empty()) {
        snapshot.held.clear();
        if (callback) callback();
        return {};
    }
    const string_t text = growth_message(snapshot.race, news);
    // Copied, not moved, because callback may still be moved into the wrapper below.
    std::function<void()> closer = callback;
    if (!snapshot.held.empty()) {
        closer = make_report_closer(std::move(snapshot.held), std::move(callback));
        snapshot.held.clear();
    }
    std::shared_ptr<void> box = services().notice_msgbox(text, closer);
    // A notice that could not open is never closed: finish as if it was.
    if (!box && closer) closer();
    return box;
}

}  // namespace dunvel::camp
