/*
 * Gives a tagged value its deep copies, its release of owned memory, its conversions between
 * number kinds and its display text. The kind decides which payload member is live, so each switch
 * here has to agree with what the constructors stored. Copy assignment goes through a copy and
 * then `move_assign`, which hands the old content to `destroy` last. The converters read through
 * the typed accessors and build a fresh value, or return a copy of the source when its kind has no
 * case. `to_text` calls itself for the elements of lists and maps and names boxed types through
 * the two helpers in `detail`.
 */
#include "engine/any.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
// GCC 12 with the sanitizers reports uninitialised members inside the
// library's regex compiler, a known false alarm.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace any {

namespace detail {

// The keywords go first, since the box pattern expects `any::` at the very start. The greedy
// capture runs to the last ">", so "any::detail::any_body_t<std::vector<int> >" gives
// "std::vector<int> " with a blank at its end, which the last step removes. A name with no box
// around it passes through the other steps alone.
std::string clean_type_name(const std::string& name) {
    static const std::regex keyword(R"((^|[^\w])(class|struct)\s+)");
    static const std::regex box(R"(^\s*any\s*\:\:\s*detail\s*\:\:\s*any_body_t\s*<\s*(.+)\s*>\s*$)");
    static const std::regex blank_before_close(R"(\s+>)");
    static const std::regex trailing_blanks(R"(\s+$)");
    std::string s = std::regex_replace(name, keyword, "$1");
    std::smatch m;
    if (std::regex_match(s, m, box)) s = m[1].str();
    s = std::regex_replace(s, blank_before_close, ">");
    return std::regex_replace(s, trailing_blanks, "");
}

// `typeid` on a reference to a polymorphic base gives the concrete body's type. The demangler
// returns memory from malloc, hence `std::free` as the deleter; if it fails, the mangled name is
// returned.
std::string body_type_name(const any_body_t<void>& body) {
    const char* raw = typeid(body).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

}  // namespace detail

namespace {

// Truncation toward zero; what cannot be held (NaN, out of range) gives the
// processor's "integer indefinite" value, INT64_MIN, the same on every build.
int64_t truncate_to_int64(double d) {
    // The upper bound is exclusive because 2^63 is a double but 2^63 - 1 is not. The test is
    // written as a negated range so that NaN, which fails both comparisons, lands here too.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}
int64_t truncate_to_int64(long double d) {
    if (!(d >= -9223372036854775808.0L && d < 9223372036854775808.0L)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Leading decimal number of a text; none gives 0.
double parse_double(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
// Reads whole decimal digits and stops at the first other character: "12.9" gives 12 and "1e3"
// gives 1, where `parse_double` gives 1000. Values out of range come back as the nearest 64-bit
// limit.
int64_t parse_int64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

CAny boxed_double(double d) { return CAny::boxed(d); }

}  // namespace

// In these three constructors a throwing allocation leaves the object unconstructed, so the
// destructor never sees the unset payload.
CAny::CAny(std::string text) : kind_(kText) { payload_.s = new std::string(std::move(text)); }
CAny::CAny(list_t list) : kind_(kList) { payload_.l = new list_t(std::move(list)); }
CAny::CAny(map_t map) : kind_(kMap) { payload_.m = new map_t(std::move(map)); }

CAny CAny::make_map() {
    map_t m(8);
    m.max_load_factor(1.0f);
    return CAny(std::move(m));
}

// The four owning kinds get their own heap copy; sharing the pointer would make two destructors
// delete it. The remaining kinds live in the union itself and are copied whole.
CAny::CAny(const CAny& other) : kind_(other.kind_) {
    switch (kind_) {
    case kText: payload_.s = new std::string(*other.payload_.s); break;
    case kList: payload_.l = new list_t(*other.payload_.l); break;
    case kMap: payload_.m = new map_t(*other.payload_.m); break;
    case kBoxed: payload_.body = other.payload_.body->clone(); break;
    default: payload_ = other.payload_; break;
    }
}

// The copy is made before anything is released, so a throwing allocation leaves this value as it
// was, and assigning an element of its own list or map works.
CAny& CAny::operator=(const CAny& other) {
    if (this != &other) {
        CAny copy(other);
        move_assign(copy);
    }
    return *this;
}

// `other` may sit inside the content being replaced, for example an element of this value's own
// list. It is therefore emptied before `destroy` frees the old payload; destroying first would
// read freed memory.
void CAny::move_assign(CAny& other) noexcept {
    if (this == &other) return;
    const uint32_t old_kind = kind_;
    const payload_t old_payload = payload_;
    kind_ = other.kind_;
    payload_ = other.payload_;
    other.kind_ = kEmpty;
    other.payload_.u = 0;
    destroy(old_kind, old_payload);
}

void CAny::destroy(uint32_t kind, payload_t payload) noexcept {
    switch (kind) {
    case kText: delete payload.s; break;
    case kList: delete payload.l; break;
    case kMap: delete payload.m; break;
    case kBoxed: delete payload.body; break;
    default: break;
    }
}

// The map's transparent hash lets the key be searched without building a string. A returned
// reference into the map lasts only as long as that entry does.
const CAny& CAny::lookup(std::string_view key) const noexcept {
    static const CAny none;
    if (kind_ != kMap) return none;
    auto it = payload_.m->find(key);
    return it == payload_.m->end() ? none : it->second;
}

// Integers beyond 2^53 may be rounded. A boxed double comes back as a plain copy, as do empty
// values, lists, maps and boxes of other types.
CAny convert_to_double(const CAny& v) {
    switch (v.kind()) {
    case CAny::kBool: return boxed_double(v.boolean() ? 1.0 : 0.0);
    case CAny::kInt64: return boxed_double(static_cast<double>(v.int64()));
    case CAny::kUInt64: return boxed_double(static_cast<double>(v.uint64()));
    case CAny::kFloat: return boxed_double(v.real());
    case CAny::kText: return boxed_double(parse_double(*v.text()));
    case CAny::kBoxed:
        if (v.holds_long_double()) return boxed_double(static_cast<double>(*v.get<long double>()));
        return v;
    default: return v;
    }
}

CAny convert_to_float(const CAny& v) {
    switch (v.kind()) {
    case CAny::kBool: return CAny(v.boolean() ? 1.0f : 0.0f);
    // Going through double rounds twice. With the usual round-to-nearest, 2^60 + 2^36 + 1 becomes
    // 2^60 + 2^36 as a double and then 2^60 as a float, where a direct cast gives 2^60 + 2^37.
    case CAny::kInt64: return CAny(static_cast<float>(static_cast<double>(v.int64())));
    case CAny::kUInt64: return CAny(static_cast<float>(static_cast<double>(v.uint64())));
    case CAny::kText: return CAny(static_cast<float>(parse_double(*v.text())));
    case CAny::kBoxed:
        if (v.holds_double()) return CAny(static_cast<float>(*v.get<double>()));
        if (v.holds_long_double()) return CAny(static_cast<float>(*v.get<long double>()));
        return v;
    default: return v;
    }
}

CAny convert_to_int64(const CAny& v) {
    switch (v.kind()) {
    case CAny::kBool: return CAny(int64_t{v.boolean() ? 1 : 0});
    // Values above INT64_MAX wrap: 2^64 - 1 becomes -1.
    case CAny::kUInt64: return CAny(static_cast<int64_t>(v.uint64()));
    case CAny::kFloat: return CAny(truncate_to_int64(static_cast<double>(v.real())));
    case CAny::kText: return CAny(parse_int64(*v.text()));
    case CAny::kBoxed:
        if (v.holds_double()) return CAny(truncate_to_int64(*v.get<double>()));
        if (v.holds_long_double()) return CAny(truncate_to_int64(*v.get<long double>()));
        return v;
    default: return v;
    }
}

// Integers are true when not zero, real numbers from 0.5 upward: the integer -3 gives true, the
// float -3.0 false. Text is judged by its leading number, so "1" is true, while a text without one
// reads as 0 and is false.
CAny convert_to_bool(const CAny& v) {
    switch (v.kind()) {
    case CAny::kInt64: return CAny(v.int64() != 0);
    case CAny::kUInt64: return CAny(v.uint64() != 0);
    case CAny::kFloat: return CAny(v.real() >= 0.5f);
    case CAny::kText: return CAny(parse_double(*v.text()) >= 0.5);
    case CAny::kBoxed:
        if (v.holds_double()) return CAny(*v.get<double>() >= 0.5);
        if (v.holds_long_double()) return CAny(*v.get<long double>() >= 0.5L);
        return v;
    default: return v;
    }
}

// Texts and keys are written without quotes or escapes, so the output cannot be parsed back
// reliably. Map entries come in the hash table's order, and numbers follow the stream's own format
// settings.
void to_text(std::ostream& os, const CAny& v) {
    switch (v.kind()) {
    case CAny::kEmpty: os << "unknown"; break;
    case CAny::kBool: os << (v.boolean() ? "true" : "false"); break;
    case CAny::kInt64: os << v.int64(); break;
    case CAny::kUInt64: os << v.uint64(); break;
    case CAny::kFloat: os << v.real(); break;
    case CAny::kText: os << *v.text(); break;
    case CAny::kList: {
        os << '[';
        bool first = true;
        for (const CAny& e : *v.list()) {
            if (!first) os << ',';
            first = false;
            to_text(os, e);
        }
        os << ']';
        break;
    }
    case CAny::kMap: {
        os << '{';
        bool first = true;
        for (const auto& [key, e] : *v.map()) {
            if (!first) os << ',';
            first = false;
            os << key << ':';
            to_text(os, e);
        }
        os << '}';
        break;
    }
    case CAny::kBoxed:
        if (v.holds_double()) {
            os << *v.get<double>();
        } else if (v.holds_long_double()) {
            os << *v.get<long double>();
        } else {
            // A box that holds neither double type shows the name of its type in parentheses, not
            // its value.
            os << '(' << detail::clean_type_name(detail::body_type_name(*v.body())) << ')';
        }
        break;
    default: os << "(UNKNOWN)"; break;
    }
}

}  // namespace any
