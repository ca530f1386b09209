// What a valet gained: the growth state of one valet (`companion_profile`),
// taken before a change and compared with the state afterwards, and the one
// notice that tells the player the difference:
//
// | gain | text (group 0) |
// |---|---|
// | youriki rank rose | 167, the name filled in |
// | youkon total rose | 149, the name filled in |
// | youkon total fell to 0 from above | 150, the name filled in |
// | level rose | 166 with the name, and the line 168 with the new level |
// | youkon point L reached in slot k (1-3) | the line 169 with the second string of group 1, key 0x2C01kkLL |
// | a skill became available | the line 170 with the skill's name |
//
// The notice lists the headings first, one per line, then (after an empty
// line when there were headings) the lines. Texts fill in their name or
// value here (data/text_format.h), never through a printf-style formatter.
//
// Main thread only.
#pragma once

#include "camp/valets/valet_changes.h"
#include "data/shop_tables.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::camp {

struct companion_profile {
    companion_profile() = default;
    // The valet's state now; all zeros (and no skills) for id 0 or a valet
    // without a record.
    explicit companion_profile(int32_t race);
    // The state a snapshot recorded, its skills as they stood for it.
    explicit companion_profile(const valet_snapshot_t& snapshot);

    int32_t dvalet_value = 0;  // the level
    int32_t ryriki_value = 0;  // the youriki rank
    data::skill_list_t skill_rows;
    std::array<int32_t, 4> youkon{};
};

// What a caller keeps over a change: the valet, its state before, and the
// objects that must live while the report is shown.
struct growth_snapshot_t {
    int32_t race = 0;
    companion_profile before;
    std::vector<std::shared_ptr<void>> held;
};

// The sum of [first, last), in 64 bits.
[[nodiscard]] int64_t int_range_sum(const int32_t* first, const int32_t* last);

// The headings (text ids) and lines of what changed between `before` and
// the valet's state `after`.
struct growth_news_t {
    std::vector<int32_t> ids;
    std::vector<string_t> lines;
    [[nodiscard]] bool empty() const { return ids.empty() && lines.empty(); }
};
[[nodiscard]] growth_news_t growth_news(const companion_profile& before, const companion_profile& after);
// The notice's text for the valet `race`.
[[nodiscard]] string_t growth_message(int32_t race, const growth_news_t& news);

// The valet changes' growth text (camp/valets/valet_changes.h): the one message
// telling what changed since the snapshot, or nothing.
[[nodiscard]] std::vector<string_t> growth_texts(const valet_snapshot_t& before);

// A close callback that first releases `held`, then runs `callback` (when set).
[[nodiscard]] std::function<void()> make_report_closer(std::vector<std::shared_ptr<void>> held,
                                                       std::function<void()> callback);

// Shows what changed since the snapshot in a notice. With nothing changed no
// notice opens: the held list is released and `callback` runs at once, and
// the answer is empty. Otherwise the held list moves into the notice's close
// callback, released before `callback` runs; the answer watches the notice
// (empty when it could not open).
std::shared_ptr<void> report_companion_growth(growth_snapshot_t& snapshot, std::function<void()> callback);

}  // namespace dunvel::camp
