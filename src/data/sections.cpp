/*
 * Keeps the saved game's sections in one store and converts the typed ones between their values
 * and encoded blobs, with a codec for each format. The typed accessors go through store(), which
 * makes the store on first use, and return the section's own holder. Loading and generic access go
 * through section_of instead, which follows the current binding and so can reach a holder owned by
 * another component. Variable setters check the slot before they take a holder for change, so a
 * refused or unchanged write does not flag the section stale.
 */
#include "data/sections.h"

#include "data/game_data.h"
#include "data/kdl_record.h"
#include "engine/log.h"
#include "engine/lua_glue.h"
#include "engine/xorshift.h"
#include "klib/kdl_node.h"

#include <climits>
#include <cstdlib>

namespace dunvel::data {

namespace {

using kdl::node_t;
using kdl::writer_t;

// The elements of a list root; none for any other root.
std::span<const node_t> elements(const node_t& root) {
    const node_t::list_t* list = root.list();
    // An empty span lets the decoders treat a root of the wrong kind like an empty list.
    return list ? std::span<const node_t>(*list) : std::span<const node_t>();
}

struct ivalue_codec {
    static void clear(std::vector<int32_t>& v) { v.clear(); }
    // Appends to v, so the vector must be empty beforehand.
    static void decode(std::vector<int32_t>& v, const node_t& root) {
        const auto items = elements(root);
        v.reserve(items.size());
        // An element that is not an integer becomes 0 and is not skipped, because each position is
        // a slot number and later slots would shift.
        for (const node_t& e : items) v.push_back(e.int_or(0));
    }
    static void encode(const std::vector<int32_t>& v, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        // Zero is written as nil and comes back through int_or(0): 5, 0, 7 is stored as 5, nil, 7.
        for (int32_t x : v) x == 0 ? doc.put_nil() : doc.put_int(x);
        doc.finish(out);
    }
};

struct fvalue_codec {
    static void clear(std::vector<double>& v) { v.clear(); }
    static void decode(std::vector<double>& v, const node_t& root) {
        const auto items = elements(root);
        v.reserve(items.size());
        for (const node_t& e : items) v.push_back(e.double_or(0.0));
    }
    static void encode(const std::vector<double>& v, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        // Negative zero also equals 0.0, so it is stored as nil and returns as plain zero.
        for (double x : v) x == 0.0 ? doc.put_nil() : kdl::put_double(doc, x);
        doc.finish(out);
    }
};

struct svalue_codec {
    static void clear(std::vector<string_t>& v) { v.clear(); }
    static void decode(std::vector<string_t>& v, const node_t& root) {
        const auto items = elements(root);
        v.reserve(items.size());
        // A non-text element holds its place as an empty string, keeping the slot numbers after
        // it.
        for (const node_t& e : items) v.push_back(e.is_text() ? e.text().first : string_t());
    }
    static void encode(const std::vector<string_t>& v, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        for (const string_t& s : v) doc.put_string(s);
        doc.finish(out);
    }
};

struct player_codec {
    static void clear(player_record_t& p) { p = player_record_t(); }
    static void decode(player_record_t& p, const node_t& root) {
        const auto items = elements(root);
        // Each field is read only if the list reaches it, and falls back to its present value when
        // the element is not an integer, so a short list leaves the remaining fields alone.
        if (items.size() > 0) p.level = items[0].int_or(p.level);
        if (items.size() > 1) p.best_level = items[1].int_or(p.best_level);
        if (items.size() > 2) p.exp = items[2].int_or(p.exp);
    }
    static void encode(const player_record_t& p, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        doc.put_int(p.level);
        doc.put_int(p.best_level);
        doc.put_int(p.exp);
        // A fourth element, a constant 0, is part of the written list; decode reads the first
        // three.
        doc.put_int(0);
        doc.finish(out);
    }
};

// "exist", "avalet", "kill", "notimport": 0 is no member.
struct int_set_codec {
    static void clear(int_set_t& s) { s.clear(); }
    static void decode(int_set_t& s, const node_t& root) {
        for (const node_t& e : elements(root)) {
            const auto [x, ok] = e.as_int();
            // Elements that are not integers are dropped along with 0, and duplicates merge in the
            // set.
            if (ok && x != 0) s.insert(x);
        }
    }
    static void encode(const int_set_t& s, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        write_int_set(doc, s);
        doc.finish(out);
    }
};

// "cvalet", "vyriki", "ryriki", "bexp": a flat list of key, value pairs.
struct int_map_codec {
    static void clear(int_map_t& m) { m.clear(); }
    static void decode(int_map_t& m, const node_t& root) {
        const auto items = elements(root);
        // Requiring i + 1 to be in range drops a last key that has no value: 3, 40, 5 yields only
        // 3 with 40.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            const auto [key, ok] = items[i].as_int();
            // A bad key discards its pair, a bad value becomes 0, and a repeated key keeps the
            // last value.
            if (ok) m[key] = items[i + 1].int_or(0);
        }
    }
    static void encode(const int_map_t& m, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        for (const auto& [key, value] : m) {
            doc.put_int(key);
            doc.put_int(value);
        }
        doc.finish(out);
    }
};

struct drop_codec {
    // Clearing does not zero the generators: each is seeded anew, which the store's constructor
    // and the reset in store() rely on.
    static void clear(item_drop_streams_t& streams) {
        for (item_drop_stream_t& s : streams) {
            s.generator.seed();
            s.flag = 0;
            s.counter = 0;
        }
    }
    static void decode(item_drop_streams_t& streams, const node_t& root) {
        const auto items = elements(root);
        // One cursor runs over both streams, three elements each, so the second stream starts at
        // element 3. It advances even past an unreadable element, which keeps the following fields
        // aligned.
        size_t i = 0;
        for (item_drop_stream_t& s : streams) {
            if (i < items.size()) {
                const auto [flag, ok] = items[i++].as_bool();
                if (ok) s.flag = flag ? 1 : 0;
            }
            if (i < items.size()) s.counter = items[i++].int_or(s.counter);
            if (i < items.size()) {
                const auto [state, ok] = items[i++].as_uint64();
                if (ok) s.generator.set_state(state);
            }
        }
    }
    static void encode(const item_drop_streams_t& streams, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        for (const item_drop_stream_t& s : streams) {
            doc.put_bool(s.flag != 0);
            doc.put_int(s.counter);
            // The generator's state is saved, not a seed, so a loaded game continues the sequence
            // where it stopped.
            doc.put_uint64(s.generator.state());
        }
        doc.finish(out);
    }
};

struct build_codec {
    static void clear(build_map_t& m) { build_clear(m); }
    static void decode(build_map_t& m, const node_t& root) { build_parse(root, m); }
    static void encode(const build_map_t& m, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_map_document();
        build_write(doc, m);
        doc.finish(out);
    }
};

struct shortcut_codec {
    static void clear(shortcuts_t& s) { s.fill(0); }
    static void decode(shortcuts_t& s, const node_t& root) {
        const auto items = elements(root);
        if (items.empty()) return;
        // The slots sit in a list of their own inside the root list, as its first element.
        const auto slots = elements(items[0]);
        // Stops at the shorter of the two: extra saved slots are ignored, and slots missing from
        // the list keep their value.
        for (size_t i = 0; i < s.size() && i < slots.size(); ++i) s[i] = kdl::read_int64_or(slots[i], 0);
    }
    static void encode(const shortcuts_t& s, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        {
            // The block ends the life of the inner list's writer before the document is finished.
            auto slots = writer_t::open_list(doc);
            for (int64_t x : s) slots.put_int64(x);
        }
        doc.finish(out);
    }
};

struct result_codec {
    static void clear(result_record_t& r) { r = result_record_t(); }
    static void decode(result_record_t& r, const node_t& root) {
        // Element by element, a missing or unreadable entry leaves the field as it was. The order
        // must match write_result_body.
        const auto items = elements(root);
        if (items.size() > 0) r.latest = items[0].int_or(r.latest);
        if (items.size() > 1) r.value = items[1].int_or(r.value);
        if (items.size() > 2) {
            const auto [flags, ok] = items[2].as_uint();
            if (ok) r.flags = flags;
        }
        if (items.size() > 3) {
            const auto [flag, ok] = items[3].as_bool();
            if (ok) r.flag = flag ? 1 : 0;
        }
    }
    static void encode(const result_record_t& r, std::vector<uint8_t>& out) {
        auto doc = writer_t::new_list_document();
        write_result_body(doc, r);
        doc.finish(out);
    }
};

// Every holder of the game state's sections, made at the first use of any.
struct store_t {
    section_t<std::vector<int32_t>, ivalue_codec> ivalue;
    section_t<std::vector<double>, fvalue_codec> fvalue;
    section_t<std::vector<string_t>, svalue_codec> svalue;
    section_t<player_record_t, player_codec> pc;
    section_t<int_set_t, int_set_codec> exist, avalet, kill, notimport;
    section_t<int_map_t, int_map_codec> cvalet, vyriki, ryriki, bexp;
    section_t<item_drop_streams_t, drop_codec> rdrp;
    section_t<build_map_t, build_codec> build;
    section_t<shortcuts_t, shortcut_codec> shortcut;
    section_t<result_record_t, result_codec> result;
    // These four have no codec here and hold their bytes as loaded unless another holder is bound.
    kept_bytes_section_t dvalet, items, strage, delivery;

    // Each section's own holder, and the one that stands for it now, in document order.
    const std::array<section_i*, section_count> own{&ivalue, &fvalue, &svalue, &pc, &exist, &dvalet, &avalet,
                                                    &cvalet, &vyriki, &ryriki, &rdrp, &items, &strage, &delivery,
                                                    &notimport, &build, &shortcut, &kill, &bexp, &result};
    // Must stay declared after own, since members are initialized in declaration order and this
    // copies it. Both arrays are indexed by the section enum's value, so their order has to follow
    // the enum.
    std::array<section_i*, section_count> bound = own;

    store_t() {
        // At program start the two streams are seeded once; every other
        // value starts empty, undecoded, with an invalid blob.
        drop_codec::clear(rdrp.raw().value);
    }

    auto& int_set(int_set_section s) {
        switch (s) {
        case int_set_section::avalet: return avalet;
        case int_set_section::kill: return kill;
        default: return notimport;
        }
    }
    auto& int_map(int_map_section s) {
        switch (s) {
        case int_map_section::cvalet: return cvalet;
        case int_map_section::vyriki: return vyriki;
        case int_map_section::ryriki: return ryriki;
        default: return bexp;
        }
    }
};

store_t& store() {
    // Never destroyed: a battle or a camp released at exit still reads and
    // writes its sections, after the function-local statics have gone.
    static store_t& s = *new store_t;
    // The streams are seeded again at the first use after each
    // set_seed_source, as the store's making seeds them at the first use in
    // a process: a seeded run draws alike whether it is the process's first.
    static uint32_t seeded_under = seed_source_epoch();
    // On the very first call the two epochs are equal, so streams just seeded by the constructor
    // are not seeded a second time.
    if (seeded_under != seed_source_epoch()) {
        seeded_under = seed_source_epoch();
        s.rdrp.reset();
    }
    return s;
}

void write_blob(section_i& s, writer_t& writer) {
    const std::vector<uint8_t>& blob = s.encoded();
    writer.put_binary(blob.data(), blob.data() + blob.size());
}

// Whether setting `slot` of a variable vector to a value other than `empty`
// would change it: always inside the vector; past its end only within the
// cap, a slot beyond it being refused with an error line.
template <class T> bool slot_settable(const std::vector<T>& v, int32_t slot, const char* what) {
    // The sign is tested before the cast to size_t. For a vector of 5 slots, 65535 passes and
    // 65536 is refused; a loaded vector of 70000 slots still accepts 65536.
    if (slot >= 0 && (static_cast<size_t>(slot) < v.size() || slot < max_variable_slots)) return true;
    DV_LOG_ERROR << what << " slot out of range. " << slot << LOG::end_line;
    return false;
}

// The growth rule shared by the variable vectors, `empty` standing for zero,
// for a slot that slot_settable allows (or any slot with the empty value).
template <class T> void assign_slot(std::vector<T>& v, int32_t slot, const T& value, const T& empty) {
    if (slot < 0) return;
    const size_t n = static_cast<size_t>(slot);
    if (n < v.size()) {
        // Emptying the last slot also removes the empties before it: 4, 0, 0, 9 with slot 3 set to
        // 0 shrinks to 4. In the middle of the vector an empty value is simply stored.
        if (value == empty && n + 1 == v.size()) {
            v.pop_back();
            while (!v.empty() && v.back() == empty) v.pop_back();
        } else {
            v[n] = value;
        }
        return;
    }
    // Reading past the end already gives the empty value, so there is nothing to store.
    if (value == empty) return;
    // Leaves some room beyond the new slot, so that filling the next slots one by one does not
    // reallocate each time.
    if (v.capacity() < n + 10) v.reserve(n + 10);
    // Fills the gap up to the slot, then appends the value: a vector holding 4 with slot 3 set to
    // 9 becomes 4, 0, 0, 9.
    v.resize(n, empty);
    v.push_back(value);
}

// Decimal conversion of a key text: sign and digits after leading blanks,
// saturated to 32 bits; 0 when there is no number.
int32_t decimal_key(const string_t& text) {
    // Trailing text is ignored, so "12abc" gives 12 and "abc" gives 0. Parsing in 64 bits lets the
    // next line see values beyond 32 bits and limit them.
    const long long x = std::strtoll(text.c_str(), nullptr, 10);
    return x > INT_MAX ? INT_MAX : x < INT_MIN ? INT_MIN : static_cast<int32_t>(x);
}

}  // namespace

const char* section_key(section s) {
    // Indexed by the enum's value, so a new section needs its key at the matching position here
    // and its holder at the same position in the store's own array.
    static constexpr const char* keys[section_count] = {
        "ivalue", "fvalue", "svalue",   "pc",        "exist", "dvalet",   "avalet", "cvalet", "vyriki", "ryriki",
        "rdrp",   "items",  "strage",   "delivery",  "notimport", "build", "shortcut", "kill", "bexp", "result"};
    return keys[static_cast<size_t>(s)];
}

section_i& section_of(section s) { return *store().bound[static_cast<size_t>(s)]; }

// The binding affects only what section_of returns; typed accessors such as ivalues() keep using
// the store's own holder. Passing the returned pointer back later restores the earlier binding.
section_i* bind_section(section s, section_i* holder) {
    const size_t i = static_cast<size_t>(s);
    section_i* previous = store().bound[i];
    // Null puts the store's own holder back, so an entry of bound is not left null.
    store().bound[i] = holder ? holder : store().own[i];
    return previous;
}

serial_cache_t<std::vector<int32_t>>& ivalues() { return store().ivalue.get(); }
serial_cache_t<std::vector<double>>& fvalues() { return store().fvalue.get(); }
serial_cache_t<std::vector<string_t>>& svalues() { return store().svalue.get(); }
serial_cache_t<player_record_t>& player_record() { return store().pc.get(); }
// The section is flagged stale by this call itself, even if the caller then changes nothing; use
// player_record for plain reads.
serial_cache_t<player_record_t>& player_record_mut() { return store().pc.get_reset(); }
serial_cache_t<int_set_t>& kdl_party_get() { return store().exist.get(); }
serial_cache_t<int_set_t>& int_set_cache_get(int_set_section s) { return store().int_set(s).get(); }
serial_cache_t<int_map_t>& int_map_cache_get(int_map_section s) { return store().int_map(s).get(); }
serial_cache_t<item_drop_streams_t>& item_drop_streams() { return store().rdrp.get(); }
serial_cache_t<build_map_t>& kdl_build_get() { return store().build.get(); }
serial_cache_t<shortcuts_t>& kdl_shortcuts_get() { return store().shortcut.get(); }
serial_cache_t<result_record_t>& latest_result() { return store().result.get(); }

void int_map_cache_write(int_map_section s, kdl::writer_t& writer) { write_blob(store().int_map(s), writer); }
void int_set_cache_write(int_set_section s, kdl::writer_t& writer) { write_blob(store().int_set(s), writer); }
void write_result(kdl::writer_t& writer) { write_blob(store().result, writer); }
// Goes through section_of, so loaded bytes reach a bound holder when there is one.
void map_cache_assign(section s, std::span<const uint8_t> bytes) { section_of(s).assign(bytes); }

void reset_result() {
    store().result.reset();
    invalidate_passives();
}

int32_t ivalue(int32_t slot) {
    const auto& v = ivalues().value;
    return slot >= 0 && static_cast<size_t>(slot) < v.size() ? v[static_cast<size_t>(slot)] : 0;
}

void set_ivalue(int32_t slot, int32_t value) {
    // A slot the vector does not hold reads 0, so a value that differs is not 0.
    if (ivalue(slot) == value || !slot_settable(ivalues().value, slot, "ivalue")) return;
    // Taken for change only after both checks, so writing an equal value or a refused slot does
    // not force a new encoding. A zero past the end stops at the equality check, because such a
    // slot already reads 0.
    auto& holder = store().ivalue.get_reset();
    assign_slot(holder.value, slot, value, 0);
    if (slot == 0 || slot == 15 || slot == 16) invalidate_passives();
}

const string_t& svalue_at(int32_t slot) {
    // Static because a reference to it is returned. A reference to a real slot stays usable only
    // until the vector is resized or that slot is changed.
    static const string_t none;
    const auto& v = svalues().value;
    return slot >= 0 && static_cast<size_t>(slot) < v.size() ? v[static_cast<size_t>(slot)] : none;
}

void svalues_assign(std::vector<string_t>& variables, int32_t n, const string_t& s) {
    // The empty string skips the range check since it cannot grow the vector; assign_slot then
    // ignores a negative slot or one past the end. Nothing is flagged stale here, because the
    // vector belongs to the caller.
    if (!s.empty() && !slot_settable(variables, n, "svalue")) return;
    assign_slot(variables, n, s, string_t());
}

const char* svalue_text(const string_t& s) { return lua::ring_text(s); }

void build_clear(build_map_t& map) { map.clear(); }

void build_parse(const kdl::node_t& root, build_map_t& map) {
    const node_t::map_t* entries = root.map();
    if (!entries) return;
    for (const auto& [key, value] : *entries) {
        const int32_t race = decimal_key(key.str());
        const auto saved = elements(value);
        // The list check is separate because elements gives an empty span for an empty list too;
        // that one is accepted as a record of zeros.
        if (race == 0 || !value.is_list()) continue;
        // Elements the list lacks read as 0.
        auto at = [&](size_t i) { return i < saved.size() ? saved[i].int_or(0) : 0; };
        // The saved order differs from the one in memory: 10, 20, 30, 40, 50, 60 becomes 60, 10,
        // 20, 0, 30, 40, 50. try_emplace keeps the first record when two keys, such as "7" and
        // "07", give the same race.
        map.try_emplace(race, build_record_t{at(5), at(0), at(1), 0, at(2), at(3), at(4)});
    }
}

void build_write(kdl::writer_t& map_document, const build_map_t& map) {
    string_t key;
    for (const auto& [race, r] : map) {
        // In a map document each key is written just before its value, here the list opened next.
        map_document.put_string(string_format64(key, "%d", race));
        auto saved = writer_t::open_list(map_document);
        // The inverse of the order in build_parse, with index 3 left out: 60, 10, 20, 0, 30, 40,
        // 50 is written as 10, 20, 30, 40, 50, 60. Change both together.
        for (size_t i : {1, 2, 4, 5, 6, 0}) saved.put_int(r[i]);
    }
}

void write_result_body(kdl::writer_t& list, const result_record_t& result) {
    list.put_int(result.latest);
    list.put_int(result.value);
    // Written unsigned because decode reads it with as_uint, which keeps all 32 bits of the flags.
    list.put_uint(result.flags);
    list.put_bool(result.flag != 0);
}

void write_int_set(kdl::writer_t& list, const int_set_t& set) {
    // Adds bare elements only; the caller opens the list and finishes it. The set's own order
    // makes equal sets produce the same elements.
    for (int32_t x : set) list.put_int(x);
}

void clear_notimport() { store().notimport.reset(); }

}  // namespace dunvel::data
