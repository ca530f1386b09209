// The body of the dungeon record ("dungeon" in the save document): the
// state of the current run. A fresh body draws its 29 random states from the
// run's seed source (integer variables 8 to 11); its save form is one list
// of 52 positional elements.
//
// Fields, by save position (enc: i integer, u unsigned, b boolean, d real;
// [n]: the random state's draw when the body is made):
//
//   pos  enc  field                       pos  enc  field
//    1   i*   mutant_counter                27   i    unset_b (INT32_MIN)
//    2   bin  knowledge (item kinds met)    28   u    kotodama [20]
//    3   u    duration_shuffle [1]          29   u    critical [14]
//    4   u    direction [2]                 30   list valet_places (nil: empty)
//    5   u    chance[0] [4]                 31   u    condition[0] [21]
//    6   u    chance[1] [5]                 32   nil  (placeholder)
//    7   u    passive137 [6]                33   u    condition[1] [22]
//    8   u    warp [3]                      34   u    drain [23]
//    9   u    capture [7]                   35   u    lethal [24]
//   10   u    verdict[0] [8]                36   i    count_a
//   11   u    chance_b[0] [9]               37   b    switch_a (false)
//   12   u    chance_b[1] [10]              38   u    help [25]
//   13   u    verdict[1] [11]               39   i    count_b
//   14   u    appraisal [12]                40   i    count_c
//   15   b    switch_on (true)              41   b    switch_b (false)
//   16   u    item [13]                     42   i    count_d
//   17   u    delivery [15]                 43   u    evasion [26]
//   18   u    summon [16]                   44   list delivery_record (nil: none)
//   19   u    placement [17]                45   u    0xBEEFBEEF (skipped when read)
//   20   i    poison_source.id              46   u    uniform [27]
//   21   u    poison_source.type            47   u    counter [28] (passives 90, 140)
//   22   i    hug_source.id                 48   d    max_hp_bonus
//   23   u    hug_source.type               49   i    satiety_modifier
//   24   u    sweets [18]                   50   u    reveal_flags
//   25   u    burn [19]                     51   u    hit_flag [29]
//   26   i    unset_a (INT32_MIN)           52   i    mode_value (4)
//   (32 is written nil and skipped when read: the fallen valet lives only
//    as long as the session's record, and a list found there is passed over)
//   (*: written unsigned, read signed)
//
// The chance pairs drive data::roll_chance_pick: chance for rolls about
// non-enemy (0) and enemy (1) units, chance_b the second pair. Both
// generators of `chance` are advanced after a load by the clock, so a
// reloaded run does not replay the same draws.
//
// Main thread only.
#pragma once

#include "data/level_table.h"
#include "data/seed_sequence.h"
#include "data/serial_cache.h"
#include "engine/xorshift.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::data {

struct dungeon_data_t;

// What the run knows of an item kind: state 0 not met, 1 met, 2 identified;
// the flag tells an explicit identification.
struct item_knowledge_t {
    uint8_t state = 0;
    uint8_t flag = 0;
    friend bool operator==(const item_knowledge_t&, const item_knowledge_t&) = default;
};
using knowledge_map_t = std::map<int32_t, item_knowledge_t>;

// Its save form: [id, value, ...] in id order, the value the state, negated
// with the flag; a boolean value (an older form) reads as state 2 (true) or
// 1 (false) with the flag.
void write_knowledge(const knowledge_map_t& map, std::vector<uint8_t>& out);
void read_knowledge(const kdl::node_t& root, knowledge_map_t& map);

// The source of a condition put on a player unit.
struct condition_source_t {
    int32_t id = 0;
    uint32_t type = 0;
    friend bool operator==(const condition_source_t&, const condition_source_t&) = default;
};

// The pending valet delivery.
struct delivery_record_t {
    int32_t word1 = INT32_MIN;
    int32_t word2 = INT32_MIN;
    int32_t word3 = -1;
    level_state_t levels;
    int32_t word4 = 0;
    int32_t word5 = 0;
    friend bool operator==(const delivery_record_t&, const delivery_record_t&) = default;
};

// The valet of passive 134 that fell last: its cell, direction, level,
// best level and experience, race and its further value.
struct fallen_valet_t {
    int32_t x = 0, y = 0, dir = 0, level = 0, best_level = 0, exp = 0, race = 0, value = 0;
    friend bool operator==(const fallen_valet_t&, const fallen_valet_t&) = default;
};

using generator32_t = Xorshift::xorshift_t<32>;

struct dungeon_body_t {
    int32_t mutant_counter = 0;
    serial_cache_t<knowledge_map_t> knowledge;
    generator32_t duration_shuffle, direction;
    std::array<generator32_t, 2> chance;
    generator32_t passive137, warp, capture;
    std::array<generator32_t, 2> verdict;
    std::array<generator32_t, 2> chance_b;
    generator32_t appraisal;
    bool switch_on = true;
    generator32_t item, delivery, summon, placement;
    condition_source_t poison_source, hug_source;
    generator32_t sweets, burn;
    int32_t unset_a = INT32_MIN;
    int32_t unset_b = INT32_MIN;
    generator32_t kotodama, critical;
    std::map<int32_t, std::pair<int32_t, int32_t>> valet_places;  // new keys: (-1, -1)
    std::array<generator32_t, 2> condition;
    std::unique_ptr<fallen_valet_t> fallen_valet;  // none: nil
    generator32_t drain, lethal;
    int32_t count_a = 0;
    bool switch_a = false;
    generator32_t help;
    int32_t count_b = 0, count_c = 0;
    bool switch_b = false;
    int32_t count_d = 0;
    generator32_t evasion;
    std::unique_ptr<delivery_record_t> delivery_record;
    generator32_t uniform, counter;
    double max_hp_bonus = 0.0;
    int32_t satiety_modifier = 0;
    // The difficulty's flag word as the floor start copied it; a restored
    // floor takes it back from here.
    uint32_t reveal_flags = 0;
    generator32_t hit_flag;
    int32_t mode_value = 4;
    // Not saved.
    bool made = true;
    // The valets were put in formation on this floor.
    uint8_t repositioned = 0;
    // Grid numbers (x + y * W) of the floor that the reach over marked
    // cells covers, ascending; the rules that mark cells fill it.
    std::set<int32_t> marked_cells;
    uint8_t scratch = 0;
    // The floor whose boss greeted the party last (-1 none), the party's
    // greeting still due, and the unit id of a companion waiting to join (0 none).
    int32_t greeted_floor = -1;
    uint8_t party_greeting = 0;
    int32_t valet_join = 0;
    // The player turn at which the trap spawner next tops the floor up
    // (0: not scheduled).
    int32_t next_trap_turn = 0;

    // The knowledge map, decoded on first use.
    knowledge_map_t& knowledge_map();
};

// The seed words of integer variables 8 to 11.
seed_sequence_t dungeon_seed_source();
[[nodiscard]] std::unique_ptr<dungeon_body_t> dungeon_body_make(seed_sequence_t seeds);
// A body made from the current seed source replaces the given one.
void dungeon_body_reset(dungeon_body_t& body);
void dungeon_body_move(dungeon_body_t& target, dungeon_body_t& source);
void dungeon_body_free(dungeon_body_t& body);
// Fills a body from its saved value (a list of up to 52 elements); a value
// that is no list leaves the body as made, with an empty knowledge map.
void read_dungeon_body(dungeon_body_t& body, const kdl::node_t& value);
// The 52 elements into a list scope (the dungeon record's document is that list).
void write_dungeon_body(kdl::writer_t& list, dungeon_body_t& body);
// Makes the record's body in place from the seed source; its blob goes stale.
void dungeon_record_init(dungeon_data_t& record);

// The elapsed-time clock that advances the chance generators after a load
// (seconds); the process clock unless replaced. Returns the previous clock.
using dungeon_clock_fn = double (*)();
dungeon_clock_fn set_dungeon_clock(dungeon_clock_fn clock);


}  // namespace dunvel::data
