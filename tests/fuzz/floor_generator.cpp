// The floor generator with any sizes a content table can hold: any bytes as
// one "btRoom" record, the drawn open floor's size range (configuration
// entries 81 to 84), a 16-byte seed and a mode, through the random floor
// driver. A floor is made or refused with the generator's error; a made one
// fits the largest floor and its rooms lie inside its grid.
//
// Input: byte 0 the mode (modulo 3), bytes 1 to 16 the seed words, then up to
// 16 signed 32-bit parameters of the record (missing ones 0), then up to four
// more for entries 81 to 84 (missing ones absent from the configuration).
#include "battle/floor/stratum_floor.h"
#include "battle/floor/stratum_records.h"
#include "data/bt_config.h"
#include "fuzz_folder.h"
#include "klib/fld_writer.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace dunvel;

uint32_t word_at(const uint8_t* data, size_t size, size_t at) {
    uint8_t b[4] = {};
    if (at < size) std::memcpy(b, data + at, std::min<size_t>(4, size - at));
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    if (size < 17) return 0;
    const int mode = data[0] % 3;
    const xor128_engine seed{word_at(data, size, 1), word_at(data, size, 5), word_at(data, size, 9),
                             word_at(data, size, 13)};

    std::vector<uint8_t> record(68, 0);
    const uint32_t id = 1000;
    std::memcpy(record.data(), &id, 4);  // the fuzzer's hosts are little-endian
    for (size_t i = 0; i < 16; ++i) {
        const uint32_t v = word_at(data, size, 17 + 4 * i);
        std::memcpy(record.data() + 4 + 4 * i, &v, 4);
    }
    const std::vector<uint8_t> table = kdl::make_fld1(record, 68);
    folder.write_data("btRoom", table.data(), table.size());

    auto doc = kdl::writer_t::new_list_document();
    for (uint32_t n = 0; n < 81; ++n) doc.put_nil();
    for (size_t at = 17 + 64; at + 4 <= size && at < 17 + 64 + 16; at += 4)
        doc.put_f64(static_cast<int32_t>(word_at(data, size, at)));
    std::vector<uint8_t> config;
    doc.finish(config);
    folder.write_data("btConfig", config.data(), config.size());
    stratum::reload_floor_tables();
    btConfig::unload();

    stratum::floor_holder_t holder;
    try {
        if (!stratum::generate_floor(holder, seed, nullptr, nullptr, mode, id, nullptr)) __builtin_trap();
    } catch (const std::domain_error&) {
        if (holder.map) __builtin_trap();
        return 0;
    }
    const stratum::implement_t& map = *holder.map;
    const uint32_t side = static_cast<uint32_t>(ROGUE::CRogueMap::kMaxCellsSide);
    if (map.width() > side || map.height() > side) __builtin_trap();
    for (uint32_t r = 0; r < map.room_count(); ++r) {
        const auto rect = map.room_rect(r);
        if (rect.x0 < 0 || rect.y0 < 0 || rect.x0 > rect.x1 || rect.y0 > rect.y1 ||
            rect.x1 > static_cast<int>(map.width()) || rect.y1 > static_cast<int>(map.height()))
            __builtin_trap();
    }
    return 0;
}
