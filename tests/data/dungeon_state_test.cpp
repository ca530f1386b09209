/*
 * Checks the global dungeon state, the texts made for modes, seal kinds and ids, and the lock
 * guard. Seal and id names are looked up through a text source, which the fixture replaces with
 * one held in memory. A text that a test has not entered comes back empty, and that brings out the
 * fallback names. The fixture releases the source and resets the state after each test; the lock
 * test uses neither.
 */
#include "data/dungeon_state.h"

#include "data/lock.h"
#include "data/text_source.h"
#include "engine/hook_slot.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace dunvel::data;
using dunvel::string_t;

// Texts by {group, id, variant}; records the lookups it answers.
class fake_texts_t final : public text_source_i {
public:
    // A plain lookup is variant 0, so its texts are entered as {group, id, 0}.
    const string_t& text(int32_t group, int32_t id) override { return text_or(group, id, 0); }
    const string_t& text_or(int32_t group, int32_t id, int32_t variant) override {
        asked.emplace_back(group, id, variant);
        auto it = texts.find({group, id, variant});
        // The result is a reference, so a miss needs an object that outlives the call; the empty
        // member serves for that.
        return it == texts.end() ? none : it->second;
    }

    std::map<std::tuple<int32_t, int32_t, int32_t>, string_t> texts;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> asked;
    const string_t none;
};

class DungeonStateTest : public ::testing::Test {
protected:
    void SetUp() override { text_source_hook.emplace(&set_text_source, &texts); }
    void TearDown() override {
        text_source_hook.reset();
        reset_dungeon_state();
    }

    // Handed over by address, so it has to outlive the hook, which TearDown releases first.
    fake_texts_t texts;

private:
    std::optional<dunvel::scoped_hook> text_source_hook;
};

TEST_F(DungeonStateTest, RankIsKeptInRangeAndModesAboveZeroAreMazes) {
    // The rank is held to 0..3, and mode 1 lifts the lower end to 1: {1, -5} gives 1 and {0, 4}
    // gives 3. The no_maze flag follows the resulting rank, not the mode, so {0, 2} counts as a
    // maze.
    const struct {
        int32_t mode, rank, expected;
    } cases[] = {{1, 0, 1}, {1, -5, 1}, {0, 0, 0}, {3, 7, 3}, {0, -2, 0}, {0, 2, 2}, {2, 3, 3}, {0, 4, 3}};
    for (const auto& c : cases) {
        set_dungeon_state(c.mode, c.rank, 77, 0x81);
        const dungeon_state_t& s = dungeon_state();
        EXPECT_EQ(s.maze_rank, c.expected) << c.mode << "," << c.rank;
        EXPECT_EQ(s.no_maze, c.expected <= 0);
        EXPECT_EQ(s.dungeon_mode, c.mode);
        EXPECT_EQ(s.maze_param, 77);
        EXPECT_EQ(s.dungeon_flag, 0x81);
    }
    reset_dungeon_state();
    EXPECT_EQ(dungeon_state().maze_rank, 0);
    EXPECT_EQ(dungeon_state().dungeon_mode, 0);
    EXPECT_TRUE(dungeon_state().no_maze);
}

TEST_F(DungeonStateTest, ModeNames) {
    EXPECT_EQ(dungeon_mode_name(0).str(), "Normal");
    EXPECT_EQ(dungeon_mode_name(1).str(), "Kaerazu");
    EXPECT_EQ(dungeon_mode_name(2).str(), "_rouge");
    EXPECT_EQ(dungeon_mode_name(3).str(), "Kodoku");
    EXPECT_EQ(dungeon_mode_name(7).str(), "7");
    EXPECT_EQ(dungeon_mode_name(-1).str(), "-1");
}

TEST_F(DungeonStateTest, SealKindNames) {
    // Every text the table could be asked for, named after its lookup.
    for (int32_t id = 257; id <= 269; ++id)
        for (int32_t index : {0, 5, 10})
            texts.texts[{0, id, index}] = string_t(std::to_string(id) + "/" + std::to_string(index));
    // Kind 29 would use this text; with it gone the name falls back to the kind in hex,
    // 0x0000001d.
    texts.texts.erase({0, 265, 10});
    // Kinds 1, 3 and 9 ask for id 256 + kind at index 5, and 21, 23 and 28 for 236 + kind at index
    // 10. Kinds 2 and 22 have fixed names, and the id 258 they would lead to is used by 19 and 39.
    const struct {
        int32_t kind;
        const char* name;
    } cases[] = {
        {-1, "seal"},     {0, "none"},       {1, "257/5"},      {2, "weapon_not_use"},  {3, "259/5"},
        {9, "265/5"},     {19, "258/5"},     {21, "257/10"},    {22, "protect_not_use"}, {23, "259/10"},
        {28, "264/10"},   {29, "0x0000001d"}, {39, "258/10"},   {41, "269/0"},           {10, "0x0000000a"},
        {40, "0x00000028"}, {-2, "0xfffffffe"},
    };
    for (const auto& c : cases) EXPECT_STREQ(seal_kind_name(c.kind), c.name) << c.kind;
}

TEST_F(DungeonStateTest, ShortTextsOfIds) {
    texts.texts[{1, 5, 0}] = string_t("Gate");
    // This entry must not be found: 0x26000005 is cut down to 5 before the lookup, which gives the
    // text of id 5.
    texts.texts[{1, 0x26000005, 0}] = string_t("whole id");
    texts.texts[{1, 0x22000001, 0}] = string_t("Fire");
    EXPECT_STREQ(id_short_text(0x29000005), "Gate");
    EXPECT_STREQ(id_short_text(0x2A000005), "Gate");
    EXPECT_STREQ(id_short_text(0x26000005), "Gate") << "stopper kinds are looked up by their low 24 bits";
    EXPECT_STREQ(id_short_text(0x22000001), "Fire");
    EXPECT_STREQ(id_short_text(0x22000002), "0x22000002");
    // The lookup was for 6, but the fallback prints the whole id.
    EXPECT_STREQ(id_short_text(0x29000006), "0x29000006");
}

TEST_F(DungeonStateTest, IdTextsRotateThroughEightBuffers) {
    std::vector<const char*> texts_made;
    // A returned pointer keeps its text through the next seven calls, and the eighth writes over
    // it. The ninth text here lands in the first buffer, so texts_made[0] now reads 0x25000008 as
    // well.
    for (uint32_t n = 0; n < 9; ++n) texts_made.push_back(id_text(0x25000000 + n));
    EXPECT_EQ(std::set<const char*>(texts_made.begin(), texts_made.begin() + 8).size(), 8u);
    EXPECT_EQ(texts_made[8], texts_made[0]);
    EXPECT_STREQ(texts_made[8], "0x25000008");
    EXPECT_STREQ(texts_made[7], "0x25000007");
    EXPECT_STREQ(id_text(0xFFFFFFFF), "0xffffffff");
}

TEST(LockGuardTest, LeavingEarlyLetsOthersInAndTheEndDoesNotLeaveTwice) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int shared = 0;
    {
        LockGuard guard(&section);
        shared = 1;
        LeaveLockGuard(guard);
        // A second thread is needed because a CRITICAL_SECTION lets its owner enter again, so this
        // thread would get in even if the guard still held it. In that case the new thread would
        // block and join() would never return.
        std::thread other([&] {
            EnterLock(&section);
            shared = 2;
            LeaveLock(&section);
        });
        other.join();
    }
    EXPECT_EQ(shared, 2);
    DeleteLock(&section);
}

}  // namespace
