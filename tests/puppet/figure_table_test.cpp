/*
 * Feeds figure tables written as JSON-like text through `table_from` and checks which kinds,
 * figures, motions, parts and events come out, and what is dropped or given a default.
 * `table_from` also makes its result the live table, the one that figures built with `figure_over`
 * look themselves up in, so the returned pointer has to be held while it is needed. The tests of
 * `instance()` first forget the live table with `remember(nullptr)`, so that the table is really
 * read again.
 */
#include "puppet/figure_table.h"

#include "figure_support.h"
#include "puppet/events.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace puppet_test;

namespace {

TEST(FigureTable, ReadsKindsFiguresPointsAndAnchors) {
    const auto table = table_from(R"({
        "s": {"hero": {".l": ["Head", "", "Hand", 3], ".s": [1, -1, 5, -3], ".x": 1, "run": [[8, "run"]]},
              "ally": {"Run": {".H": 1}}},
        "ab": {"x": {"run": [[8, "run"]]}},
        "E": {".EFFECT_7": {".l": "Core", ".s": 0}},
        "m": {"ogre": {"stand": [[8, "stand"]]}},
        "a": {"imp": {}},
        "q": 5})");
    ASSERT_EQ(table->kinds.size(), 4u);  // S, E, M, A: "ab" has two characters, "q" no map
    // The lower-case 'a' became 'A', so it is counted above but not found under its old letter;
    // 'q' was dropped because its value is a number.
    EXPECT_EQ(table->kinds.count('a') + table->kinds.count('q'), 0u);

    const implement_t::figure_t* hero = table->peek('S', string_t("HERO"));
    ASSERT_NE(hero, nullptr);
    // The empty text and the number 3 in the list are skipped, and the order of the rest is kept.
    EXPECT_EQ(hero->locater_names, (std::vector<string_t>{"Head", "Hand"}));  // case kept
    // Only -1 is left out of [1, -1, 5, -3]; other negative values such as -3 stay.
    EXPECT_EQ(hero->shadow_anchors, (std::vector<int32_t>{1, 5, -3}));
    EXPECT_EQ(hero->suffix_style, 1);
    EXPECT_EQ(hero->mesh_flag, 0);
    ASSERT_EQ(hero->motions.count(string_t("RUN")), 1u);

    // Names read in one load share one string body.
    const implement_t::figure_t* ally = table->peek('S', string_t("ALLY"));
    ASSERT_NE(ally, nullptr);
    // The pointers are compared, not the texts. "Run" and "run" both become RUN before the string
    // is shared.
    EXPECT_EQ(ally->motions.begin()->first.body(), hero->motions.find(string_t("RUN"))->first.body());

    const implement_t::figure_t* effect = table->peek('E', string_t(".EFFECT_7"));
    ASSERT_NE(effect, nullptr);
    // A single value stands for a list of one, for names and for anchors alike, and an anchor of 0
    // counts as a real value.
    EXPECT_EQ(effect->locater_names, (std::vector<string_t>{"Core"}));
    EXPECT_EQ(effect->shadow_anchors, (std::vector<int32_t>{0}));
    EXPECT_EQ(effect->suffix_style, 0);  // no motion entry: both stay 0

    const implement_t::figure_t* ogre = table->peek('M', string_t("OGRE"));
    ASSERT_NE(ogre, nullptr);
    EXPECT_EQ(ogre->mesh_flag, 1);
    EXPECT_EQ(ogre->suffix_style, 0);
    // An empty map still makes a figure, so `peek` finds one here without motions.
    EXPECT_EQ(table->peek('A', string_t("IMP"))->motions.size(), 0u);
}

TEST(FigureTable, WhatDoesNotReadGivesEmptyRecords) {
    // A list at the top, an empty map and a kind that is no map each give a table without kinds.
    // The result is a usable object and not null, so callers can look into it at once.
    for (const char* text : {"[1, 2]", "{}", R"({"s": 1})"}) EXPECT_TRUE(table_from(text)->kinds.empty()) << text;
    EXPECT_TRUE(implement_t::shared_t::read({})->kinds.empty());
    const uint8_t junk[] = {0x09, 0x47, 0xFF};
    EXPECT_TRUE(implement_t::shared_t::read(junk)->kinds.empty());
}

TEST(FigureTable, NamesAreUpperCasedKeepingDoubleByteCharacters) {
    // 0x83 leads a double-byte character whose trail byte reads as 'a'.
    const auto table = table_from("{\"s\": {\"hero\x83" "a\": {\"m\x83" "b\": {\".A\": [[8, \"swing\x83" "c\"]], "
                                  "\".V\": \"guard\", \".E\": [[0, 0.5, \"SeHit\"]]}}}}");
    // The literal is split after \x83 because a hex escape takes in all hex digits that follow,
    // and 'a' is one.
    const implement_t::figure_t* hero = table->peek('S', string_t("HERO\x83" "a"));
    ASSERT_NE(hero, nullptr);
    const auto motion = hero->motions.find(string_t("M\x83" "b"));
    ASSERT_NE(motion, hero->motions.end());
    EXPECT_EQ((*motion->second->pending->parts)[0].name, string_t("SWING\x83" "c"));
    EXPECT_EQ(motion->second->v_name, string_t("GUARD"));
    const auto* sound = dynamic_cast<const sound_t*>(motion->second->events.begin()->second.get());
    ASSERT_NE(sound, nullptr);
    // Sound names keep their case, unlike figure, motion and part names.
    EXPECT_EQ(sound->name, string_t("SeHit"));
}

TEST(FigureTable, MotionKeysTimingValuesPartsAndEvents) {
    const auto table = table_from(R"({"s": {"hero": {
        "neg": {".L": -0.5, ".H": 1},
        "pos": {"xL": 0.5, "xH": 1, "xD": 1.25},
        "text": {".L": "2", ".H": "1", ".P": 2.5},
        "parts": {"zA": [[8, "swing", 9], [-2147483639, 3], [15, 0.5], "x", [], ["y", 1], [3, 1.5, 4]]},
        "ev": {".E": [[2, 0.25], [0, 0.5, "SeHit"], [1, 0.5, 4, 1.5], [0, null, "x"], [9, 0.1], [1], [2, 0.1, 3, 1.5, true]]},
        "empty": {".A": [], ".Q": 1, "Long": 2}
    }}})");
    implement_t::figure_t& hero = table->find('S', string_t("HERO"));
    // `at` throws for a missing motion, so an entry dropped by mistake fails the test instead of
    // being added empty.
    auto motion = [&](const char* name) -> implement_t::anime_inf_t& { return *hero.motions.at(string_t(name)); };

    // After the keys: a positive l moves h and d on; a negative one is only turned round.
    EXPECT_EQ(motion("NEG").pending->l, 0.5);
    EXPECT_EQ(motion("NEG").pending->h, 1.0);
    // A time that was not given is NaN, which compares unequal to everything, so it has to be
    // tested with `isnan`.
    EXPECT_TRUE(std::isnan(motion("NEG").pending->d));
    EXPECT_TRUE(motion("NEG").pending->has_hd);
    EXPECT_EQ(motion("POS").pending->l, 0.5);
    // The lead of 0.5 is added to both times: 1 becomes 1.5, and 1.25 becomes 1.75. The keys "xL"
    // and "xH" are read like ".L" and ".H".
    EXPECT_EQ(motion("POS").pending->h, 1.5);
    EXPECT_EQ(motion("POS").pending->d, 1.75);
    // Texts are no numbers: only the depth pull counts.
    EXPECT_EQ(motion("TEXT").pending->l, 0.0);
    EXPECT_FALSE(motion("TEXT").pending->has_hd);
    EXPECT_EQ(motion("TEXT").p_value, 2.5f);
    // An empty part list, an unknown key and a longer key leave nothing to keep, so the whole
    // motion is dropped.
    EXPECT_EQ(hero.motions.count(string_t("EMPTY")), 0u);

    const std::vector<anime_part_t>& parts = *motion("PARTS").pending->parts;
    // Seven entries give four parts: the bare text, the empty list and the entry that starts with
    // a text are skipped.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].flags, 8u);
    EXPECT_EQ(parts[0].name, string_t("SWING"));
    // -2147483639 is 0x80000009 as 32 bits, and clearing the top bit leaves 9. The flags also tell
    // which values follow: 8 alone is followed by a name, 9 by a duration first.
    EXPECT_EQ(parts[1].flags, 9u);  // bit 31 cleared
    EXPECT_EQ(parts[1].duration, 3.0);
    EXPECT_TRUE(parts[1].name.empty());  // missing at the end: default
    EXPECT_EQ(parts[2].flags, 15u);
    EXPECT_EQ(parts[2].duration, 0.5);
    EXPECT_EQ(parts[2].count, 0);
    EXPECT_EQ(parts[3].flags, 3u);
    EXPECT_EQ(parts[3].duration, 1.5);
    EXPECT_EQ(parts[3].count, 4);

    const auto& events = motion("EV").events;
    // Seven entries give four events. The null time, the unknown kind 9 and the entry without a
    // time are dropped, and the rest are ordered by time, not by their place in the list.
    ASSERT_EQ(events.size(), 4u);
    auto it = events.begin();
    EXPECT_EQ(it->first, 0.1);
    const auto* rising = dynamic_cast<const smoke_t*>(it->second.get());
    ASSERT_NE(rising, nullptr);
    EXPECT_EQ(rising->point, 3);
    EXPECT_EQ(rising->scale, 1.5f);
    EXPECT_TRUE(rising->rising);
    ++it;
    EXPECT_EQ(it->first, 0.25);
    const auto* smoke = dynamic_cast<const smoke_t*>(it->second.get());
    ASSERT_NE(smoke, nullptr);
    // Values left out take defaults: point -1, scale 0 and not rising.
    EXPECT_EQ(smoke->point, -1);
    EXPECT_EQ(smoke->scale, 0.0f);
    EXPECT_FALSE(smoke->rising);
    ++it;
    const auto* sound = dynamic_cast<const sound_t*>(it->second.get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(it->first, 0.5);
    EXPECT_EQ(sound->volume, 1.0f);
    ++it;
    const auto* callback = dynamic_cast<const callback_t*>(it->second.get());  // equal times keep list order
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback->key, 4);
    EXPECT_EQ(callback->value, 1.5);
}

TEST(FigureTable, ALiveTableIsSharedAndAGoneOneIsReadAgain) {
    testsupport::data_folder folder;
    implement_t::shared_t::remember(nullptr);
    auto first = implement_t::shared_t::instance();  // no document here: empty
    // `find` adds the missing figure, which marks this table. If the table below has no kinds, it
    // cannot be this one.
    first->find('S', string_t("X"));
    EXPECT_EQ(implement_t::shared_t::instance(), first);
    // Drops the last owner. The live table is remembered without being kept alive, so the next
    // `instance()` has to read afresh.
    first.reset();
    EXPECT_TRUE(implement_t::shared_t::instance()->kinds.empty());
}

TEST(FigureTable, TheDemoRacesTakeTheirPartsFromTheEmptyNameFigure) {
    testsupport::data_folder folder;  // empty: the table comes from the archive
    ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
    implement_t::shared_t::remember(nullptr);
    // Held to the end of the test, because the figure below needs the live table. The archives can
    // be reset once it has been read.
    const auto table = implement_t::shared_t::instance();
    ResetArchives();
    noting_body* body = nullptr;
    const auto figure = figure_over(body, "UNIT\\CH001", {{"BASIC", 1.0}, {"STAND", 1.0}, {"DAMAGE", 0.5}});
    EXPECT_EQ(figure->figure->suffix_style, 1);
    // Creating the figure already starts BASIC and then STAND. `take` empties the log, so the
    // later check sees the DAMAGE call alone.
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play BASIC random", "play STAND random"}));
    EXPECT_EQ(figure->pull, 1.0f);
    for (const char* name : {"STAND", "RUN", "DAMAGE", "DEAD"}) {
        const implement_t::anime_inf_t& motion = figure->find_anime(string_t(name), false);
        EXPECT_FALSE(motion.schedule.empty()) << name;
    }
    const auto damage = figure->play_motion(string_t("DAMAGE"), 0.0);
    EXPECT_TRUE(damage.started);
    EXPECT_EQ(damage.timing->h_time, 0.1);
    EXPECT_EQ(damage.timing->d_time, 0.3);
    // Equals the 0.5 that the noting body gives as the length of DAMAGE.
    EXPECT_EQ(damage.timing->length, 0.5);
    EXPECT_EQ(figure->find_anime(string_t("DAMAGE"), false).events.size(), 2u);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"repeat DAMAGE 0 1"}));
    // The wide enemy's negative lead only turns round.
    EXPECT_EQ(table->find('S', string_t("UNIT\\CH101")).motions.at(string_t("RUN"))->pending->l, 0.2);
}

}  // namespace
