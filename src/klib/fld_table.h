// Lazily loaded database tables.
//
// A table is one process-wide object per data file (path kind 4,
// "data\<name>.dat", loose file first, else the archives; a fixed-record file,
// see klib/fld.h). Nothing is read until the first lookup; that lookup loads
// the whole file under the table's own mutex, lets the table's operate step
// rewrite the fresh records, sorts them stably by the table's order and keeps
// the file image. A loaded table is reached without locking.
//
// Records are never copied out of the image: a record type is a view over
// one record's bytes (a null view is "no record") whose accessors read each
// field at its offset, little-endian:
//
//   struct skillinf_t : dunvel::fld_record<skillinf_t, 28> {
//       using fld_record::fld_record;
//       static constexpr size_t order_offset = 24;
//       int32_t id() const { return field<int32_t, 0>(); }
//       float power() const { return field<float, 4>(); }
//       std::string_view name() const { return text<8, 16>(); }
//       using fld_less = dunvel::fld_detail::key_less<skillinf_t, int32_t, &skillinf_t::id>;
//   };
//   dunvel::fld_t<skillinf_t, skillinf_t::fld_less, dunvel::fld_detail::recorde_order_t> g_skills("btSkill");
//   if (skillinf_t s = g_skills.find(12)) use(s.power());
//
// Field offsets are checked against the record size when the accessor is
// compiled. Records (and views of them) stay valid until the table's next
// request_reload, which may run only while no other thread reads the table.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace dunvel {

// ---- Records ---------------------------------------------------------------

// Base of a record view: T is the record type, Size its size in the file.
template <class T, size_t Size> class fld_record {
public:
    static constexpr size_t size = Size;

    constexpr fld_record() noexcept = default;
    explicit constexpr fld_record(const uint8_t* bytes) noexcept : p_(bytes) {}
    // A view of the record at the start of `bytes`; a null view when they are too few.
    static T parse(std::span<const uint8_t> bytes) noexcept { return bytes.size() >= Size ? T(bytes.data()) : T(); }

    explicit operator bool() const noexcept { return p_ != nullptr; }
    [[nodiscard]] const uint8_t* data() const noexcept { return p_; }
    std::span<const uint8_t, Size> bytes() const noexcept { return std::span<const uint8_t, Size>(p_, Size); }
    // The same record (not the same contents).
    friend bool operator==(const fld_record& a, const fld_record& b) noexcept { return a.p_ == b.p_; }

protected:
    // An integer or floating-point field at Offset, little-endian.
    template <class V, size_t Offset> V field() const noexcept {
        static_assert(std::is_arithmetic_v<V> && !std::is_same_v<V, bool>);
        static_assert(Offset + sizeof(V) <= Size, "field runs past the end of the record");
        using bits_t = std::conditional_t<sizeof(V) == 1, uint8_t,
                       std::conditional_t<sizeof(V) == 2, uint16_t,
                       std::conditional_t<sizeof(V) == 4, uint32_t, uint64_t>>>;
        bits_t bits = 0;
        for (size_t i = 0; i < sizeof(V); ++i) bits |= static_cast<bits_t>(static_cast<bits_t>(p_[Offset + i]) << (8 * i));
        if constexpr (std::is_floating_point_v<V>)
            return std::bit_cast<V>(bits);
        else
            return static_cast<V>(bits);
    }
    // A text field of Length bytes at Offset: up to its first zero byte, or all of it.
    template <size_t Offset, size_t Length> std::string_view text() const noexcept {
        static_assert(Offset + Length <= Size, "field runs past the end of the record");
        const char* s = reinterpret_cast<const char*>(p_ + Offset);
        return std::string_view(s, static_cast<size_t>(std::find(s, s + Length, '\0') - s));
    }

private:
    const uint8_t* p_ = nullptr;
};

// Records as a random-access sequence of views.
template <class T> class fld_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = T;
    using pointer = void;

    constexpr fld_iterator() noexcept = default;
    explicit constexpr fld_iterator(const uint8_t* p) noexcept : p_(p) {}

    T operator*() const noexcept { return T(p_); }
    T operator[](difference_type n) const noexcept { return T(p_ + n * stride); }
    fld_iterator& operator++() noexcept { p_ += stride; return *this; }
    fld_iterator operator++(int) noexcept { fld_iterator old = *this; p_ += stride; return old; }
    fld_iterator& operator--() noexcept { p_ -= stride; return *this; }
    fld_iterator operator--(int) noexcept { fld_iterator old = *this; p_ -= stride; return old; }
    fld_iterator& operator+=(difference_type n) noexcept { p_ += n * stride; return *this; }
    fld_iterator& operator-=(difference_type n) noexcept { p_ -= n * stride; return *this; }
    friend fld_iterator operator+(fld_iterator it, difference_type n) noexcept { return it += n; }
    friend fld_iterator operator+(difference_type n, fld_iterator it) noexcept { return it += n; }
    friend fld_iterator operator-(fld_iterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(fld_iterator a, fld_iterator b) noexcept { return (a.p_ - b.p_) / stride; }
    friend bool operator==(fld_iterator a, fld_iterator b) noexcept = default;
    friend auto operator<=>(fld_iterator a, fld_iterator b) noexcept { return a.p_ <=> b.p_; }

    [[nodiscard]] const uint8_t* data() const noexcept { return p_; }

private:
    static constexpr difference_type stride = static_cast<difference_type>(T::size);
    const uint8_t* p_ = nullptr;
};

// A run of records: the whole table, or the records of one key.
template <class T> class fld_range {
public:
    constexpr fld_range() noexcept = default;
    constexpr fld_range(fld_iterator<T> first, fld_iterator<T> last) noexcept : first_(first), last_(last) {}

    fld_iterator<T> begin() const noexcept { return first_; }
    fld_iterator<T> end() const noexcept { return last_; }
    size_t size() const noexcept { return static_cast<size_t>(last_ - first_); }
    [[nodiscard]] bool empty() const noexcept { return first_ == last_; }
    T operator[](size_t i) const noexcept { return first_[static_cast<std::ptrdiff_t>(i)]; }

private:
    fld_iterator<T> first_, last_;
};

namespace fld_detail {

// The records of a table being loaded, still writable by its operate step.
template <class T> class image_t {
public:
    image_t(uint8_t* first, size_t count) noexcept : first_(first), count_(count) {}
    size_t size() const noexcept { return count_; }
    std::span<uint8_t, T::size> operator[](size_t i) const noexcept {
        return std::span<uint8_t, T::size>(first_ + i * T::size, T::size);
    }
    T record(size_t i) const noexcept { return T(first_ + i * T::size); }

private:
    uint8_t* first_;
    size_t count_;
};

// Writes an integer or floating-point field at Offset of a writable record, little-endian.
template <class V, size_t Offset, size_t Size> void store(std::span<uint8_t, Size> record, V value) noexcept {
    static_assert(std::is_arithmetic_v<V> && !std::is_same_v<V, bool>);
    static_assert(Offset + sizeof(V) <= Size, "field runs past the end of the record");
    uint64_t bits = 0;
    if constexpr (std::is_floating_point_v<V>) {
        using same_size_t = std::conditional_t<sizeof(V) == 4, uint32_t, uint64_t>;
        bits = std::bit_cast<same_size_t>(value);
    } else {
        bits = static_cast<std::make_unsigned_t<V>>(value);
    }
    for (size_t i = 0; i < sizeof(V); ++i) record[Offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// As an operate step: nothing. As an order: the records keep file order.
struct no_operate {
    template <class T> void operator()(const image_t<T>&) const noexcept {}
};

// Writes each record's position in the file (0, 1, 2 ...) into its 32-bit
// order field at T::order_offset before the sort, so that file order stays
// known afterwards.
struct recorde_order_t {
    template <class T> void operator()(const image_t<T>& records) const noexcept {
        for (size_t i = 0; i < records.size(); ++i)
            store<int32_t, T::order_offset>(records[i], static_cast<int32_t>(i));
    }
};

// An order by one key field read by `Key`, ascending; it also compares a
// record with a key, for lookups.
template <class T, class K, K (T::*Key)() const> struct key_less {
    bool operator()(const T& a, const T& b) const noexcept { return (a.*Key)() < (b.*Key)(); }
    bool operator()(const T& a, const K& b) const noexcept { return (a.*Key)() < b; }
    bool operator()(const K& a, const T& b) const noexcept { return a < (b.*Key)(); }
};

// Sorts `count` records of T stably by `less`, in place.
template <class T, class Less> void stable_sort_records(uint8_t* first, size_t count, const Less& less) {
    const auto at = [first](size_t i) { return T(first + i * T::size); };
    size_t i = 1;
    while (i < count && !less(at(i), at(i - 1))) ++i;
    if (i >= count) return;  // already in order, as most table files are
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(at(a), at(b)); });
    std::vector<uint8_t> sorted(count * T::size);
    for (size_t n = 0; n < count; ++n) std::memcpy(sorted.data() + n * T::size, first + order[n] * T::size, T::size);
    std::memcpy(first, sorted.data(), sorted.size());
}

struct local_free {
    void operator()(uint8_t* block) const noexcept;
};
using buffer_t = std::unique_ptr<uint8_t, local_free>;

}  // namespace fld_detail

// ---- Tables ----------------------------------------------------------------

template <class T, class Less = typename T::fld_less, class Operate = fld_detail::no_operate> class fld_t;

// What every table shares: the name, the lock, the flag and the file image.
template <> class fld_t<void, fld_detail::no_operate, fld_detail::no_operate> {
public:
    // `name` is the data name ("btUnit"), kept as given. Without a header the
    // file is nothing but records. Constant-initialised when global, so a
    // table may be used by other static initialisers.
    explicit constexpr fld_t(const char* name, bool has_header = true) noexcept
        : name_(name ? name : ""), has_header_(has_header) {}
    virtual ~fld_t() = default;
    fld_t(const fld_t&) = delete;
    fld_t& operator=(const fld_t&) = delete;

    [[nodiscard]] const char* name() const noexcept { return name_; }

    // Loads the table unless it is loaded. Once it returns, the records are
    // complete and may be read without the lock: the loaded flag is published
    // only after the records are in place.
    void fld_ensure_loaded();
    // Drops the records and has the next access read the file again; nothing
    // when the table is not loaded.
    void request_reload();
    [[nodiscard]] bool loaded() const noexcept { return !need_load_.load(std::memory_order_acquire); }

protected:
    // Reads the file and replaces the records; called with the lock held.
    // An operate step must not look its own table up.
    virtual void load() = 0;
    // Releases the image; called with the lock held.
    virtual void unload() = 0;

    // A file image being loaded: its records start at `first`.
    struct file_image_t {
        fld_detail::buffer_t buffer;
        uint8_t* first = nullptr;
        size_t count = 0;
    };
    // Reads the table file and finds its records; count 0 when there is no
    // file, the header is unusable or there are no records.
    file_image_t read_image(size_t record_size) const;
    // Makes the image the table's records (an empty image empties the table).
    void install(file_image_t image, size_t record_size) noexcept;
    void release() noexcept;

    [[nodiscard]] const uint8_t* first() const noexcept { return begin_; }
    [[nodiscard]] const uint8_t* last() const noexcept { return end_; }

private:
    const char* name_;
    std::mutex mutex_;
    bool has_header_;
    std::atomic<bool> need_load_{true};
    fld_detail::buffer_t buffer_;
    const uint8_t* begin_ = nullptr;
    const uint8_t* end_ = nullptr;
};

using fld_base_t = fld_t<void, fld_detail::no_operate, fld_detail::no_operate>;

// A table of records of type T, ordered by Less (fld_detail::no_operate: file
// order) after the operate step has run over them.
template <class T, class Less, class Operate> class fld_t : public fld_base_t {
public:
    using record_type = T;
    using range_type = fld_range<T>;
    static constexpr bool sorted = !std::is_same_v<Less, fld_detail::no_operate>;
    static_assert(T::size > 0);

    using fld_base_t::fld_base_t;

    // Every record, in order; empty when the file was missing or unusable.
    range_type records() {
        fld_ensure_loaded();
        return range_type(fld_iterator<T>(first()), fld_iterator<T>(last()));
    }

    // The record whose key equals `key`, or a null view.
    template <class K> T find(const K& key) {
        static_assert(sorted, "a table in file order has no lookup by key");
        const range_type all = records();
        const fld_iterator<T> at = lower_bound(all, key);
        if (at == all.end() || Less{}(key, *at)) return T();
        return *at;
    }
    // The records whose key equals `key`; empty (at the lower bound) when none.
    template <class K> range_type equal_range(const K& key) {
        static_assert(sorted, "a table in file order has no lookup by key");
        const range_type all = records();
        const fld_iterator<T> low = lower_bound(all, key);
        return range_type(low, upper_bound(range_type(low, all.end()), key));
    }

protected:
    void load() override {
        file_image_t image = read_image(T::size);
        if (image.count > 0) {
            Operate{}(fld_detail::image_t<T>(image.first, image.count));
            if constexpr (sorted) fld_detail::stable_sort_records<T>(image.first, image.count, Less{});
        }
        install(std::move(image), T::size);
    }
    void unload() override { release(); }

private:
    template <class K> static fld_iterator<T> lower_bound(const range_type& range, const K& key) {
        fld_iterator<T> first = range.begin();
        size_t count = range.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (Less{}(first[static_cast<std::ptrdiff_t>(half)], key)) {
                first += static_cast<std::ptrdiff_t>(half + 1);
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }
    template <class K> static fld_iterator<T> upper_bound(const range_type& range, const K& key) {
        fld_iterator<T> first = range.begin();
        size_t count = range.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (!Less{}(key, first[static_cast<std::ptrdiff_t>(half)])) {
                first += static_cast<std::ptrdiff_t>(half + 1);
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }
};

}  // namespace dunvel
