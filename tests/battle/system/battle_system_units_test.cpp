#include "unit_test_kind.h"

#include "battle/floor/player_unit.h"
#include "data/sections.h"
#include "data/valets.h"
#include "klib/kdl_writer.h"

#include <vector>

namespace {

using namespace unittest;

class SystemUnits : public UnitFixture {
protected:
    std::string passive_rows() const override {
        return R"(
            # source    level required kind target     second third a    b    flags
            200         0     0        131  0          0      0     0    0    0
        )";
    }
    std::shared_ptr<player_unit_t> player(int32_t info_id) {
        unit_init_t init = make_unit_init(&battle(), counter, info::find_unitinf(info_id), 0, 0, 4, 0x01, {1, 2, 3, 4});
        auto u = std::make_shared<player_unit_t>(init);
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    // A party member of the fixture's battle, owned by its unit map.
    std::shared_ptr<test_unit> member(int32_t info_id, uint32_t type = 0x02) {
        auto u = make(info_id, 0, 0, type, &battle());
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
};

TEST_F(SystemUnits, TakenKeyGivesWayToTheGreatestPlusOne) {
    auto a = member(kSmall), b = member(kOther), c = member(kLarge);
    EXPECT_EQ(battle().party.register_unit(a, {5, 0}, kSmall), (party_key_t{5, 0}));
    EXPECT_EQ(battle().party.register_unit(b, {9, 1}, kOther), (party_key_t{9, 1}));
    // {5, 0} is taken: the greatest key is {9, 1}, so c follows it.
    EXPECT_EQ(battle().party.register_unit(c, {5, 0}, 0), (party_key_t{10, 1}));

    EXPECT_EQ(battle().party.positions.at(static_cast<int32_t>(c->id())), (party_key_t{10, 1}));
    // Entering a member again changes nothing.
    EXPECT_EQ(battle().party.register_unit(a, {20, 0}, kSmall), (party_key_t{5, 0}));
    EXPECT_EQ(battle().party.chain.size(), 3u);
    EXPECT_EQ(battle().party.members.at(static_cast<int32_t>(c->id())).lock(), c);
    EXPECT_EQ(battle().party.by_valet.count(0), 0u);
    EXPECT_EQ(battle().party.by_valet.at(kOther).lock(), b);

    std::vector<std::shared_ptr<unit_t>> order;
    battle().party.visit_party_chain([&](const std::shared_ptr<unit_t>& u) { return order.push_back(u), true; });
    EXPECT_EQ(order, (std::vector<std::shared_ptr<unit_t>>{a, b, c}));
}

TEST_F(SystemUnits, OnlyTheOutermostWalkDropsExpiredMembers) {
    auto a = member(kSmall), c = member(kLarge);
    {
        auto gone = make(kOther, 0, 0, 0x02, &battle());
        battle().party.register_unit(a, {1, 0}, 0);
        battle().party.register_unit(gone, {2, 0}, 0);
        battle().party.register_unit(c, {3, 0}, 0);
    }
    int nested_visits = 0;
    battle().party.visit_party_chain([&](const std::shared_ptr<unit_t>& u) {
        if (u == a) {
            battle().party.visit_party_chain([&](const std::shared_ptr<unit_t>&) { return ++nested_visits, true; });
            // The nested walk skipped the expired entry but left it.
            EXPECT_EQ(battle().party.chain.size(), 3u);
        }
        return true;
    });
    EXPECT_EQ(nested_visits, 2);
    EXPECT_EQ(battle().party.chain_guard, 0);
    // The outer walk passed the expired entry after the nested one and dropped it.
    EXPECT_EQ(battle().party.chain.size(), 2u);

    // A walk stopped early lowers the guard too.
    battle().party.visit_party_chain([](const std::shared_ptr<unit_t>&) { return false; });
    EXPECT_EQ(battle().party.chain_guard, 0);
}

TEST_F(SystemUnits, CurrentPlayerIsCachedAndFoundAgainWhenGone) {
    EXPECT_EQ(battle().party.current_player_unit(), nullptr);
    member(kSmall, 0x100);
    // A unit of another kind with the player bit is no player unit.
    member(kSmall, 0x01);
    EXPECT_EQ(battle().party.current_player_unit(), nullptr);
    auto first = player(kOther);
    EXPECT_EQ(battle().party.current_player_unit(), first);
    EXPECT_EQ(battle().party.current_player.lock(), first);

    auto replacement = player(kLarge);
    EXPECT_EQ(battle().party.current_player_unit(), first);  // the cache wins while it lives
    battle().units.erase(static_cast<int32_t>(first->id()));
    first.reset();
    EXPECT_EQ(battle().party.current_player_unit(), replacement);
}

TEST_F(SystemUnits, TeardownTakesLivingPassive131CompanionsOutOfTheActiveSet) {
    auto& active = data::int_set_cache_get(data::int_set_section::avalet);
    active.value = {kSmall, kLarge, kOther};
    active.blob_valid = 1;

    auto leaving = member(kSmall);
    data::add_passives_of(*leaving->own, 200, 1);
    auto dead = member(kLarge);
    data::add_passives_of(*dead->own, 200, 1);
    dead->hp_value = 0.5;
    auto staying = member(kOther);
    battle().party.register_unit(leaving, {1, 0}, kSmall);
    battle().party.register_unit(dead, {2, 0}, kLarge);
    battle().party.register_unit(staying, {3, 0}, kOther);

    system.reset();
    const auto& after = data::int_set_cache_get(data::int_set_section::avalet);
    EXPECT_EQ(after.value, (std::set<int32_t>{kLarge, kOther}));
    EXPECT_EQ(after.blob_valid, 0);
}

// The valet records' document: seven parallel columns, ids first.
std::vector<uint8_t> valet_columns(std::initializer_list<int32_t> ids) {
    auto doc = kdl::writer_t::new_list_document();
    for (int column = 0; column < 7; ++column) {
        auto list = kdl::writer_t::open_list(doc);
        for (const int32_t id : ids) list.put_int(column == 0 ? id : 1);
    }
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}

TEST_F(SystemUnits, PreloadsTheFiguresOfTheValetRecords) {
    // Two companions: one with a race of its own, one standing for itself.
    data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) +
                                            "50 0x21000007 1 1  0 0 0 0 0 0  0 0 0 0 0  0  0 0 0 0 0 0\n"
                                            "51 0x21FFFFFF 1 1  0 0 0 0 0 0  0 0 0 0 0  0  0 0 0 0 0 0\n"));
    reload();
    data::register_valet_section();
    data::section_of(data::section::dvalet).assign(valet_columns({50, 0, 9999, 51, 50}));
    auto& log = services.log.commands;
    log.clear();
    battle().presentation.preload_figures();
    // Records of unknown kinds are passed over; 0 and a repeated id make no record.
    EXPECT_EQ(log, (std::vector<std::string>{"preload " + std::to_string(0x21000007), "preload 51"}));

    log.clear();
    services.image_cache = false;
    battle().presentation.preload_figures();
    EXPECT_TRUE(log.empty());
}

}  // namespace
