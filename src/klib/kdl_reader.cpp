#include "klib/kdl_reader.h"

#include "engine/byte_io.h"
#include "klib/kdl_arena.h"
#include "klib/kdl_dump.h"
#include "klib/kdl_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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

// How far a value reaches, by its tag byte with the close bit cleared: the
// bytes of tag and field, and what follows them. Invalid width codes have no
// field; a text or binary without a field has no payload.
enum tag_step_t : uint8_t {
    kFixed,      // nothing: the value ends after its field
    kPayload,    // as many bytes as the field says
    kOpensList,  // the tag alone, the list's values after it
    kOpensMap,
};
struct tag_info_t {
    uint8_t size;
    tag_step_t step;
};
constexpr std::array<tag_info_t, 128> kTagInfo = [] {
    std::array<tag_info_t, 128> table{};
    for (unsigned b = 0; b < table.size(); ++b) {
        const auto tag = static_cast<uint8_t>(b);
        const uint8_t type = tag_type(tag);
        const size_t field = field_size(tag_width(tag));
        tag_info_t& t = table[b];
        t.size = static_cast<uint8_t>(1 + field);
        if (type == kList || type == kMap) {
            t.size = 1;
            t.step = type == kList ? kOpensList : kOpensMap;
        } else {
            t.step = (type == kText || type == kBinary) && field ? kPayload : kFixed;
        }
    }
    return table;
}();
inline tag_info_t tag_info(uint8_t tag) noexcept { return kTagInfo[tag & 0x7F]; }

// The little-endian field of 1, 2, 4 or 8 bytes at p.
inline uint64_t field_at(const uint8_t* p, size_t bytes) noexcept {
    uint64_t v = 0;
    switch (bytes) {
    case 1: return p[0];
    case 2: return uint64_t{p[0]} | uint64_t{p[1]} << 8;
    case 4:
        for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
        return v;
    default:
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
}

// Where the value with tag info t at pos (inside the buffer) ends; never beyond end.
[[gnu::always_inline]] inline const uint8_t* value_end(const uint8_t* pos, const uint8_t* end, tag_info_t t) noexcept {
    const size_t room = static_cast<size_t>(end - pos);
    if (t.size > room) return end;
    if (t.step != kPayload) return pos + t.size;
    const uint64_t length = field_at(pos + 1, t.size - 1u);
    if (length > room - t.size) return end;
    return pos + t.size + static_cast<size_t>(length);
}

// skip() for a position inside the buffer.
inline const uint8_t* next_value(const uint8_t* pos, const uint8_t* end) noexcept {
    return value_end(pos, end, tag_info(*pos));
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

// Texts are compared and hashed a word at a time; keys are short.
inline uint64_t load64(const char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The first (up to) eight bytes of a text, zero-padded; readable says that
// eight bytes may be loaded from chars.
inline uint64_t head_of(const char* chars, size_t n, bool readable) noexcept {
    if (readable) return n >= 8 ? load64(chars) : load64(chars) & ((uint64_t{1} << (8 * n)) - 1);
    uint64_t h = 0;
    for (size_t i = 0; i < n && i < 8; ++i) h |= uint64_t{static_cast<uint8_t>(chars[i])} << (8 * i);
    return h;
}

// Any well-mixed hash of a text whose head is head.
uint32_t text_hash(uint64_t head, const char* p, size_t n) noexcept {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = ((n + 1) * kMul) ^ head;
    h *= kMul;
    for (size_t i = 8; i < n; i += 8) {
        h ^= h >> 29;
        h = (h ^ load64(p + std::min(i, n - 8))) * kMul;
    }
    return static_cast<uint32_t>(h >> 32);
}

// Whether two texts of length n with equal heads are equal.
inline bool same_tail(const char* p, const char* q, size_t n) noexcept {
    return n <= 8 || std::memcmp(p + 8, q + 8, n - 8) == 0;
}

// The map keys met so far on this thread, by text. Documents read one after
// another mostly use the same few keys, so each key is made once rather than
// once per document; each document takes its own reference to the keys it
// uses (once per key), so the cache may let go of its keys at any time, and
// does so before a document when it has grown past kKept. Within a document
// every key text maps to one engine string, so keys compare by address.
class key_cache_t {
public:
    // Starts a document: keys from now on are kept by doc.
    void begin(tree_arena_t* doc) {
        if (count_ > kKept || ++stamp_ == 0) reset();
        doc_ = doc;
    }

    // The document's key for a non-empty text with the given head; made is
    // an engine string holding the same text, when the caller has one.
    [[gnu::always_inline]] const string_t* intern(uint64_t head, const char* chars, size_t length,
                                                  const string_t* made = nullptr) {
        // Records repeat their keys in the same order: the key that followed
        // the previous one last time is tried before any hashing.
        if (slot_t* s = guess_; s && s->head == head && s->length == length && same_tail(s->chars, chars, length)) {
            last_ = s;
            guess_ = s->next;
            return kept(*s);
        }
        const uint32_t hash = text_hash(head, chars, length);
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            slot_t& s = slots_[i];
            if (!s.chars) {
                string_t text = made ? *made : string_t(std::string_view(chars, length));
                const string_t* kept = doc_->keep_key(text);
                s.hash = hash;
                s.head = head;
                s.stamp = stamp_;
                s.length = static_cast<uint32_t>(length);
                s.chars = text.c_str();
                s.text = std::move(text);
                s.kept = kept;
                ++count_;
                follow(s);
                return kept;
            }
            if (s.head == head && s.length == length && same_tail(s.chars, chars, length)) {
                follow(s);
                return kept(s);
            }
        }
    }

private:
    static constexpr size_t kKept = 4096;
    struct slot_t {
        uint64_t head = 0;
        uint32_t hash = 0;
        uint32_t stamp = 0;  // the document that kept this key: kept is its copy
        uint32_t length = 0;
        slot_t* next = nullptr;  // the slot of the key that followed this one last
        const char* chars = nullptr;  // the text's characters; null marks a free slot
        string_t text;
        const string_t* kept = nullptr;
    };

    const string_t* kept(slot_t& s) {
        if (s.stamp != stamp_) {
            s.kept = doc_->keep_key(s.text);
            s.stamp = stamp_;
        }
        return s.kept;
    }
    void follow(slot_t& s) {
        if (last_) last_->next = &s;
        last_ = &s;
        guess_ = s.next;
    }
    void reset() {
        slots_.clear();
        count_ = 0;
        mask_ = 0;
        last_ = guess_ = nullptr;
        stamp_ = 1;
    }
    void grow() {
        std::vector<slot_t> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        last_ = guess_ = nullptr;
        for (slot_t& s : old) {
            if (!s.chars) continue;
            size_t i = s.hash & mask_;
            while (slots_[i].chars) i = (i + 1) & mask_;
            slots_[i] = std::move(s);
            slots_[i].next = nullptr;
        }
    }

    std::vector<slot_t> slots_;  // a power of two, at most half full
    size_t mask_ = 0;
    size_t count_ = 0;
    slot_t* last_ = nullptr;   // the slot of the key made last
    slot_t* guess_ = nullptr;  // the slot of the key that followed it last time
    uint32_t stamp_ = 0;
    tree_arena_t* doc_ = nullptr;
};

// Makes the map keys of one document through the thread's key cache.
class key_maker_t {
public:
    key_maker_t(key_cache_t& cache, const key_table_t* table, bool lower) : cache_(cache), table_(table), lower_(lower) {}

    // The key at pos (null for the empty key); pos moves to the value after it.
    const string_t* make(const uint8_t*& pos, const uint8_t* end) {
        // Most keys are short inline texts: a tag, a length byte, the text.
        if ((*pos & 0x7F) == 0x17 && end - pos >= 2 && pos[1] <= end - pos - 2) {
            const char* chars = reinterpret_cast<const char*>(pos + 2);
            const size_t length = pos[1];
            pos += 2 + length;
            if (length == 0) return nullptr;
            if (!lower_) return cache_.intern(head_of(chars, length, end - pos + length >= 8), chars, length);
            return intern(chars, length);
        }
        const uint8_t* at = pos;
        pos = next_value(pos, end);
        return make_at(at, end);
    }

private:
    const string_t* make_at(const uint8_t* pos, const uint8_t* end) {
        const field_t f = read_field(pos, end);
        if (f.type == kKeyRef) {
            const string_t* e = key_entry(f, table_);
            return e ? intern(e->c_str(), e->length(), e) : nullptr;
        }
        if (f.type == kText) {
            const std::string_view text = payload(pos, end, f).first;
            return intern(text.data(), text.size());
        }
        const string_t text = to_string(pos, end, table_).first;
        return intern(text.c_str(), text.length(), &text);
    }

    const string_t* intern(const char* chars, size_t length, const string_t* made = nullptr) {
        if (length == 0) return nullptr;
        if (lower_ && std::any_of(chars, chars + length, [](char c) { return c >= 'A' && c <= 'Z'; })) {
            lowered_.assign(chars, length);
            for (char& c : lowered_)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return cache_.intern(head_of(lowered_.data(), length, false), lowered_.data(), length);
        }
        return cache_.intern(head_of(chars, length, false), chars, length, made);
    }

    key_cache_t& cache_;
    const key_table_t* table_;
    bool lower_;
    std::string lowered_;
};

// A value read but not yet placed: a scalar's tag position, or a container
// whose body is made when it closes.
struct pending_t {
    const string_t* key;  // in a map; null for the empty key and in lists
    const void* at;
    node_t::kind_t kind;
};

// A stack of pending values. Values are written field by field in place:
// one built elsewhere and copied in whole would be read back before its
// parts are stored, which the processor makes wait.
class pending_stack_t {
public:
    [[gnu::always_inline]] void push(const string_t* key, const void* at, node_t::kind_t kind) {
        if (top_ == limit_) [[unlikely]]
            grow();
        pending_t& p = *top_++;
        p.key = key;
        p.at = at;
        p.kind = kind;
    }
    size_t size() const noexcept { return static_cast<size_t>(top_ - items_.data()); }
    pending_t* data() noexcept { return items_.data(); }
    pending_t& operator[](size_t i) noexcept { return items_[i]; }
    void resize(size_t n) noexcept { top_ = items_.data() + n; }  // never larger

private:
    void grow() {
        const size_t n = size();
        items_.resize(items_.empty() ? 256 : items_.size() * 2);
        top_ = items_.data() + n;
        limit_ = items_.data() + items_.size();
    }

    std::vector<pending_t> items_;
    pending_t* top_ = nullptr;
    pending_t* limit_ = nullptr;
};

// What reading a document uses besides the document itself; kept per thread
// so that reading allocates nothing but the document once warm.
struct read_state_t {
    key_cache_t keys;
    pending_stack_t pending;
    struct open_t {
        bool map;
        uint32_t first;  // its first value in pending; the container is the one before
    };
    std::vector<open_t> open;
    bool busy = false;
};

node_list_t* make_list(tree_arena_t* doc, const pending_t* values, size_t n) {
    void* memory = doc->allocate(sizeof(node_list_t) + sizeof(node_t) * n);
    auto* items = reinterpret_cast<node_t*>(static_cast<char*>(memory) + sizeof(node_list_t));
    for (size_t i = 0; i < n; ++i) new (items + i) node_t(in_arena_t{}, values[i].kind, values[i].at, doc, doc);
    return new (memory) node_list_t(items, n);
}

// Of entries with equal keys only the first stays; keys are interned, so
// equal keys are one address.
node_map_t* make_map(tree_arena_t* doc, const pending_t* values, size_t n) {
    using entry_t = node_map_t::entry_t;
    void* memory = doc->allocate(sizeof(node_map_t) + sizeof(entry_t) * n);
    auto* entries = reinterpret_cast<entry_t*>(static_cast<char*>(memory) + sizeof(node_map_t));
    auto place = [&](size_t at, const pending_t& v) {
        new (entries + at) entry_t(std::piecewise_construct, std::forward_as_tuple(v.key),
                                   std::forward_as_tuple(in_arena_t{}, v.kind, v.at, doc, doc));
    };
    size_t kept = 0;
    if (n <= node_map_t::kScanned) {
        // A bit per key address: only a key whose bit is taken is looked for.
        uint64_t seen = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t bit = uint64_t{1} << ((reinterpret_cast<uintptr_t>(values[i].key) >> 3) & 63);
            if (seen & bit) {
                bool duplicate = false;
                for (size_t j = 0; j < i; ++j) duplicate |= values[j].key == values[i].key;
                if (duplicate) continue;
            }
            seen |= bit;
            place(kept++, values[i]);
        }
        return new (memory) node_map_t(entries, kept, nullptr, 0);
    }
    const size_t capacity = node_map_t::capacity_for(n);
    auto* slots = doc->allocate_array<node_map_t::slot_t>(capacity);
    std::memset(static_cast<void*>(slots), 0, sizeof(node_map_t::slot_t) * capacity);
    const size_t mask = capacity - 1;
    for (size_t k = 0; k < n; ++k) {
        const pending_t& v = values[k];
        const string_t* key = &map_key_t(v.key).str();
        const uint32_t hash = dunvel::string_hash(*key);
        size_t i = hash & mask;
        bool duplicate = false;
        while (slots[i].index != 0) {
            if (slots[i].hash == hash && &entries[slots[i].index - 1].first.str() == key) {
                duplicate = true;
                break;
            }
            i = (i + 1) & mask;
        }
        if (duplicate) continue;
        place(kept, v);
        slots[i] = {hash, static_cast<uint32_t>(++kept)};
    }
    if (kept <= node_map_t::kScanned) return new (memory) node_map_t(entries, kept, nullptr, 0);
    return new (memory) node_map_t(entries, kept, slots, capacity);
}

// Reads values from pos into doc's arena: a whole document's root, or (with
// at_value) the one value at pos, whose close bit belongs to its enclosing
// container and is ignored. Gives the root (of kind empty when none).
pending_t read_tree(read_state_t& state, tree_arena_t* doc, const uint8_t* pos, const uint8_t* end, bool lower_keys,
                    bool at_value) {
    state.keys.begin(doc);
    key_maker_t key_maker(state.keys, doc->keys, lower_keys);
    // The values of all open containers, innermost last, after the root.
    pending_stack_t& pending = state.pending;
    auto& open = state.open;
    pending.resize(0);
    open.clear();
    pending.push(nullptr, nullptr, node_t::kEmpty);
    // A close before the root ends the document; after a scalar root nothing more is read.
    if (pos >= end || ((*pos & kCloseBit) && !at_value)) return pending[0];
    const tag_info_t root = tag_info(*pos);
    if (root.step < kOpensList) {
        pending[0].at = pos;
        pending[0].kind = node_t::kScalar;
        return pending[0];
    }
    // Whether the innermost open container is a map.
    bool in_map = root.step == kOpensMap;
    pending[0].kind = in_map ? node_t::kMap : node_t::kList;
    open.push_back({in_map, 1});
    ++pos;
    auto close_innermost = [&] {
        const read_state_t::open_t o = open.back();
        open.pop_back();
        const pending_t* values = pending.data() + o.first;
        const size_t n = pending.size() - o.first;
        pending[o.first - 1].at = o.map ? static_cast<const void*>(make_map(doc, values, n))
                                        : static_cast<const void*>(make_list(doc, values, n));
        pending.resize(o.first);
    };
    while (pos < end) {
        if (*pos & kCloseBit) [[unlikely]] {
            close_innermost();
            if (open.empty()) break;
            in_map = open.back().map;
            // The pure close byte is only that; any other tag with the bit
            // set is also the next value, read below as it is.
            if (tag_type(*pos) == kNone) {
                ++pos;
                continue;
            }
        }
        // The values of the innermost container up to the buffer's end, its
        // next close or the next container opened in it.
        const string_t* key = nullptr;
        tag_info_t t;
        if (!in_map) {
            for (;;) {
                t = tag_info(*pos);
                if (t.step >= kOpensList) break;
                pending.push(nullptr, pos, node_t::kScalar);
                pos = value_end(pos, end, t);
                if (pos >= end || (*pos & kCloseBit)) break;
            }
        } else {
            bool broken = false;
            for (;;) {
                // A list or map where a key belongs is no key: the document is
                // broken here. (Its text would be a dump of the rest of the
                // buffer, made again for every such key.)
                if (tag_info(*pos).step >= kOpensList) {
                    broken = true;
                    break;
                }
                key = key_maker.make(pos, end);
                if (pos >= end) {
                    broken = true;
                    break;
                }
                t = tag_info(*pos);
                if (t.step >= kOpensList) break;
                pending.push(key, pos, node_t::kScalar);
                pos = value_end(pos, end, t);
                if (pos >= end || (*pos & kCloseBit)) break;
            }
            if (broken) break;
        }
        if (t.step < kOpensList) continue;
        in_map = t.step == kOpensMap;
        pending.push(key, nullptr, in_map ? node_t::kMap : node_t::kList);
        open.push_back({in_map, static_cast<uint32_t>(pending.size())});
        ++pos;
    }
    while (!open.empty()) close_innermost();
    return pending[0];
}

thread_local read_state_t thread_read_state;

// A document read from pos (see read_tree), holding its count, or the empty node.
node_t read_document(const uint8_t* pos, const uint8_t* end, key_table_ref keys, bool lower_keys, bool at_value) {
    // Nodes take about four times the bytes they are read from (far fewer
    // for a document of large blobs); more blocks follow as needed.
    const size_t hint = std::min(4 * static_cast<size_t>(end - pos) + 256, size_t{256} << 10);
    tree_arena_t* doc = tree_arena_t::create(hint, end, std::move(keys));
    struct guard_t {
        tree_arena_t* doc;
        ~guard_t() {
            if (doc) tree_arena_t::release(doc);
        }
    } guard{doc};
    read_state_t* state = &thread_read_state;
    std::unique_ptr<read_state_t> own;
    if (state->busy) {
        own = std::make_unique<read_state_t>();
        state = own.get();
    }
    state->busy = true;
    struct busy_t {
        read_state_t* state;
        ~busy_t() { state->busy = false; }
    } busy{state};
    const pending_t root = read_tree(*state, doc, pos, end, lower_keys, at_value);
    if (root.kind == node_t::kEmpty) return node_t();
    guard.doc = nullptr;
    return node_t::adopt_document(root.kind, root.at, doc);
}

}  // namespace

node_t deserialize(const uint8_t* begin, const uint8_t* end, bool lower_keys) {
    if (!begin || begin >= end) return node_t();
    const uint8_t* pos = begin;
    key_table_ref keys;
    if (*pos == 0) pos = read_key_table(pos, end, keys);
    return read_document(pos, end, std::move(keys), lower_keys, false);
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
        dump(os, read_document(pos, end, key_table_ref(keys), false, true));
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
    const uint8_t type = tag_type(*u_.pos);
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
