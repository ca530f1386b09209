/*
 * Looks up the records that describe dungeon floors and the parameters of the map generator, and
 * splits floor names. Field names go to upper case both when the table loads and when a search key
 * is built, so that the two can match. A failed field lookup falls back to the default record, or
 * to zeros without one, while a failed generator lookup gives a null view.
 */
#include "battle/floor/stratum_records.h"

#include "engine/byte_io.h"
#include "platform/win32/win32_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace dunvel::stratum {

namespace {

// The code page is fixed, so the result does not depend on the system's language setting.
bool lead_byte(uint8_t c) { return IsDBCSLeadByteEx(932, c) != FALSE; }

// Upper case of 8-bit text in code page 932: the second byte of a double-byte
// character is never touched. Stops at a zero byte.
void upper_cp932(uint8_t* text, size_t length) {
    for (size_t i = 0; i < length && text[i] != 0; ++i) {
        // A trail byte can have the value of a letter from a to z, and changing it would make a
        // different character, so both bytes are stepped over.
        if (lead_byte(text[i])) {
            ++i;
            continue;
        }
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<uint8_t>(text[i] - 'a' + 'A');
    }
}

constexpr size_t kKeyLimit = 256;  // names of 256 bytes or more are never found

// The parameters standing in for a missing "btRoom" record (id 0).
const uint8_t* default_roominf_bytes() {
    // Static, so the views that default_roominf() hands out stay valid after the call.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        byte_writer w(out);
        // The first value is the id, so param(0) reads the 5 after it; 17 values of 4 bytes fill
        // the 68 bytes of a record.
        const int32_t values[17] = {0, 5, 5, 1, 1, 2, 2, 9, 9, 10, 10, 13, 13, 6, 6, 21, 15};
        for (int32_t v : values) w.i32(v);
        return out;
    }();
    return bytes.data();
}

}  // namespace

fieldinf_t fieldinf_t::parse(std::span<const uint8_t> bytes) {
    fieldinf_t f;
    byte_reader r(bytes);
    f.id = r.u32();
    auto name = r.bytes(16);
    if (!name.empty()) std::memcpy(f.name, name.data(), 16);
    f.value = r.f64();
    f.style1_chance = r.f32();
    f.style2_chance = r.f32();
    f.darkness_scale = r.f32();
    f.flags_a = r.u8();
    f.byte41 = r.u8();
    f.flags_b = r.u8();
    f.byte43 = r.u8();
    // One check covers all the reads above: a record that is too short gives all zeros, not a
    // half-filled result.
    return r.ok() ? f : fieldinf_t{};
}

std::string_view fieldinf_t::name_view() const {
    // Without a zero byte, find returns name + 16, so a name that fills the field is taken whole
    // and nothing after it is read.
    return std::string_view(name, static_cast<size_t>(std::find(name, name + 16, '\0') - name));
}

void fieldinf_t::presort_t::operator()(const fld_detail::image_t<record_t>& records) const noexcept {
    for (size_t i = 0; i < records.size(); ++i) {
        auto rec = records[i];
        if (records.record(i).id() == special_id) {
            rec[4] = ':';
            // Ends the name after the colon, whatever bytes of the old name follow.
            rec[5] = 0;
        } else {
            upper_cp932(rec.data() + 4, 16);
        }
    }
}

int32_t roominf_t::param(size_t i) const {
    if (i >= 16) return 0;
    // Skips the 4-byte id: parameter 15 starts at 4 + 60 = 64 and ends with the record.
    byte_reader r(bytes().subspan(4 + 4 * i, 4));
    return r.i32();
}

fieldinf_t::record_t fieldinf_table_t::default_record() {
    // Only a record that was found is remembered; after a miss the next call searches again.
    if (!remembered_) remembered_ = find(std::string_view());
    return remembered_;
}

void fieldinf_table_t::unload() {
    // The remembered record lies in the image about to be freed.
    remembered_ = fieldinf_t::record_t();
    fieldinf_table_base::unload();
}

fieldinf_table_t& fieldinf_table() {
    static fieldinf_table_t table("btField");
    return table;
}

roominf_table_t& roominf_table() {
    static roominf_table_t table("btRoom");
    return table;
}

void reload_floor_tables() {
    fieldinf_table().request_reload();
    roominf_table().request_reload();
}

fieldinf_t fieldinf_default() {
    const fieldinf_t::record_t rec = fieldinf_table().default_record();
    return rec ? rec.copy() : fieldinf_t{};
}

fieldinf_t fieldinf_by_name(const char* name) {
    if (name == nullptr || name[0] == 0) return fieldinf_default();
    const size_t length = std::strlen(name);
    if (length >= kKeyLimit) return fieldinf_default();
    uint8_t key[kKeyLimit] = {};
    std::memcpy(key, name, length);
    // The same folding as in presort_t; a key left in lower case would not match the upper-case
    // names in the table.
    upper_cp932(key, length);
    const fieldinf_t::record_t rec =
        fieldinf_table().find(std::string_view(reinterpret_cast<const char*>(key), length));
    if (!rec) return fieldinf_default();
    fieldinf_t out = rec.copy();
    if (std::isnan(out.value)) out.value = fieldinf_default().value;
    return out;
}

roominf_t find_roominf(uint32_t id, xor128_engine& engine) {
    const auto all = roominf_table().records();
    const roominf_t::fld_less less;
    // Relies on the records being sorted by id: the group below 1000 lies before first, the exact
    // ids from first on.
    const auto first = std::lower_bound(all.begin(), all.end(), 1000u, less);
    if (id >= 1000) {
        const auto at = std::lower_bound(first, all.end(), id, less);
        if (at == all.end() || (*at).id() != id) return roominf_t();
        return *at;
    }
    if (first == all.begin()) return roominf_t();
    const auto low = std::lower_bound(all.begin(), first, id, less);
    // With ids 1, 3, 3, 7 and 1000, asking for 3 finds a run of two and draws one of them. Asking
    // for 4 gives 7, the next larger, and 9 gives 7 too, the last below 1000. The engine advances
    // only for a run, so the table's contents affect later draws.
    if (low != first && (*low).id() == id) {
        const auto high = std::upper_bound(low, first, id, less);
        const auto run = static_cast<uint32_t>(high - low);
        if (run == 1) return *low;
        return low[static_cast<std::ptrdiff_t>(engine.below(run))];
    }
    if (low != first) return *low;
    return first[-1];
}

roominf_t default_roominf() { return roominf_t(default_roominf_bytes()); }

std::pair<std::string, std::string> split_stratum_name(std::string_view name) {
    // Separators outside double-byte characters: a trail byte may be 0x5C.
    size_t last = std::string_view::npos;
    bool before_last_is_backslash = false;
    bool prev_backslash = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        // A lead byte at the very end has no partner and is handled as an ordinary character.
        if (lead_byte(c) && i + 1 < name.size()) {
            ++i;
            prev_backslash = false;
            continue;
        }
        if (c == '\\' || c == '/') {
            last = i;
            before_last_is_backslash = prev_backslash;
        }
        prev_backslash = c == '\\';
    }
    if (last == std::string_view::npos) return {std::string(name), std::string(name)};
    std::string folder(name.substr(0, std::min<size_t>(last, 260)));
    if (before_last_is_backslash && folder.size() == last) folder.pop_back();
    return {folder, std::string(name.substr(last + 1))};
}

string_t stratum_key(const char* name) {
    const auto [folder, file] = split_stratum_name(name ? std::string_view(name) : std::string_view());
    // Joined with a backslash whichever separator the name had: a/b becomes a\b, and a plain abc
    // becomes abc\abc.
    return string_t(folder + "\\" + file);
}

}  // namespace dunvel::stratum
