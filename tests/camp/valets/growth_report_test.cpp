/*
 * Checks how the difference between two profiles of a valet becomes news, a message and a notice,
 * and when the caller's callback runs. The first test compares profiles made by hand; the others
 * take a snapshot of the valet map and report against it, so the snapshot has to come before any
 * change of youkon. A report with nothing to tell finishes at once. Otherwise the fake notice
 * keeps the text and a closing function, which the test calls itself to end the report.
 */
#include "camp/valets/growth_report.h"

#include "data/valets.h"
#include "engine/hook_slot.h"
#include "itemlike_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace dunvel::camp::testing {
namespace growth_report_test {

// The text key 555745281 is this id in decimal, which is why the messages speak of Kite.
inline constexpr int32_t kValet = 0x21200001;

// Group 1 keeps two strings for the slot-2 points 3 and 4, one for point 5.
inline constexpr const char* kGrowthTexts = R"json({
  "0": {"149": "%s took youkon", "150": "%s gave all back", "166": "%s grew", "167": "%s ranked up",
        "168": "Level %d", "169": "Youkon: %s", "170": "Learned %s"},
  "1": {"555745281": "Kite", "738263555": ["Guard 3", "Guard +3"], "738263556": ["Guard 4", "Guard +4"],
        "738263557": "Guard 5", "34": "Fire Ball", "35": "Ice Wall"}
})json";

// The valet map is global, so it is emptied before and after a test; a leftover record would
// otherwise change what the next test compares.
class growth_report_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        // The document has to be written before the texts are reset and registered again, so that
        // the strings asked for later come from it.
        folder.write("btText", datatest::document(kGrowthTexts));
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
        system = open_in(false);
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override {
        data::valets_mut().clear();
        itemlike_fixture::TearDown();
    }
    static void add_valet(std::array<int32_t, 4> youkon) {
        data::valet_t& record = data::valets_mut()[kValet];
        record.id = kValet;
        record.level = 3;
        record.youkon = youkon;
    }
    // A skill row over a 12-byte master entry whose first word is the id.
    data::skill_list_item_t skill(int32_t id, bool available) {
        // A deque leaves its elements in place when it grows at the end, so the address given to
        // an earlier row's entry stays good after the next call. A vector could move them.
        auto& bytes = entries.emplace_back(std::array<uint8_t, 12>{});
        std::memcpy(bytes.data(), &id, sizeof id);
        data::skill_list_item_t row;
        row.entry = info::skill_entry_t(bytes.data());
        row.flag = available ? 1 : 0;
        return row;
    }

    system_t* system = nullptr;
    std::deque<std::array<uint8_t, 12>> entries;
};

TEST_F(growth_report_fixture, NewsAndMessageFollowEachKindOfGain) {
    struct case_t {
        const char* what;
        companion_profile before, after;
        std::string message;
    };
    // Starting point of the cases: level value 3, a youkon total of 4, skill 34 open and 35
    // closed.
    companion_profile base;
    base.dvalet_value = 3;
    base.youkon = {0, 2, 2, 0};
    base.skill_rows = {skill(34, true), skill(35, false)};
    // Changes a copy, so that no case leaks into base or into another case.
    const auto with = [&base](auto change) {
        companion_profile p = base;
        change(p);
        return p;
    };
    // Slot 2 going from 2 to 4 lifts the total from 4 to 6 and passes points 3 and 4, hence one
    // headline and two lines. Giving everything back is told, but a drop from 4 to 3 is not. The
    // empty line separates headlines from details and appears only when both are there.
    const case_t cases[] = {
        {"nothing", base, base, ""},
        // Only skills: the lines alone, no empty line before them.
        {"a skill opens", base, with([&](companion_profile& p) { p.skill_rows[1].flag = 1; }), "Learned Ice Wall\n"},
        // Keys 0x2C010203 and 0x2C010204; the youkon total rose as well.
        {"slot 2 from 2 to 4", base, with([](companion_profile& p) { p.youkon[2] = 4; }),
         "Kite took youkon\n\nYoukon: Guard +3\nYoukon: Guard +4\n"},
        // Point 5 has a single string: no line.
        {"slot 2 to 5", with([](companion_profile& p) { p.youkon[2] = 4; }),
         with([](companion_profile& p) { p.youkon[2] = 5; }), "Kite took youkon\n"},
        {"all youkon back", base, with([](companion_profile& p) { p.youkon = {}; }), "Kite gave all back\n"},
        {"some youkon back", base, with([](companion_profile& p) { p.youkon[1] = 1; }), ""},
        {"rank and level", base, with([](companion_profile& p) { p.ryriki_value = 1, p.dvalet_value = 4; }),
         "Kite ranked up\nKite grew\n\nLevel 4\n"},
    };
    for (const case_t& c : cases) {
        const growth_news_t news = growth_news(c.before, c.after);
        // Both have to agree, so that asking the news is enough to know whether there is a
        // message.
        EXPECT_EQ(news.empty(), c.message.empty()) << c.what;
        EXPECT_EQ(growth_message(kValet, news).str(), c.message) << c.what;
    }
    const int32_t values[] = {4, -1, 7};
    EXPECT_EQ(int_range_sum(values, values + 3), 10);
    EXPECT_EQ(int_range_sum(values, values), 0);
}

TEST_F(growth_report_fixture, NoChangeRunsTheCallbackAtOnceWithoutABox) {
    add_valet({0, 2, 0, 0});
    growth_snapshot_t snapshot{kValet, companion_profile(kValet), {std::make_shared<int>(1)}};
    // The snapshot has the one strong reference, so the weak pointer shows when the report lets go
    // of the object.
    const std::weak_ptr<void> held = snapshot.held[0];
    int called = 0;
    EXPECT_FALSE(report_companion_growth(snapshot, [&] { ++called; }));
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(fakes.notices.empty());

    // A valet without a record compares as zeros: nothing to tell either.
    growth_snapshot_t absent{0x21200009, companion_profile(0x21200009), {}};
    EXPECT_EQ(absent.before.dvalet_value, 0);
    EXPECT_EQ(absent.before.youkon, (std::array<int32_t, 4>{}));
    // With nothing to tell, an empty callback is accepted as well.
    EXPECT_FALSE(report_companion_growth(absent, {}));
    EXPECT_TRUE(fakes.notices.empty());
}

TEST_F(growth_report_fixture, HeldObjectsGoBeforeTheCallbackWhenTheBoxCloses) {
    add_valet({0, 0, 2, 0});
    growth_snapshot_t snapshot{kValet, companion_profile(kValet), {std::make_shared<int>(1)}};
    const std::weak_ptr<void> held = snapshot.held[0];
    (void)data::add_valet_youkon(kValet, 2, 2);
    // Starts as true, so a callback that never runs cannot pass for a release in the right order.
    bool held_at_callback = true;
    int called = 0;
    EXPECT_TRUE(report_companion_growth(snapshot, [&] {
        ++called;
        held_at_callback = !held.expired();
    }));
    // The report has taken the held objects out of the snapshot, yet they live on until the notice
    // is closed.
    EXPECT_TRUE(snapshot.held.empty());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Kite took youkon\n\nYoukon: Guard +3\nYoukon: Guard +4\n");
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(held.expired()) << "kept while the box shows";
    fakes.notices[0].closed();
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(held_at_callback);

    // A box that cannot open finishes the report at once.
    fakes.boxes_open = false;
    // The new snapshot already has 4 in slot 2, so only the point added to slot 1 counts as a
    // gain.
    growth_snapshot_t again{kValet, companion_profile(kValet), {}};
    (void)data::add_valet_youkon(kValet, 1, 1);
    EXPECT_FALSE(report_companion_growth(again, [&] { ++called; }));
    EXPECT_EQ(called, 2);
}

TEST_F(growth_report_fixture, TheValetChangesReportTellsTheGrowthInOneNotice) {
    dunvel::scoped_hook growth(set_valet_growth_text, &growth_texts);
    add_valet({0, 0, 2, 0});
    valet_snapshot_t before;
    // Filled once and used for both reports: the first finds no difference and finishes, the
    // second sees slot 2 go from 2 to 4.
    valet_snapshot(before, kValet);
    int done = 0;
    (void)report_valet_changes(before, *system, [&] { ++done; });
    EXPECT_EQ(done, 1) << "nothing changed";
    (void)data::add_valet_youkon(kValet, 2, 2);
    (void)report_valet_changes(before, *system, [&] { ++done; });
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Kite took youkon\n\nYoukon: Guard +3\nYoukon: Guard +4\n");
    fakes.notices[0].closed();
    EXPECT_EQ(done, 2);
}

}  // namespace growth_report_test
}  // namespace dunvel::camp::testing
