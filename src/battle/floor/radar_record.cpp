/*
 * Turns a radar map into a flat byte record and back. The writer computes the exact size from the
 * list lengths and fills the buffer through one moving cursor; the reader takes the fields in the
 * same order, so a change to the layout must be made on both sides. Each count is checked against
 * the bytes left before a list is sized by it. The reader fills a local state and hands it over
 * only when the whole record has passed.
 */
#include "battle/floor/radar_record.h"

#include "engine/byte_io.h"

#include <cassert>
#include <cstring>
#include <iterator>

namespace dunvel::stratum {

namespace {

using ROGUE::CRogueMap;

// Does not test the reader itself; callers check the count beforehand or ok() at the end.
CRogueMap::Rect read_rect(byte_reader& r) {
    CRogueMap::Rect out;
    out.x = r.i32();
    out.y = r.i32();
    out.w = r.i32();
    out.h = r.i32();
    return out;
}

// Writes low byte first whatever the host's order, and needs no alignment: 0x01020304 becomes 04
// 03 02 01.
void put_le32(uint8_t* out, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A count of records of `size` bytes that must fit in what is left.
bool read_count(byte_reader& r, size_t size, uint32_t& count, const char* what, std::string& why) {
    count = r.u32();
    if (!r.ok()) {
        why = std::string("the record ends before the ") + what + " count";
        return false;
    }
    // The product is 64-bit because 0x10000000 records of 16 bytes would wrap to 0 in 32 bits and
    // pass. This check also bounds the memory the caller's resize then asks for.
    if (static_cast<uint64_t>(count) * size > r.remaining()) {
        why = std::string("the ") + what + " count runs past the end";
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> write_radar_record(const CRogueMap& map) {
    std::vector<uint8_t> out;
    write_radar_record(map, out);
    return out;
}

void write_radar_record(const CRogueMap& map, std::vector<uint8_t>& out) {
    // The size follows from the counts: the record is sized once and filled
    // in place (nine count and size fields, then the lists), every byte
    // written over.
    const size_t size = 36 + map.blocks.size() * CRogueMap::kBlockBytes + map.cells.size() * CRogueMap::kCellBytes +
                        (map.rooms.size() + map.cellRooms.size()) * CRogueMap::kRectBytes;
    // A vector passed in again keeps its storage, and its old contents need no clearing.
    out.resize(size);
    uint8_t* p = out.data();
    // The helpers share the cursor p, so the order of the calls below is the layout of the record.
    const auto u32 = [&p](uint32_t v) {
        put_le32(p, v);
        p += 4;
    };
    const auto i32 = [&u32](int32_t v) { u32(static_cast<uint32_t>(v)); };
    const auto rect = [&i32](const CRogueMap::Rect& r) {
        i32(r.x);
        i32(r.y);
        i32(r.w);
        i32(r.h);
    };
    u32(radar_record_version);
    i32(map.W);
    i32(map.H);
    // The reader refuses a block count other than W x H, and likewise for the cells; the writer
    // does not check this, so the map must already agree with itself.
    u32(static_cast<uint32_t>(map.blocks.size()));
    // What each list's loop writes must match the size made for it.
    static_assert(CRogueMap::kBlockBytes ==
                  4 * (3 + std::size(CRogueMap::Block{}.side) + 2 * std::size(CRogueMap::Block{}.tip)));
    static_assert(CRogueMap::kRectBytes == 16);
    for (const auto& b : map.blocks) {
        i32(b.type);
        i32(b.room);
        i32(b.scratch);
        for (int32_t side : b.side) i32(side);
        for (const auto& t : b.tip) {
            i32(t.x);
            i32(t.y);
        }
    }
    u32(static_cast<uint32_t>(map.rooms.size()));
    for (const auto& r : map.rooms) rect(r);
    i32(map.cellsW);
    i32(map.cellsH);
    u32(static_cast<uint32_t>(map.cells.size()));
    // The cells, the bulk of the record.
    for (const auto& c : map.cells) {
        // Fixed offsets within one cell: walkable is a single byte at 12, which puts the flags at
        // the unaligned offset 13 and the extra bytes at 17.
        put_le32(p, static_cast<uint32_t>(c.block));
        put_le32(p + 4, static_cast<uint32_t>(c.kind));
        put_le32(p + 8, static_cast<uint32_t>(c.room));
        p[12] = c.walkable;
        put_le32(p + 13, c.flags);
        static_assert(sizeof c.extra == CRogueMap::kCellBytes - 17);
        std::memcpy(p + 17, c.extra, sizeof c.extra);
        p += CRogueMap::kCellBytes;
    }
    u32(static_cast<uint32_t>(map.cellRooms.size()));
    for (const auto& r : map.cellRooms) rect(r);
    // Catches, in builds with asserts, a list whose loop writes more or less than the size formula
    // allowed for it.
    assert(p == out.data() + out.size());
}

// On failure `out` keeps what it held and `why` names the reason; on success `why` is not touched.
bool read_radar_record(std::span<const uint8_t> record, radar_state_t& out, std::string& why) {
    byte_reader r(record);
    radar_state_t s;
    r.u32();  // version
    s.W = r.i32();
    s.H = r.i32();
    if (!r.ok()) {
        why = "the record ends in its header";
        return false;
    }
    // Must come before the unsigned product below: -1 x -1 would wrap to 1 there and match a count
    // of one block.
    if (s.W < 0 || s.H < 0) {
        why = "the block grid has a negative size";
        return false;
    }
    uint32_t n;
    if (!read_count(r, CRogueMap::kBlockBytes, n, "block", why)) return false;
    // A 3 x 2 grid needs exactly 6 blocks; an empty grid with no blocks is accepted.
    if (static_cast<uint64_t>(s.W) * static_cast<uint64_t>(s.H) != n) {
        why = "the block count is not the block grid's size";
        return false;
    }
    s.blocks.resize(n);
    for (auto& b : s.blocks) {
        b.type = r.i32();
        b.room = r.i32();
        b.scratch = r.i32();
        for (auto& side : b.side) side = r.i32();
        for (auto& t : b.tip) {
            t.x = r.i32();
            t.y = r.i32();
        }
    }
    uint32_t m;
    if (!read_count(r, CRogueMap::kRectBytes, m, "room", why)) return false;
    s.rooms.resize(m);
    for (auto& room : s.rooms) {
        room = read_rect(r);
        // Rooms are measured in blocks. The sums are 64-bit so that a huge width cannot overflow
        // past the test, and a room of zero width or height is allowed, even at the far edge.
        const bool inside = room.x >= 0 && room.y >= 0 && room.w >= 0 && room.h >= 0 &&
                            static_cast<int64_t>(room.x) + room.w <= s.W && static_cast<int64_t>(room.y) + room.h <= s.H;
        if (!inside) {
            why = "a room lies outside the block grid";
            return false;
        }
    }
    s.cellsW = r.i32();
    s.cellsH = r.i32();
    if (!r.ok()) {
        why = "the record ends before the cell grid";
        return false;
    }
    // Needed before the cell product for the same reason as with the block grid.
    if (s.cellsW < 0 || s.cellsH < 0) {
        why = "the cell grid has a negative size";
        return false;
    }
    uint32_t k;
    if (!read_count(r, CRogueMap::kCellBytes, k, "cell", why)) return false;
    if (static_cast<uint64_t>(s.cellsW) * static_cast<uint64_t>(s.cellsH) != k) {
        why = "the cell count is not the cell grid's size";
        return false;
    }
    s.cells.resize(k);
    // Seventeen bytes are read and eight stepped over, so kCellBytes has to be 25 for the next
    // list to start in the right place.
    for (auto& c : s.cells) {
        c.block = r.i32();
        c.kind = r.i32();
        c.room = r.i32();
        c.walkable = r.u8();
        c.flags = r.u32();
        r.skip(8);
    }
    uint32_t q;
    if (!read_count(r, CRogueMap::kRectBytes, q, "cell room", why)) return false;
    s.cellRooms.resize(q);
    for (auto& room : s.cellRooms) room = read_rect(r);
    if (!r.ok()) {
        why = "the record is cut short";
        return false;
    }
    // Trailing bytes are refused, so the counts fix the record's length exactly.
    if (!r.at_end()) {
        why = "the record is longer than its counts say";
        return false;
    }
    // The only write to `out`, after the last check that can fail.
    out = std::move(s);
    return true;
}

}  // namespace dunvel::stratum
