// The engine's tagged value: empty, a boolean, a signed or unsigned 64-bit
// integer, a single-precision float, a text, a list, a map, or a boxed value
// of any other copyable type (double-precision numbers are held boxed).
// A value owns what its payload points to and copies deeply. Menu items carry
// one as their user value, stored callbacks receive one and the battle
// configuration is a list of them.
//
// Lists, maps and to_text recurse over nested values: values are built by
// program code, and whoever builds one from outside data bounds its depth.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace any {

namespace detail {

template <class T> class any_body_t;

// Base of every boxed value.
template <> class any_body_t<void> {
public:
    virtual ~any_body_t() = default;
    // A new heap copy of the same concrete body.
    [[nodiscard]] virtual any_body_t* clone() const = 0;
    // The held value's type (for a boxed double, that of double).
    virtual const std::type_info& type() const noexcept = 0;

protected:
    any_body_t() = default;
    any_body_t(const any_body_t&) = default;
    any_body_t& operator=(const any_body_t&) = delete;
};

template <class T> class any_body_t final : public any_body_t<void> {
public:
    explicit any_body_t(T v) : value(std::move(v)) {}
    [[nodiscard]] any_body_t* clone() const override { return new any_body_t(*this); }
    const std::type_info& type() const noexcept override { return typeid(T); }

    T value;
};

// The display name of a type as the run-time type name gives it: the words
// class and struct dropped, the box around the held type taken off, no blank
// before ">" and none at the end. Exposed for tests.
std::string clean_type_name(const std::string& name);

// The demangled run-time name of a boxed body's own type.
std::string body_type_name(const any_body_t<void>& body);

struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

}  // namespace detail

class CAny {
public:
    enum kind_t : uint32_t {
        kEmpty = 0,
        kBool = 1,
        kInt64 = 2,
        kUInt64 = 3,
        kFloat = 4,
        kText = 5,
        kList = 6,
        kMap = 7,
        kBoxed = 8,
    };
    using list_t = std::vector<CAny>;
    using map_t = std::unordered_map<std::string, CAny, detail::text_hash, std::equal_to<>>;

    CAny() noexcept { payload_.u = 0; }
    explicit CAny(bool b) noexcept : kind_(kBool) { payload_.u = 0, payload_.b = b; }
    explicit CAny(int64_t i) noexcept : kind_(kInt64) { payload_.i = i; }
    explicit CAny(uint64_t u) noexcept : kind_(kUInt64) { payload_.u = u; }
    explicit CAny(float f) noexcept : kind_(kFloat) { payload_.u = 0, payload_.f = f; }
    explicit CAny(std::string text);
    explicit CAny(const char* text) : CAny(std::string(text ? text : "")) {}
    explicit CAny(list_t list);
    explicit CAny(map_t map);
    // An empty map as the engine makes them: 8 buckets, load factor at most 1.
    static CAny make_map();

    template <class T> static CAny boxed(T value) {
        CAny a;
        a.payload_.body = new detail::any_body_t<T>(std::move(value));
        a.kind_ = kBoxed;
        return a;
    }

    CAny(const CAny& other);
    CAny(CAny&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
        other.kind_ = kEmpty;
        other.payload_.u = 0;
    }
    CAny& operator=(const CAny& other);
    CAny& operator=(CAny&& other) noexcept {
        move_assign(other);
        return *this;
    }
    ~CAny() { destroy(kind_, payload_); }

    // Takes the other value's kind and payload and leaves it empty; the
    // previous content is destroyed last.
    void move_assign(CAny& other) noexcept;

    uint32_t kind() const noexcept { return kind_; }
    // The payload of that kind; false or 0 for a value of another kind.
    [[nodiscard]] bool boolean() const noexcept { return kind_ == kBool && payload_.b; }
    int64_t int64() const noexcept { return kind_ == kInt64 ? payload_.i : 0; }
    uint64_t uint64() const noexcept { return kind_ == kUInt64 ? payload_.u : 0; }
    float real() const noexcept { return kind_ == kFloat ? payload_.f : 0.0f; }
    // Null for a value of another kind.
    [[nodiscard]] const std::string* text() const noexcept { return kind_ == kText ? payload_.s : nullptr; }
    [[nodiscard]] list_t* list() noexcept { return kind_ == kList ? payload_.l : nullptr; }
    [[nodiscard]] const list_t* list() const noexcept { return kind_ == kList ? payload_.l : nullptr; }
    [[nodiscard]] map_t* map() noexcept { return kind_ == kMap ? payload_.m : nullptr; }
    [[nodiscard]] const map_t* map() const noexcept { return kind_ == kMap ? payload_.m : nullptr; }
    [[nodiscard]] const detail::any_body_t<void>* body() const noexcept { return kind_ == kBoxed ? payload_.body : nullptr; }

    // The value under a key of a map; for a missing key or a value that is no
    // map, one shared empty value.
    const CAny& lookup(std::string_view key) const noexcept;

    template <class T> bool holds() const noexcept {
        return kind_ == kBoxed && dynamic_cast<const detail::any_body_t<T>*>(payload_.body) != nullptr;
    }
    // The boxed value; std::bad_cast when the value holds no T.
    template <class T> T* get() {
        if (kind_ != kBoxed) throw std::bad_cast();
        return &dynamic_cast<detail::any_body_t<T>&>(*payload_.body).value;
    }
    template <class T> const T* get() const { return const_cast<CAny*>(this)->get<T>(); }

    void set_boxed_double(double d) { *this = boxed(d); }
    [[nodiscard]] bool holds_double() const noexcept { return holds<double>(); }
    [[nodiscard]] bool holds_long_double() const noexcept { return holds<long double>(); }
    [[nodiscard]] double* get_double() { return get<double>(); }
    long double* get_long_double() { return get<long double>(); }

private:
    union payload_t {
        bool b;
        int64_t i;
        uint64_t u;
        float f;
        std::string* s;
        list_t* l;
        map_t* m;
        detail::any_body_t<void>* body;
    };
    static void destroy(uint32_t kind, payload_t payload) noexcept;

    uint32_t kind_ = kEmpty;
    payload_t payload_;
};

// Each returns a new value; the source is unchanged. Where a source cannot be
// converted the result is a copy of the source with its own kind, so a caller
// that needs the converted kind checks the result's kind.
CAny convert_to_double(const CAny& value);  // kind 8, a boxed double
CAny convert_to_float(const CAny& value);   // kind 4
CAny convert_to_int64(const CAny& value);   // kind 2
CAny convert_to_bool(const CAny& value);    // kind 1

// Writes the display text of a value.
void to_text(std::ostream& stream, const CAny& value);

}  // namespace any
