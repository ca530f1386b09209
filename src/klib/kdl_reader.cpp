#include "klib/kdl_reader.h"

#include "engine/byte_io.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_format.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

namespace kdl {

namespace {

using dunvel::string_t;

// A tag and the field after it.
struct field_t {
    uint8_t type = 0;
    uint8_t width = 0;
    bool ok = false;    // a valid width code whose field lies inside the buffer
    uint64_t bits = 0;  // the field, zero-extended
    size_t size = 0;    // bytes of tag and field
};

field_t read_field(const uint8_t* pos, const uint8_t* end) noexcept {
    field_t f;
    dunvel::byte_reader r(pos, static_cast<size_t>(end - pos));
    const uint8_t tag = r.u8();
    f.type = tag_type(tag);
    f.width = tag_width(tag);
    switch (f.width) {
    case 0: break;
    case 1: f.bits = r.u8(); break;
    case 2: f.bits = r.u16(); break;
    case 3: f.bits = r.u32(); break;
    case 4: f.bits = r.u64(); break;
    default: return f;
    }
    f.ok = r.ok();
    f.size = r.position();
    return f;
}

int64_t sign_extend(uint64_t bits, uint8_t width) noexcept {
    switch (width) {
    case 1: return static_cast<int8_t>(bits);
    case 2: return static_cast<int16_t>(bits);
    case 3: return static_cast<int32_t>(bits);
    default: return static_cast<int64_t>(bits);
    }
}

// The payload of a text or binary: the field is its length.
std::pair<std::string_view, bool> payload(const uint8_t* pos, const uint8_t* end, const field_t& f) noexcept {
    if (!f.ok) return {{}, false};
    const size_t room = static_cast<size_t>(end - pos) - f.size;
    if (f.bits > room) return {{}, false};
    return {{reinterpret_cast<const char*>(pos + f.size), static_cast<size_t>(f.bits)}, true};
}

// A key reference's entry; null when there is no table or the number is past its end.
const string_t* key_entry(const field_t& f, const key_table_t* keys) noexcept {
    return f.ok && keys ? keys->entry(f.bits) : nullptr;
}

std::pair<std::string_view, bool> text_view(const uint8_t* pos, const uint8_t* end, const field_t& f,
                                            const key_table_t* keys) noexcept {
    if (f.type == kText) return payload(pos, end, f);
    const string_t* e = key_entry(f, keys);
    return e ? std::pair{e->view(), true} : std::pair{std::string_view(), false};
}

double real_of(const field_t& f) noexcept {
    if (f.width == 3) return std::bit_cast<float>(static_cast<uint32_t>(f.bits));
    if (f.width == 4) return std::bit_cast<double>(f.bits);
    return 0.0;
}

// Floating point to integer truncates toward zero; what the target cannot
// hold (NaN, out of range) gives the processor's "integer indefinite".
template <class T> T from_real(double d) noexcept {
    if constexpr (std::is_same_v<T, double>) {
        return d;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<int64_t>(d) : INT64_MIN;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
    } else {
        const uint64_t u = d >= 9223372036854775808.0 && d < 18446744073709551616.0
                               ? static_cast<uint64_t>(d)
                               : static_cast<uint64_t>(from_real<int64_t>(d));
        return static_cast<T>(u);
    }
}

// The leading decimal number of a text, as the C library reads it; none
// gives 0. Only the first 255 bytes are looked at: no number is longer, and
// reading stays free of allocation.
template <class T> T parse_number(std::string_view text) noexcept {
    char s[256];
    const size_t n = std::min(text.size(), sizeof s - 1);
    if (n) std::memcpy(s, text.data(), n);
    s[n] = 0;
    if constexpr (std::is_same_v<T, double>) {
        return std::strtod(s, nullptr);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return std::strtoll(s, nullptr, 10);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return std::strtoull(s, nullptr, 10);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return static_cast<int32_t>(std::clamp<long long>(std::strtoll(s, nullptr, 10), INT32_MIN, INT32_MAX));
    } else {
        return static_cast<uint32_t>(std::min<unsigned long long>(std::strtoull(s, nullptr, 10), UINT32_MAX));
    }
}

template <class T>
std::pair<T, bool> read_number(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) noexcept {
    if (!pos || pos >= end) return {T{}, false};
    const field_t f = read_field(pos, end);
    switch (f.type) {
    case kInt:
        if (!f.ok) return {T{}, false};
        return {static_cast<T>(sign_extend(f.bits, f.width)), true};
    case kUInt:
        if (!f.ok) return {T{}, false};
        return {static_cast<T>(f.bits), true};
    case kReal:
        if (!f.ok || f.width == 1 || f.width == 2) return {T{}, false};
        return {from_real<T>(real_of(f)), true};
    case kText:
    case kKeyRef: return {parse_number<T>(text_view(pos, end, f, keys).first), false};
    default: return {T{}, false};
    }
}

string_t format(const char* fmt, auto value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, value);
    return string_t(buf, n);
}

// skip() for a position inside the buffer.
inline const uint8_t* next_value(const uint8_t* pos, const uint8_t* end) noexcept {
    const uint8_t type = tag_type(*pos);
    if (type == kList || type == kMap) return pos + 1;
    const size_t room = static_cast<size_t>(end - pos);
    const size_t size = 1 + field_size(tag_width(*pos));
    if (size > room) return end;
    if (type != kText && type != kBinary) return pos + size;
    const field_t f = read_field(pos, end);
    if (f.bits > room - size) return end;
    return pos + size + static_cast<size_t>(f.bits);
}

// Lower-cases A-Z only, one byte at a time, as the runtime's single-byte
// lower-casing does; every other byte stays.
string_t lower_ascii(string_t s) {
    const std::string_view v = s.view();
    if (std::none_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return s;
    std::string t(v);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return string_t(t);
}

const uint8_t* read_key_table(const uint8_t* pos, const uint8_t* end, key_table_ref& keys) {
    ++pos;
    std::vector<string_t> entries;
    while (pos < end) {
        const size_t length = *pos++;
        if (length == 0) break;
        // An entry that runs past the buffer ends the table (and the document).
        if (length > static_cast<size_t>(end - pos)) return end;
        entries.emplace_back(std::string_view(reinterpret_cast<const char*>(pos), length));
        pos += length;
    }
    if (!entries.empty()) keys = key_table_ref(new key_table_t(std::move(entries)));
    return pos;
}

// Makes the map keys of one document. Keys live in the document's key store;
// the same few keys come back in record after record, so each distinct key
// text is made once (the first few thousand; past that every key is made
// anew, so that a hostile document costs no more than the plain way).
class key_maker_t {
public:
    key_maker_t(const key_table_ref& table, bool lower) : table_(table), lower_(lower) {}

    // The key at pos; pos moves to the value after it.
    map_key_t make(const uint8_t*& pos, const uint8_t* end) {
        // Most keys are short inline texts: a tag, a length byte, the text.
        if ((*pos & 0x7F) == 0x17 && end - pos >= 2 && pos[1] <= end - pos - 2) {
            const std::string_view raw(reinterpret_cast<const char*>(pos + 2), pos[1]);
            pos += 2 + raw.size();
            return intern(raw);
        }
        const uint8_t* at = pos;
        pos = next_value(pos, end);
        return make_at(at, end);
    }

    shared_ref<const key_store_t> store_ref() const { return shared_ref<const key_store_t>(store_.get()); }

private:
    map_key_t make_at(const uint8_t* pos, const uint8_t* end) {
        const field_t f = read_field(pos, end);
        if (f.type == kKeyRef) {
            const string_t* e = key_entry(f, table_.get());
            if (!e) return map_key_t(nullptr);
            if (lower_) return intern(e->view());
            store();  // which keeps the table alive
            return map_key_t(e);
        }
        if (f.type == kText) return intern(payload(pos, end, f).first);
        string_t text = to_string(pos, end, table_.get()).first;
        return map_key_t(store().keep(lower_ ? lower_ascii(std::move(text)) : std::move(text)));
    }

    static constexpr size_t kLongest = 64;
    static constexpr size_t kMostKeys = 4096;
    struct slot_t {
        uint32_t hash = 0;
        std::string_view text;  // the key's bytes in the document or its key table
        const string_t* key = nullptr;
    };

    // Any well-mixed hash of the key's bytes, eight at a time.
    static uint32_t text_hash(std::string_view raw) noexcept {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        const char* p = raw.data();
        const size_t n = raw.size();
        uint64_t h = n;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        uint64_t tail = 0;
        for (size_t k = 0; i + k < n; ++k) tail |= uint64_t{static_cast<uint8_t>(p[i + k])} << (8 * k);
        h = (h ^ tail) * kMul;
        return static_cast<uint32_t>(h >> 32);
    }

    // Keys are short: comparing them in place beats a call to memcmp.
    static bool same_text(std::string_view a, std::string_view b) noexcept {
        if (a.size() != b.size()) return false;
        const char* p = a.data();
        const char* q = b.data();
        size_t n = a.size();
        for (; n >= 8; n -= 8, p += 8, q += 8) {
            uint64_t x, y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y) return false;
        }
        for (; n; --n)
            if (*p++ != *q++) return false;
        return true;
    }

    key_store_t& store() {
        if (!store_) store_ = shared_ref<key_store_t>(new key_store_t(table_));
        return *store_.get();
    }
    const string_t* fresh(std::string_view raw) {
        return store().keep(lower_ ? lower_ascii(string_t(raw)) : string_t(raw));
    }
    map_key_t intern(std::string_view raw) {
        if (raw.empty()) return map_key_t(nullptr);
        if (raw.size() > kLongest || count_ >= kMostKeys) return map_key_t(fresh(raw));
        const uint32_t hash = text_hash(raw);
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            slot_t& s = slots_[i];
            if (!s.key) {
                s = {hash, raw, fresh(raw)};
                ++count_;
                return map_key_t(s.key);
            }
            if (s.hash == hash && same_text(s.text, raw)) return map_key_t(s.key);
        }
    }
    void grow() {
        std::vector<slot_t> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const slot_t& s : old) {
            if (!s.key) continue;
            size_t i = s.hash & mask;
            while (slots_[i].key) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    const key_table_ref& table_;
    bool lower_;
    shared_ref<key_store_t> store_;
    size_t count_ = 0;
    std::vector<slot_t> slots_;  // a power of two, at most half full
};

// Reads values from pos into a tree: a whole document's root, or (with
// at_value) the one value at pos, whose close bit belongs to its enclosing
// container and is ignored.
node_t read_tree(const uint8_t* pos, const uint8_t* end, const key_table_ref& keys, bool lower_keys, bool at_value) {
    node_t root;
    key_maker_t key_maker(keys, lower_keys);
    // The values of all open containers, innermost last (keys empty in
    // lists). A container gets its values in one piece when it closes, and a
    // map is indexed then.
    std::vector<node_t::map_t::entry_t> pending;
    struct open_t {
        node_t::list_t* list;  // one of the two is set
        node_t::map_t* map;
        size_t first;  // its first value in pending
    };
    std::vector<open_t> open;
    auto close_innermost = [&] {
        const open_t o = open.back();
        open.pop_back();
        const auto values = std::span(pending).subspan(o.first);
        if (o.list) {
            o.list->reserve(values.size());
            for (auto& v : values) o.list->push_back(std::move(v.second));
        } else {
            o.map->reserve(values.size());
            for (auto& v : values) o.map->append(std::move(v.first), std::move(v.second));
            o.map->build_index();
            o.map->set_key_store(key_maker.store_ref());
        }
        pending.resize(o.first);
    };
    bool first = true;
    while (pos < end) {
        uint8_t b = *pos;
        if ((b & kCloseBit) && !(at_value && first)) {
            if (open.empty()) break;
            close_innermost();
            if (open.empty()) break;
            if (tag_type(b) == kNone) {
                ++pos;
                continue;
            }
        }
        first = false;
        const open_t* context = open.empty() ? nullptr : &open.back();
        map_key_t key(nullptr);
        if (context && context->map) {
            // A list or map where a key belongs is no key: the document is broken
            // here. (Its text would be a dump of the rest of the buffer, made
            // again for every such key.)
            if (tag_type(b) == kList || tag_type(b) == kMap) break;
            key = key_maker.make(pos, end);
            if (pos >= end) break;
            b = *pos;
        }
        const uint8_t type = tag_type(b);
        if (type != kList && type != kMap) {
            if (!context) {
                if (!root.empty()) break;
                root = node_t(pos, end, keys);
            } else {
                pending.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                     std::forward_as_tuple(pos, end, keys));
            }
            pos = next_value(pos, end);
            continue;
        }
        node_t* placed;
        if (!context) {
            if (!root.empty()) break;
            placed = &root;
        } else {
            placed = &pending.emplace_back(std::move(key), node_t()).second;
        }
        *placed = type == kList ? node_t::new_list() : node_t::new_map();
        open.push_back({placed->list(), placed->map(), pending.size()});
        ++pos;
    }
    while (!open.empty()) close_innermost();
    return root;
}

}  // namespace

node_t deserialize(const uint8_t* begin, const uint8_t* end, bool lower_keys) {
    if (!begin || begin >= end) return node_t();
    const uint8_t* pos = begin;
    key_table_ref keys;
    if (*pos == 0) pos = read_key_table(pos, end, keys);
    return read_tree(pos, end, keys, lower_keys, false);
}

const uint8_t* skip(const uint8_t* pos, const uint8_t* end) noexcept {
    if (!pos || pos >= end) return end;
    return next_value(pos, end);
}

std::pair<bool, bool> read_bool(const uint8_t* pos, const uint8_t* end, const key_table_t*) noexcept {
    if (!pos || pos >= end) return {false, false};
    const field_t f = read_field(pos, end);
    switch (f.type) {
    case kTrue: return {true, true};
    case kFalse: return {false, true};
    case kInt:
    case kUInt:
        if (!f.ok) return {false, false};
        return {f.bits != 0, true};
    case kReal:
        if (!f.ok) return {false, false};
        return {f.width == 3 || f.width == 4 ? real_of(f) != 0.0 : f.bits != 0, true};
    default: return {false, false};
    }
}

std::pair<int32_t, bool> read_int(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) noexcept {
    return read_number<int32_t>(pos, end, keys);
}

std::pair<uint32_t, bool> read_uint(const uint8_t* pos, const uint8_t* end, const key_table_t* keys,
                                    bool raw) noexcept {
    if (!raw) return read_number<uint32_t>(pos, end, keys);
    if (!pos || pos >= end) return {0, false};
    const field_t f = read_field(pos, end);
    if (!f.ok) return {0, false};
    return {static_cast<uint32_t>(f.bits), true};
}

std::pair<int64_t, bool> read_int64(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) noexcept {
    return read_number<int64_t>(pos, end, keys);
}

std::pair<uint64_t, bool> read_uint64(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) noexcept {
    return read_number<uint64_t>(pos, end, keys);
}

std::pair<double, bool> read_double(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) noexcept {
    return read_number<double>(pos, end, keys);
}

std::pair<std::span<const uint8_t>, bool> read_binary(const uint8_t* pos, const uint8_t* end) noexcept {
    if (!pos || pos >= end) return {{}, false};
    const field_t f = read_field(pos, end);
    if (f.type != kBinary) return {{}, false};
    const auto [bytes, ok] = payload(pos, end, f);
    return {{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ok};
}

std::pair<string_t, bool> to_string(const uint8_t* pos, const uint8_t* end, const key_table_t* keys) {
    if (!pos || pos >= end) return {string_t(), false};
    const field_t f = read_field(pos, end);
    switch (f.type) {
    case kNil: return {string_t("null"), true};
    case kFalse: return {string_t("false"), true};
    case kTrue: return {string_t("true"), true};
    case kInt:
        if (!f.ok) return {string_t(), false};
        if (f.width == 0) return {string_t("0"), true};
        if (f.width < 4) return {format("%d", static_cast<int>(sign_extend(f.bits, f.width))), true};
        return {format("%lld", static_cast<long long>(f.bits)), true};
    case kUInt:
        if (!f.ok) return {string_t(), false};
        if (f.width == 0) return {string_t("0"), true};
        if (f.width < 4) return {format("%u", static_cast<unsigned>(f.bits)), true};
        return {format("%llu", static_cast<unsigned long long>(f.bits)), true};
    case kReal:
        if (!f.ok || f.width == 1 || f.width == 2) return {string_t(), false};
        if (f.width == 0) return {string_t("0"), true};
        // What a standard stream writes with its default formatting.
        return {format("%g", real_of(f)), true};
    case kText: {
        const auto [text, ok] = payload(pos, end, f);
        return {string_t(text), ok};
    }
    case kList:
    case kMap: {
        std::ostringstream os;
        dump(os, read_tree(pos, end, key_table_ref(keys), false, true));
        return {string_t(os.str()), true};
    }
    case kBinary: {
        const auto [bytes, ok] = payload(pos, end, f);
        if (!ok) return {string_t(), false};
        return {format("binary(size:%zu)", bytes.size()), true};
    }
    case kKeyRef: {
        const string_t* e = key_entry(f, keys);
        return e ? std::pair{*e, true} : std::pair{string_t(), false};
    }
    default: return {string_t("unknown"), false};
    }
}

bool read_int64_into(int64_t& target, const node_t& node) noexcept {
    const auto [value, ok] = node.as_int64();
    if (ok) target = value;
    return ok;
}

std::pair<bool, bool> node_t::as_bool() const noexcept { return read_bool(position(), buffer_end(), keys()); }
std::pair<int32_t, bool> node_t::as_int() const noexcept { return read_int(position(), buffer_end(), keys()); }
std::pair<uint32_t, bool> node_t::as_uint() const noexcept { return read_uint(position(), buffer_end(), keys()); }
std::pair<int64_t, bool> node_t::as_int64() const noexcept { return read_int64(position(), buffer_end(), keys()); }
std::pair<uint64_t, bool> node_t::as_uint64() const noexcept {
    return read_uint64(position(), buffer_end(), keys());
}
std::pair<double, bool> node_t::as_double() const noexcept { return read_double(position(), buffer_end(), keys()); }
std::pair<std::span<const uint8_t>, bool> node_t::as_binary() const noexcept {
    return read_binary(position(), buffer_end());
}
std::pair<string_t, bool> node_t::text() const { return to_string(position(), buffer_end(), keys()); }

bool node_t::is_text() const noexcept {
    if (kind_ != kScalar) return false;
    const uint8_t type = tag_type(*u_.s.pos);
    return type == kText || type == kKeyRef;
}

bool node_t::bool_or(bool fallback) const noexcept {
    const auto [value, ok] = as_bool();
    return ok ? value : fallback;
}
int32_t node_t::int_or(int32_t fallback) const noexcept {
    const auto [value, ok] = as_int();
    return ok ? value : fallback;
}
double node_t::double_or(double fallback) const noexcept {
    const auto [value, ok] = as_double();
    return ok ? value : fallback;
}

}  // namespace kdl
