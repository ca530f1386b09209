// The sections of the saved game that the save document writes as blobs,
// with their accessors: each accessor decodes its section on first use
// (serial_cache.h) and returns the holder; a caller that changes the value
// takes the "for change" form or clears blob_valid itself.
//
// The sections whose values belong to other components ("dvalet" the valet
// records, "items", "strage" and "delivery" the item containers) are bound by
// those components at start-up (bind_section); until then the save document
// keeps their bytes from the last load and writes them back unchanged.
//
// Integer and string variables are numbered slots. A slot past the end reads
// as 0 or the empty string; setting a slot past the end grows the vector up
// to it, but never past max_variable_slots: such a slot is refused with an
// error line, so that no script-given number forces a huge allocation.
//
// Main thread only.
#pragma once

#include "data/serial_cache.h"
#include "engine/string.h"
#include "engine/xorshift.h"
#include "klib/kdl_writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace dunvel::data {

// The sections written as blobs, in the order of the save document.
enum class section : uint8_t {
    ivalue, fvalue, svalue, pc, exist, dvalet, avalet, cvalet, vyriki, ryriki, rdrp,
    items, strage, delivery, notimport, build, shortcut, kill, bexp, result,
};
constexpr size_t section_count = static_cast<size_t>(section::result) + 1;

// The section's key in the save document ("ivalue", "pc", ...).
[[nodiscard]] const char* section_key(section s);
// The section that stands for s: its own holder, a bound one, or the keeper of
// loaded bytes for an unbound section.
section_i& section_of(section s);
// Binds the holder of a section owned elsewhere (null: unbind); returns the
// previous binding. A bound holder must outlive its binding.
section_i* bind_section(section s, section_i* holder);

// "pc": the player record.
struct player_record_t {
    int32_t level = 1;
    int32_t best_level = 1;
    int32_t exp = 0;
    friend bool operator==(const player_record_t&, const player_record_t&) = default;
};

// "result": the latest battle result.
struct result_record_t {
    int32_t latest = -1;
    int32_t value = 0;
    uint32_t flags = 0;
    uint8_t flag = 0;
    friend bool operator==(const result_record_t&, const result_record_t&) = default;
};

// "rdrp": one item-drop random stream of a floor's initial items.
struct item_drop_stream_t {
    Xorshift::xorshift_t<64> generator;
    uint8_t flag = 0;
    int32_t counter = 0;
};
using item_drop_streams_t = std::array<item_drop_stream_t, 2>;

// "build": a race's inheritance, seven values: [0] best experience,
// [1] youriki, [2] youriki rank, [3] not saved, [4] to [6] youkon slots 1 to 3.
using build_record_t = std::array<int32_t, 7>;
using build_map_t = std::map<int32_t, build_record_t>;

using shortcuts_t = std::array<int64_t, 10>;
using int_set_t = std::set<int32_t>;
using int_map_t = std::map<int32_t, int32_t>;

enum class int_set_section : uint8_t { avalet, kill, notimport };
enum class int_map_section : uint8_t { cvalet, vyriki, ryriki, bexp };

// Decode on first use; the holder.
serial_cache_t<std::vector<int32_t>>& ivalues();
serial_cache_t<std::vector<double>>& fvalues();
serial_cache_t<std::vector<string_t>>& svalues();
serial_cache_t<player_record_t>& player_record();
serial_cache_t<int_set_t>& kdl_party_get();  // "exist"
serial_cache_t<int_set_t>& int_set_cache_get(int_set_section s);
serial_cache_t<int_map_t>& int_map_cache_get(int_map_section s);
serial_cache_t<item_drop_streams_t>& item_drop_streams();  // "rdrp"
serial_cache_t<build_map_t>& kdl_build_get();
serial_cache_t<shortcuts_t>& kdl_shortcuts_get();
serial_cache_t<result_record_t>& latest_result();

// player_record, flagged stale.
serial_cache_t<player_record_t>& player_record_mut();

// Writes the section's blob as one binary value, re-encoding it first when stale.
void int_map_cache_write(int_map_section s, kdl::writer_t& writer);
void int_set_cache_write(int_set_section s, kdl::writer_t& writer);
void write_result(kdl::writer_t& writer);
// What the loader does with a section's bytes: they become its valid blob,
// the value undecoded.
void map_cache_assign(section s, std::span<const uint8_t> bytes);

// "result" back to its default (latest -1, the rest 0), decoded and stale;
// then the passive caches are invalidated.
void reset_result();

constexpr int32_t max_variable_slots = 65536;

// Integer variable slot, 0 past the end (and for a negative slot).
int32_t ivalue(int32_t slot);
// Sets an integer variable: a zero written into the last slot trims every
// trailing zero; a zero past the end changes nothing; slots 0, 15 and 16
// feed the party's passives, so changing them invalidates the passive caches.
void set_ivalue(int32_t slot, int32_t value);

// String variable slot, or a shared empty string past the end.
const string_t& svalue_at(int32_t slot);
// Sets slot n of a string-variable vector by the rule of set_ivalue, with
// the empty string in place of zero.
void svalues_assign(std::vector<string_t>& variables, int32_t n, const string_t& s);
// The characters of s, kept alive for a while for a caller that needs a plain
// pointer; "" for the empty string.
[[nodiscard]] const char* svalue_text(const string_t& s);

// The record bodies of the simpler sections, as the save document stores them.
// "build": a map document keyed by the race number in decimal, each value the
// list of six saved values; reading skips keys that are not a non-zero number
// and values that are not lists, and keeps the first record of a race.
void build_parse(const kdl::node_t& root, build_map_t& map);
void build_clear(build_map_t& map);
void build_write(kdl::writer_t& map_document, const build_map_t& map);
// "result": latest, value, flags, flag.
void write_result_body(kdl::writer_t& list, const result_record_t& result);
// An integer set, ascending.
void write_int_set(kdl::writer_t& list, const int_set_t& set);
// Empties "notimport".
void clear_notimport();

}  // namespace dunvel::data
