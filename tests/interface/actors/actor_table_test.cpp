// The actor table "btActor": its records' fields, its order and its lookup.
#include "actor_fixture.h"

#include <cmath>

namespace actor_table_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::find_actorinf;

using actor_table_test = actor_fixture;

// The plain cast lets negative and unlisted race numbers reach the lookup.
gameid::RACE_ID race(int32_t n) { return static_cast<gameid::RACE_ID>(n); }

TEST_F(actor_table_test, RecordsReadEveryFieldAndLoadSortedByRace) {
    // The rows are out of order on purpose, and race 12 appears twice with different kinds and
    // numbers, so both the sorting and the order of equal races can be checked.
    load("300 \"M\" 0 \"golem\" \"idle\" -1.5 2.5 1.25 0.5 -0.75 3 nan nan 0xFF\n"
         "-4  \"S\" -1 \"\" \"\" 0 0 1 0 0 0 1 1 0\n"
         "12  \"E\" 77 \"\" \"\" 4 5 2 0 0 0 2 3 0x10\n"
         "12  \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
    const auto records = Interface::actor_table().records();
    ASSERT_EQ(records.size(), 4u);
    // Signed order, stable among equal races.
    EXPECT_EQ(records[0].race(), -4);
    // The E row comes before the S row in the text, so it must stay first after sorting. An
    // unsigned sort would have put -4 last instead of first.
    EXPECT_EQ(records[1].figure_kind(), 'E');
    EXPECT_EQ(records[2].figure_kind(), 'S');
    EXPECT_EQ(records[3].race(), 300);

    const Interface::actorinf_t golem = find_actorinf(race(300));
    ASSERT_TRUE(golem);
    EXPECT_EQ(golem.figure_kind(), 'M');
    EXPECT_EQ(golem.figure_name(), "golem");
    EXPECT_EQ(golem.passive_name(), "idle");
    EXPECT_EQ(golem.figure_param_a(), -1.5f);
    EXPECT_EQ(golem.figure_param_b(), 2.5f);
    EXPECT_EQ(golem.figure_scale(), 1.25f);
    EXPECT_EQ(golem.height(), 0.5f);
    EXPECT_EQ(golem.depth(), -0.75f);
    EXPECT_EQ(golem.base_value(), 3.0f);
    // NaN never equals itself, so a comparison with == could not check these two fields.
    EXPECT_TRUE(std::isnan(golem.width()));
    EXPECT_TRUE(std::isnan(golem.tall()));
    EXPECT_EQ(golem.flags(), 0xFF);
    EXPECT_EQ(find_actorinf(race(-4)).figure_number(), -1);
    // The first record of an equal race answers.
    EXPECT_EQ(find_actorinf(race(12)).figure_number(), 77);
    // The misses lie between two records, below the first and above the last, so a lookup that
    // returned the nearest neighbour would fail.
    EXPECT_FALSE(find_actorinf(race(13)));
    EXPECT_FALSE(find_actorinf(race(-5)));
    EXPECT_FALSE(find_actorinf(race(301)));
}

TEST_F(actor_table_test, EmptyOrMissingFileGivesAnEmptyTable) {
    // Nothing has been loaded yet, which is the missing file case; load("") further down gives the
    // empty one.
    EXPECT_TRUE(Interface::actor_table().records().empty());
    EXPECT_FALSE(find_actorinf(race(0)));
    load("");
    EXPECT_TRUE(Interface::actor_table().records().empty());
    EXPECT_FALSE(find_actorinf(race(0)));
    // A reload reads the file again.
    load("5 \"S\" 1 \"\" \"\" 0 0 1 0 0 0 1 1 0\n");
    // The table was already read as empty, so race 5 is found only if load() discards that earlier
    // result.
    EXPECT_TRUE(find_actorinf(race(5)));
}

}  // namespace
