// Item containers from arbitrary bytes, as a damaged or hostile save hands
// them over, and then used: the input is two bytes giving the length of a
// container document ([limit, records...]), that document, and a program of
// operations on it and on a second container (adds, erases, moves, equips,
// merges, sorts). Nothing may overflow or read outside a container, and what
// the containers hold at the end saves to a form that loads and saves again
// to the same bytes.
#include "data/item_list.h"
#include "data/unit_table.h"
#include "fuzz_folder.h"
#include "klib/fld_writer.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

// Item kinds of every type the containers tell apart, and two units to own
// equipment (one of them able to use weapon class 1).
constexpr const char* kUnitTable =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 :pad[2]\n"
    "30        0          1  0 0x01 0    0 0 0 0 0 0 0 0 0 0 0    0 0 0 0 0\n"
    "31        0          1  0 0x02 0    0 0 0 0 0 0 0 0 0 0 0    0 0 0 0 0\n"
    "0x2000002 0x21000061 10 0 100  3    1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
    "0x2000003 0x21000062 6  0 100  1    1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
    "0x2000004 0x21000063 11 0 100  99   5 7 2 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
    "0x2000005 0x21000064 10 0 100  5    1 0 0 0 0 0 0 0 0 0 0x00 0 0 0 0 0\n"
    "0x2000006 0x21000065 11 0 100  -4   1 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
    "0x2000010 0x21000020 7  0 100  0x01 0 0 0 0 0 0 0 0 0 0 0x09 0 0 0 0 0\n"
    "0x2000011 0x21000020 7  0 100  0x01 0 0 0 0 0 0 0 0 0 0 0x04 0 0 0 0 0\n"
    "0x2000020 0x21000030 8  0 100  0    0 0 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n"
    "0x2000030 0x21000040 9  0 100  0    0 0 0 0 0 0 0 0 0 0 0x05 0 0 0 0 0\n";

constexpr int32_t kOwners[] = {0, 30, 31, -1};

struct program_t {
    const uint8_t* at;
    const uint8_t* end;
    bool done() const { return at >= end; }
    uint8_t next() { return at < end ? *at++ : 0; }
};

std::vector<uint8_t> saved(const item_list_t& list) {
    std::vector<uint8_t> out;
    write_item_list(list, out);
    return out;
}

item_list_t loaded(const std::vector<uint8_t>& bytes) {
    item_list_t list;
    read_item_list(kdl::deserialize(bytes.data(), bytes.data() + bytes.size()), list);
    return list;
}

item_t* pick(item_list_t& list, uint8_t n) {
    return list.records.empty() ? nullptr : &list.records[n % list.records.size()];
}

// Moving one unit at a time is what moving is: a stack of 2^31 units moves
// in 2^31 steps. Repeated moves are tried only where that stays short.
bool small_counts(const item_list_t& list) {
    return std::all_of(list.records.begin(), list.records.end(),
                       [](const item_t& r) { return r.count_or_owner >= -1000 && r.count_or_owner <= 1000; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    static const bool table_written = [] {
        std::vector<uint8_t> file;
        std::string error;
        if (!kdl::fld_text_to_file(kUnitTable, file, error)) __builtin_trap();
        folder.write_data("btUnit", file.data(), file.size());
        info::unit_table().request_reload();
        return true;
    }();
    (void)table_written;
    if (size < 2) return 0;

    const size_t length = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const std::vector<uint8_t> document(data + 2, data + 2 + length);
    item_list_t lists[2];
    lists[0] = loaded(document);
    program_t program{data + 2 + length, data + size};
    lists[1].limit = static_cast<int8_t>(program.next());

    equip_context_t lift{[] { return true; }};
    for (int steps = 0; !program.done() && steps < 64; ++steps) {
        const uint8_t op = program.next();
        item_list_t& here = lists[op & 1];
        item_list_t& there = lists[(op & 1) ^ 1];
        const uint8_t n = program.next();
        switch ((op >> 1) % 12) {
        case 0:  // add a copy of a record, asking first or not
            if (item_t* r = pick(there, n)) {
                const item_t copy = *r;
                if ((n & 0x80) || here.can_add(copy) == item_result::ok) (void)here.add(copy);
            }
            break;
        case 1:
            if (item_t* r = pick(here, n)) {
                if (here.can_erase(r) == item_result::ok || (n & 0x80)) (void)here.erase(r, n & 0x40);
            }
            break;
        case 2:
            if (item_t* r = pick(there, n)) {
                const bool repeat = (n & 0x80) && small_counts(there) && small_counts(here);
                if (here.can_move(there, r) == item_result::ok) (void)here.move_one(there, r, repeat);
            }
            break;
        case 3:
            if (small_counts(there) && small_counts(here)) (void)here.move_all(there);
            break;
        case 4: here.consolidate(); break;
        case 5: here.sort(); break;
        case 6:
            if (item_t* r = pick(here, n)) {
                const int32_t owner = kOwners[(n >> 5) & 3];
                if (here.can_equip(*r, owner) == item_result::ok || (n & 0x10))
                    (void)here.equip(*r, owner, n & 0x08, (n & 0x04) ? &lift : nullptr);
            }
            break;
        case 7:
            if (item_t* r = pick(here, n)) {
                if (here.can_unequip(r) == item_result::ok) r->unequip();
            }
            (void)here.equipped_of(kOwners[n & 3], (n >> 2) % 4 - 1);
            break;
        case 8:
            if (item_t* r = pick(here, n)) {
                const item_t* s = here.find_smallest_stack(r->id, r->level_int(), kOwners[n & 3]);
                if (s && !here.contains(s)) __builtin_trap();
            }
            break;
        case 9:
            if (item_t* r = pick(there, n)) here.append_copy(*r);
            break;
        case 10:
            if (item_t* r = pick(here, n)) {
                (void)r->use_value();
                (void)r->append_count_ex();
                (void)r->can_use_with(kOwners[n & 3]);
                (void)r->same_kind(*pick(here, static_cast<uint8_t>(n >> 1)));
                (void)r->less(*pick(here, static_cast<uint8_t>(n >> 2)));
            }
            break;
        default: here.copy(loaded(saved(here))); break;
        }
    }

    for (const item_list_t& list : lists) {
        const std::vector<uint8_t> once = saved(list);
        if (saved(loaded(once)) != once) __builtin_trap();
    }
    return 0;
}
