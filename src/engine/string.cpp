/*
 * Makes, shares and frees string bodies, and builds the formatter and the code page conversions on
 * top of them. A new body starts with count 1, gets its characters and is handed to one string;
 * copies then raise the count, and the last release frees the block. Characters are written here
 * only before a body is shared, so copies can be read without a lock and the hash can be cached.
 * Formatting and conversion to engine text measure first, then make a body, fill it, fix its
 * length and adopt it; when nothing comes out, the result is a null body.
 */
#include "engine/string.h"

#include "platform/win32.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace dunvel {

// Header of a body; the characters and a zero byte follow it in one block of
// length + 17 bytes (4 bytes more than the fields need, kept as the layout is).
struct basic_string_t<char>::body_t {
    std::atomic<int32_t> count;
    // Characters before the terminating zero. The block may hold more, since set_length changes
    // this number without reallocating.
    uint32_t length;
    // 0 means not computed yet.
    std::atomic<uint32_t> hash;
    char chars[1];
};
// The block size in make_body counts on this offset: 12 bytes of header, the characters and the
// zero need length + 13.
static_assert(offsetof(basic_string_t<char>::body_t, chars) == 12);

namespace {
// The conversions' error texts name the 16-bit character type as the system's
// other builds spell it.
#define kNarrowCast "string_cast_t<char,wchar" "_t>::work_t<R>"
#define kWideCast "string_cast_t<wchar" "_t,char>::work_t<R>"
constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
// What c_str returns for a null body, so that callers get a terminated text and not a null
// pointer.
const char kEmpty[1] = {0};
}  // namespace

// The block comes from malloc, so the atomics are constructed in place and a body is given up with
// free, not delete. The zeroed characters keep the text terminated even if the caller fills only
// part of it.
basic_string_t<char>::body_t* basic_string_t<char>::make_body(uint32_t length) {
    void* block = std::malloc(static_cast<size_t>(length) + 17);
    if (!block) throw std::bad_alloc();
    auto* b = static_cast<body_t*>(block);
    new (&b->count) std::atomic<int32_t>(1);
    b->length = length;
    new (&b->hash) std::atomic<uint32_t>(0);
    std::memset(b->chars, 0, static_cast<size_t>(length) + 1);
    return b;
}

char* basic_string_t<char>::chars_of(body_t* body) noexcept { return body->chars; }

// The length must not exceed the one the body was made with, and the body must not be shared yet,
// or other strings would see their text change.
void basic_string_t<char>::set_length(body_t* body, uint32_t length) noexcept {
    body->length = length;
    body->chars[length] = 0;
}

// Ignores the count, so it fits only a body that no string has adopted.
void basic_string_t<char>::free_body(body_t* body) noexcept { std::free(body); }

void basic_string_t<char>::release(body_t* body) noexcept {
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder. The
    // acquire-release order puts the other holders' uses of the body before the free.
    if (body && body->count.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(body);
}

basic_string_t<char>::basic_string_t(const char* text) : basic_string_t(text, -1) {}

// A length of 0 or more copies exactly that many characters, inner zeros included. With null or
// nothing to copy, body_ stays null, which empty() relies on.
basic_string_t<char>::basic_string_t(const char* chars, int length) {
    if (!chars) return;
    size_t n = length < 0 ? std::strlen(chars) : static_cast<size_t>(length);
    if (n == 0) return;
    body_ = make_body(static_cast<uint32_t>(n));
    std::memcpy(body_->chars, chars, n);
}

basic_string_t<char>::basic_string_t(const std::string& s) : basic_string_t(std::string_view(s)) {}

basic_string_t<char>::basic_string_t(std::string_view s) {
    if (s.empty()) return;
    body_ = make_body(static_cast<uint32_t>(s.size()));
    std::memcpy(body_->chars, s.data(), s.size());
}

basic_string_t<char>::basic_string_t(const basic_string_t& other) noexcept : body_(other.body_) {
    // Relaxed order is enough to take a share, as the source string keeps the body alive
    // meanwhile.
    if (body_) body_->count.fetch_add(1, std::memory_order_relaxed);
}

basic_string_t<char>& basic_string_t<char>::operator=(const basic_string_t& other) noexcept {
    // Install first, release second: assigning a string to itself keeps the body.
    body_t* previous = body_;
    body_ = other.body_;
    if (body_) body_->count.fetch_add(1, std::memory_order_relaxed);
    release(previous);
    return *this;
}

basic_string_t<char>& basic_string_t<char>::operator=(basic_string_t&& other) noexcept {
    // Without this test, moving a string onto itself would null body_ and then release the text.
    if (this != &other) {
        body_t* previous = body_;
        body_ = other.body_;
        other.body_ = nullptr;
        release(previous);
    }
    return *this;
}

const char* basic_string_t<char>::c_str() const noexcept { return body_ ? body_->chars : kEmpty; }
uint32_t basic_string_t<char>::length() const noexcept { return body_ ? body_->length : 0; }
int32_t basic_string_t<char>::use_count() const noexcept { return body_ ? body_->count.load() : 0; }

uint32_t string_hash(const string_t& s) noexcept {
    auto* b = s.body_;
    if (!b) return kFnvBasis;
    uint32_t cached = b->hash.load(std::memory_order_relaxed);
    if (cached) return cached;
    // FNV-1 over about ten sampled characters, so long keys hash in constant time.
    uint32_t h = kFnvBasis;
    // Length 25 gives step 3 and samples positions 0 to 24, nine characters; length 9 gives step 1
    // and reads them all. Keys that differ only between samples hash alike and are told apart by
    // operator==.
    const uint32_t step = b->length / 10 + 1;
    for (uint32_t p = 0; p < b->length; p += step) {
        h *= kFnvPrime;
        // Sign-extended: 0x81 enters as 0xFFFFFF81 and changes the upper bits too.
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(b->chars[p])));
    }
    if (h == 0) h = 1;
    b->hash.store(h, std::memory_order_relaxed);
    return h;
}

// Measuring and printing each read their own copy of args, as a va_list cannot be read twice. The
// text is complete before target changes, so target's own characters may be among the arguments.
// An error or an empty text leaves target empty.
string_t& string_vformat(string_t& target, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int measured = _vscprintf(format, measure);
    va_end(measure);
    string_t result;
    if (measured > 0) {
        auto* b = string_t::make_body(static_cast<uint32_t>(measured));
        va_list print;
        va_copy(print, args);
        int printed = _vsnprintf(b->chars, static_cast<size_t>(measured) + 1, format, print);
        va_end(print);
        if (printed == -1) printed = 0;
        uint32_t n = static_cast<uint32_t>(printed < measured ? printed : measured);
        if (n == 0) {
            std::free(b);
        } else {
            string_t::set_length(b, n);
            result = string_t::adopt(b);
        }
    }
    target = std::move(result);
    return target;
}

string_t& string_format(string_t& target, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    string_vformat(target, format, ap);
    va_end(ap);
    return target;
}

string_t make_string(const char* format, ...) {
    string_t s;
    va_list ap;
    va_start(ap, format);
    string_vformat(s, format, ap);
    va_end(ap);
    return s;
}

string_t string_cast_t<char, char16_t>::work(const char16_t* text, size_t count) {
    // The system call takes an int, so a larger count is refused before the cast could change it.
    if (count > static_cast<size_t>(INT_MAX))
        throw std::length_error(kNarrowCast " length limit is std::numeric_limits<int>::max().");
    if (!text || count == 0) return {};
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    // n + 1 is passed as an int below and would overflow here.
    if (n == INT_MAX)
        throw std::length_error(kNarrowCast " size limit is std::numeric_limits<int>::max().");
    auto* b = string_t::make_body(static_cast<uint32_t>(n) + 1);
    int converted = WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(count), string_t::chars_of(b), n + 1, nullptr, nullptr);
    if (converted == -1) converted = static_cast<int>(std::strlen(string_t::chars_of(b)));
    uint32_t len = static_cast<uint32_t>(converted < n + 1 ? converted : n + 1);
    if (len == 0) {
        string_t::free_body(b);
        return {};
    }
    string_t::set_length(b, len);
    return string_t::adopt(b);
}

std::u16string string_cast_t<char16_t, char>::work(const char* text, size_t count) {
    if (count > static_cast<size_t>(INT_MAX))
        throw std::length_error(kWideCast " length limit is std::numeric_limits<int>::max().");
    if (!text || count == 0) return {};
    const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(count), nullptr, 0);
    if (n <= 0) return {};
    if (n == INT_MAX)
        throw std::length_error(kWideCast " size limit is std::numeric_limits<int>::max().");
    // Room beyond the measured count; the resize at the end cuts the text to what was converted.
    std::u16string out(static_cast<size_t>(n) + 2, u'\0');
    int converted = MultiByteToWideChar(CP_THREAD_ACP, 0, text, static_cast<int>(count), out.data(), n + 1);
    if (converted == -1) converted = static_cast<int>(std::char_traits<char16_t>::length(out.c_str()));
    out.resize(static_cast<size_t>(converted > 0 ? converted : 0));
    return out;
}

std::u16string to_wide(const string_t& s) { return string_cast_t<char16_t, char>::work(s.c_str(), s.length()); }
string_t to_engine(std::u16string_view s) { return string_cast_t<char, char16_t>::work(s.data(), s.size()); }

string_t upper_cp932(std::string_view text) {
    std::string upper(text);
    for (size_t i = 0; i < upper.size(); ++i) {
        const auto c = static_cast<unsigned char>(upper[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            // In 0x83 0x61 the second byte equals 'a' but belongs to the character. A lead byte at
            // the very end just ends the loop.
            ++i;  // the trail byte
        } else if (c >= 'a' && c <= 'z') {
            upper[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return string_t(upper);
}

// Adds a half away from zero and drops the fraction, then moves an odd result of an exact tie back
// by one: 2.5 gives 3, then 2; 3.5 gives 4 and stays; -2.5 gives -3, then -2.
float round_half_even(float x) {
    const bool s = x < 0.0f;
    const float c = x + (s ? -0.5f : 0.5f);
    const float d = c < 0.0f ? std::ceil(c) : std::floor(c);
    // The tie test comes first, so the cast runs only for values with a fraction, which in a float
    // are far inside the range of long long.
    if (x - std::floor(x) == 0.5f && (static_cast<long long>(d) & 1) != 0) return s ? d + 1.0f : d - 1.0f;
    return d;
}

}  // namespace dunvel
