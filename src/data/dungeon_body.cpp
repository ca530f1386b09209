/*
 * Makes, loads, saves and frees the state of one dungeon run. A new body gives each of its
 * generators a numbered draw from one seed sequence. Loading lays a positional list over a body
 * that already exists, so a short list leaves the later fields as they were. Saving puts the same
 * positions out in order, which means the reader and the writer have to change together. Item
 * knowledge travels as an undecoded blob until knowledge_map is called, and two flags tell whether
 * the blob and the map can be used.
 */
#include "data/dungeon_body.h"

#include "data/run_records.h"
#include "data/sections.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"

#include <cmath>
#include <cstdlib>
#include <span>

namespace dunvel::data {

namespace {

using kdl::node_t;
using kdl::writer_t;

// The span borrows the node's own list, so the node has to outlive it. A node that is no list
// gives an empty span, which lets callers loop without a check of their own.
std::span<const node_t> elements(const node_t& node) {
    const node_t::list_t* list = node.list();
    return list ? std::span<const node_t>(*list) : std::span<const node_t>();
}

// The tag is read through position(), so a node without one has to be ruled out before the
// dereference.
bool is_nil(const node_t& node) {
    return node.is_scalar() && node.position() && kdl::tag_type(*node.position()) == kdl::kNil;
}

dunvel::hook_slot<dungeon_clock_fn> g_clock{"data/dungeon_body.dungeon_clock", &GetElapsedSeconds};

// An element that cannot be read as the wanted type leaves the field or generator as it was, here
// and in the three readers below. One bad element therefore costs one field and not the whole
// load.
void read_int(const node_t& e, int32_t& field) { field = e.int_or(field); }
void read_uint(const node_t& e, uint32_t& field) {
    const auto [x, ok] = e.as_uint();
    if (ok) field = x;
}
void read_bool(const node_t& e, bool& field) {
    const auto [x, ok] = e.as_bool();
    if (ok) field = x;
}
void read_state(const node_t& e, generator32_t& g) {
    const auto [x, ok] = e.as_uint();
    if (ok) g.set_state(x);
}

// The order of the pointers is the order in which write_dungeon_body puts the values. A list
// shorter than eight leaves the remaining fields as new_delivery set them, and elements past the
// eighth are ignored.
void read_delivery(const node_t& saved, delivery_record_t& d) {
    const auto values = elements(saved);
    int32_t* fields[8] = {&d.word1, &d.word2, &d.word3, &d.levels.level, &d.levels.best_level, &d.levels.exp,
                          &d.word4, &d.word5};
    for (size_t i = 0; i < 8 && i < values.size(); ++i) read_int(values[i], *fields[i]);
    // Has to follow the loop, since it passes on the level that was just read.
    d.levels.set_level(d.levels.level, info::level_cap(2), 0);
}

std::unique_ptr<delivery_record_t> new_delivery() {
    auto d = std::make_unique<delivery_record_t>();
    d->levels.set_level(d->levels.level, info::level_cap(2), 0);
    return d;
}

// The node is static so that the returned reference stays valid after the call.
const node_t& nothing() {
    static const node_t none;
    return none;
}

// release() hands ownership to the caller, who gives the body back through ops_destroy.
dungeon_body_t* ops_make() { return dungeon_body_make(dungeon_seed_source()).release(); }
void ops_destroy(dungeon_body_t* body) noexcept { delete body; }
void ops_read(dungeon_body_t& body, const node_t& root) { read_dungeon_body(body, root); }
// The document itself is the list that write_dungeon_body fills, so finish may only run once all
// elements are in.
void ops_write(dungeon_body_t& body, std::vector<uint8_t>& out) {
    auto doc = writer_t::new_list_document();
    write_dungeon_body(doc, body);
    doc.finish(out);
}

constexpr dungeon_body_ops_t body_ops{&ops_make, &ops_destroy, &ops_read, &ops_write};

}  // namespace

// A map with 10 at state 1 and 12 at state 2 with the flag becomes [10, 1, 12, -2].
void write_knowledge(const knowledge_map_t& map, std::vector<uint8_t>& out) {
    auto doc = writer_t::new_list_document();
    for (const auto& [id, k] : map) {
        doc.put_int(id);
        doc.put_int(k.flag ? -static_cast<int32_t>(k.state) : static_cast<int32_t>(k.state));
    }
    doc.finish(out);
}

// Adds to the map without emptying it, which is why knowledge_map clears it first. A repeated id
// takes the later value, and a last id without a value is dropped.
void read_knowledge(const kdl::node_t& root, knowledge_map_t& map) {
    const auto items = elements(root);
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const auto [id, ok] = items[i].as_int();
        // The loop steps by whole pairs, so skipping a bad id also skips its value and the pairs
        // after it stay aligned.
        if (!ok || id == 0) continue;
        const node_t& value = items[i + 1];
        const uint8_t type = value.position() ? kdl::tag_type(*value.position()) : uint8_t{kdl::kNone};
        if (type == kdl::kTrue || type == kdl::kFalse) {
            map[id] = {static_cast<uint8_t>(type == kdl::kTrue ? 2 : 1), 1};
            continue;
        }
        // The tag is checked before as_int, so a value of any other type is skipped whatever
        // as_int could make of it.
        if (type != kdl::kInt && type != kdl::kUInt) continue;
        const auto [x, readable] = value.as_int();
        if (!readable) continue;
        // Widened to 64 bits first, because the magnitude of INT32_MIN does not fit in 32. The
        // state keeps the low byte only: -2 gives state 2 with the flag, 258 gives state 2 without
        // it.
        const int64_t magnitude = std::llabs(static_cast<int64_t>(x));
        map[id] = {static_cast<uint8_t>(magnitude & 0xFF), static_cast<uint8_t>(x < 0 ? 1 : 0)};
    }
}

// Decodes the blob at most once; without a valid blob the map starts empty. The returned reference
// can be changed, but blob_valid is not touched here, and write_dungeon_body rebuilds the blob
// only while that flag is 0. A caller that changes the map has to clear the flag for the change to
// be saved.
knowledge_map_t& dungeon_body_t::knowledge_map() {
    if (!knowledge.decoded) {
        knowledge.value.clear();
        if (knowledge.blob_valid) {
            const node_t root = kdl::deserialize(knowledge.blob.data(), knowledge.blob.data() + knowledge.blob.size());
            read_knowledge(root, knowledge.value);
        }
        knowledge.decoded = 1;
    }
    return knowledge.value;
}

seed_sequence_t dungeon_seed_source() {
    return {static_cast<uint32_t>(ivalue(8)), static_cast<uint32_t>(ivalue(9)), static_cast<uint32_t>(ivalue(10)),
            static_cast<uint32_t>(ivalue(11))};
}

// The seeds come by value, so the draws do not advance the caller's copy. Equal seeds give equal
// generator states, and moving a draw to another generator changes what a given seed produces.
std::unique_ptr<dungeon_body_t> dungeon_body_make(seed_sequence_t seeds) {
    auto body = std::make_unique<dungeon_body_t>();
    std::array<uint32_t, 30> d{};  // d[n]: the n-th draw
    // Starts at 1 to match the draw numbers in the header's table; d[0] stays unused.
    for (size_t n = 1; n < d.size(); ++n) d[n] = seed_sequence_next(seeds);
    dungeon_body_t& b = *body;
    // The empty map counts as decoded, so knowledge_map returns it without looking for a blob.
    b.knowledge.decoded = 1;
    b.duration_shuffle.set_state(d[1]);
    b.direction.set_state(d[2]);
    b.chance[0].set_state(d[4]);
    b.chance[1].set_state(d[5]);
    b.passive137.set_state(d[6]);
    // The draws are not handed out in field order: warp takes the third, ahead of the chance pair,
    // and critical further down takes the fourteenth, ahead of delivery.
    b.warp.set_state(d[3]);
    b.capture.set_state(d[7]);
    b.verdict[0].set_state(d[8]);
    b.chance_b[0].set_state(d[9]);
    b.chance_b[1].set_state(d[10]);
    b.verdict[1].set_state(d[11]);
    b.appraisal.set_state(d[12]);
    b.item.set_state(d[13]);
    b.delivery.set_state(d[15]);
    b.summon.set_state(d[16]);
    b.placement.set_state(d[17]);
    b.sweets.set_state(d[18]);
    b.burn.set_state(d[19]);
    b.kotodama.set_state(d[20]);
    b.critical.set_state(d[14]);
    b.condition[0].set_state(d[21]);
    b.condition[1].set_state(d[22]);
    b.drain.set_state(d[23]);
    b.lethal.set_state(d[24]);
    b.help.set_state(d[25]);
    b.evasion.set_state(d[26]);
    b.uniform.set_state(d[27]);
    b.counter.set_state(d[28]);
    b.hit_flag.set_state(d[29]);
    return body;
}

// The new content is moved into the existing object, so pointers and references to the body itself
// stay valid.
void dungeon_body_reset(dungeon_body_t& body) {
    std::unique_ptr<dungeon_body_t> fresh = dungeon_body_make(dungeon_seed_source());
    dungeon_body_move(body, *fresh);
}

// Moves every field, including those that are not saved. The check for the same object is needed
// because moving a container onto itself leaves its content unspecified.
void dungeon_body_move(dungeon_body_t& target, dungeon_body_t& source) {
    if (&target == &source) return;
    target = std::move(source);
}

// Releases what the body owns on the heap but not the body, which remains its owner's to delete.
void dungeon_body_free(dungeon_body_t& body) {
    body.delivery_record.reset();
    body.fallen_valet.reset();
    body.valet_places.clear();
    body.knowledge.blob.clear();
    // clear() alone would keep the capacity; this asks for the memory back as well.
    body.knowledge.blob.shrink_to_fit();
    body.knowledge.value.clear();
}

// The knowledge is set to an empty, decoded map before the list check, so a value that is no list
// still leaves it in a defined state.
void read_dungeon_body(dungeon_body_t& b, const kdl::node_t& value) {
    b.knowledge.value.clear();
    b.knowledge.decoded = 1;
    b.knowledge.blob_valid = 0;
    const node_t::list_t* list = value.list();
    if (!list) return;
    const auto items = std::span<const node_t>(*list);
    // Element n (1-based), or nothing past the end.
    auto at = [&](size_t n) -> const node_t& { return n <= items.size() ? items[n - 1] : nothing(); };
    const size_t count = items.size();

    if (count >= 1) read_int(at(1), b.mutant_counter);
    if (count >= 2) {
        const auto bytes = at(2).as_binary().first;
        // The bytes are copied and only marked as undecoded. A run that never asks for the map
        // writes them back unchanged.
        b.knowledge.blob.assign(bytes.begin(), bytes.end());
        b.knowledge.blob_valid = 1;
        b.knowledge.decoded = 0;
    }
    // Position n goes to entry n - 3, so position 3 fills duration_shuffle and position 14 fills
    // appraisal. The order has to match the writer's list.
    generator32_t* states[] = {&b.duration_shuffle, &b.direction, &b.chance[0], &b.chance[1], &b.passive137,
                               &b.warp,  &b.capture, &b.verdict[0], &b.chance_b[0], &b.chance_b[1],
                               &b.verdict[1], &b.appraisal};
    for (size_t n = 3; n <= 14 && n <= count; ++n) read_state(at(n), *states[n - 3]);
    if (count >= 15) read_bool(at(15), b.switch_on);
    generator32_t* states2[] = {&b.item, &b.delivery, &b.summon, &b.placement};
    for (size_t n = 16; n <= 19 && n <= count; ++n) read_state(at(n), *states2[n - 16]);
    if (count >= 20) read_int(at(20), b.poison_source.id);
    if (count >= 21) read_uint(at(21), b.poison_source.type);
    if (count >= 22) read_int(at(22), b.hug_source.id);
    if (count >= 23) read_uint(at(23), b.hug_source.type);
    if (count >= 24) read_state(at(24), b.sweets);
    if (count >= 25) read_state(at(25), b.burn);
    if (count >= 26) read_int(at(26), b.unset_a);
    if (count >= 27) read_int(at(27), b.unset_b);
    if (count >= 28) read_state(at(28), b.kotodama);
    if (count >= 29) read_state(at(29), b.critical);
    if (count >= 30) {
        const auto triples = elements(at(30));
        // Flat triples of key and two values. An incomplete last triple is still taken: [7, 4]
        // gives key 7 the pair (4, -1).
        for (size_t i = 0; i < triples.size(); i += 3) {
            auto& values = b.valet_places.try_emplace(triples[i].int_or(0), -1, -1).first->second;
            if (i + 1 < triples.size()) read_int(triples[i + 1], values.first);
            if (i + 2 < triples.size()) read_int(triples[i + 2], values.second);
        }
        // A key that could not be read was entered as 0, so removing 0 drops all such triples at
        // once.
        b.valet_places.erase(0);
    }
    if (count >= 31) read_state(at(31), b.condition[0]);
    if (count >= 33) read_state(at(33), b.condition[1]);
    if (count >= 34) read_state(at(34), b.drain);
    if (count >= 35) read_state(at(35), b.lethal);
    if (count >= 36) read_int(at(36), b.count_a);
    if (count >= 37) read_bool(at(37), b.switch_a);
    if (count >= 38) read_state(at(38), b.help);
    if (count >= 39) read_int(at(39), b.count_b);
    if (count >= 40) read_int(at(40), b.count_c);
    if (count >= 41) read_bool(at(41), b.switch_b);
    if (count >= 42) read_int(at(42), b.count_d);
    if (count >= 43) read_state(at(43), b.evasion);
    if (count >= 44) {
        if (is_nil(at(44))) {
            b.delivery_record.reset();
        } else {
            // Starts from a fresh record, so values missing from the saved list get defaults and
            // not those of an earlier delivery.
            b.delivery_record = new_delivery();
            read_delivery(at(44), *b.delivery_record);
        }
    }
    if (count >= 46) read_state(at(46), b.uniform);
    if (count >= 47) read_state(at(47), b.counter);
    if (count >= 48) {
        const auto [x, ok] = at(48).as_double();
        if (ok) b.max_hp_bonus = x;
    }
    if (count >= 49) read_int(at(49), b.satiety_modifier);
    if (count >= 50) read_uint(at(50), b.reveal_flags);
    if (count >= 51) read_state(at(51), b.hit_flag);
    if (count >= 52) read_int(at(52), b.mode_value);

    const double seconds = g_clock.call_or(0.0);
    // Whole tenths of a second decide how far the two generators advance. At 12.34 seconds t is
    // 123, so chance[0] skips 123 % 7 = 4 draws and chance[1] skips 123 % 13 = 6.
    const double tenths = std::trunc(seconds * 10.0);
    // Converting a double outside the range of uint64_t is undefined, so the upper bound stays
    // just below 2^64. Negative values and NaN fail the comparisons and give 0, which skips no
    // draws.
    const uint64_t t = tenths > 0.0 && tenths < 1.8e19 ? static_cast<uint64_t>(tenths) : 0;
    b.chance[0].discard(t % 7);
    b.chance[1].discard(t % 13);
}

// Each put adds one element and the reader goes by position alone, so an element may not be left
// out even when it has nothing to say. The body is not const because its knowledge blob may be
// rebuilt here.
void write_dungeon_body(kdl::writer_t& list, dungeon_body_t& b) {
    auto state = [&](const generator32_t& g) { list.put_uint(g.state()); };
    list.put_uint(static_cast<uint32_t>(b.mutant_counter));
    if (!b.knowledge.blob_valid) {
        std::vector<uint8_t> fresh;
        write_knowledge(b.knowledge_map(), fresh);
        // The new bytes are built aside and swapped in once complete, then kept, so the next save
        // can reuse them.
        b.knowledge.blob.swap(fresh);
        b.knowledge.blob_valid = 1;
    }
    list.put_binary(b.knowledge.blob.data(), b.knowledge.blob.data() + b.knowledge.blob.size());
    for (const generator32_t* g : {&b.duration_shuffle, &b.direction, &b.chance[0], &b.chance[1], &b.passive137,
                                   &b.warp, &b.capture, &b.verdict[0], &b.chance_b[0], &b.chance_b[1],
                                   &b.verdict[1], &b.appraisal})
        state(*g);
    list.put_bool(b.switch_on);
    for (const generator32_t* g : {&b.item, &b.delivery, &b.summon, &b.placement}) state(*g);
    list.put_int(b.poison_source.id);
    list.put_uint(b.poison_source.type);
    list.put_int(b.hug_source.id);
    list.put_uint(b.hug_source.type);
    state(b.sweets);
    state(b.burn);
    list.put_int(b.unset_a);
    list.put_int(b.unset_b);
    state(b.kotodama);
    state(b.critical);
    if (b.valet_places.empty()) {
        list.put_nil();
    } else {
        // The inner writer ends with this block, before the next element goes to the outer list.
        auto triples = writer_t::open_list(list);
        for (const auto& [key, values] : b.valet_places) {
            triples.put_int(key);
            triples.put_int(values.first);
            triples.put_int(values.second);
        }
    }
    state(b.condition[0]);
    // Keeps position 32 occupied; without it every later value would be read into the wrong field.
    list.put_nil();
    state(b.condition[1]);
    state(b.drain);
    state(b.lethal);
    list.put_int(b.count_a);
    list.put_bool(b.switch_a);
    state(b.help);
    list.put_int(b.count_b);
    list.put_int(b.count_c);
    list.put_bool(b.switch_b);
    list.put_int(b.count_d);
    state(b.evasion);
    if (!b.delivery_record) {
        list.put_nil();
    } else {
        const delivery_record_t& d = *b.delivery_record;
        auto sub = writer_t::open_list(list);
        for (int32_t x : {d.word1, d.word2, d.word3, d.levels.level, d.levels.best_level, d.levels.exp, d.word4, d.word5})
            sub.put_int(x);
    }
    list.put_uint(0xBEEFBEEFu);
    state(b.uniform);
    state(b.counter);
    list.put_f64(b.max_hp_bonus);
    list.put_int(b.satiety_modifier);
    list.put_uint(b.reveal_flags);
    state(b.hit_flag);
    list.put_int(b.mode_value);
}

void dungeon_record_init(dungeon_data_t& record) {
    record.value = dungeon_body_ptr(dungeon_body_make(dungeon_seed_source()).release());
    // The body just made is the current form, so it is marked decoded and the old blob invalid.
    record.decoded = 1;
    record.blob_valid = 0;
}

dungeon_clock_fn set_dungeon_clock(dungeon_clock_fn clock) { return g_clock.set(clock); }

const dungeon_body_ops_t& dungeon_body_ops() { return body_ops; }

}  // namespace dunvel::data
