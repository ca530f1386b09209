// The engine's 8-bit string: an immutable value whose copies share one heap
// body through an atomic reference count. The empty string is a null pointer;
// nothing ever makes a body of zero characters. The body caches its hash.
// Also: conversion between engine text (code page 932) and UTF-16, the
// printf-style formatter that produces an engine string, and round_half_even.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dunvel {

template <class Ch> class basic_string_t;

template <> class basic_string_t<char> {
public:
    basic_string_t() noexcept {}  // user-provided, so a const empty string needs no initialiser
    basic_string_t(const char* text);  // string_from_cstr: null or "" give the empty string
    basic_string_t(const char* chars, int length);  // length -1: up to the terminating zero
    explicit basic_string_t(const std::string& s);
    explicit basic_string_t(std::string_view s);
    basic_string_t(const basic_string_t& other) noexcept;
    basic_string_t(basic_string_t&& other) noexcept : body_(other.body_) { other.body_ = nullptr; }
    ~basic_string_t() { release(body_); }

    basic_string_t& operator=(const basic_string_t& other) noexcept;
    basic_string_t& operator=(basic_string_t&& other) noexcept;

    [[nodiscard]] const char* c_str() const noexcept;
    uint32_t length() const noexcept;
    size_t size() const noexcept { return length(); }
    [[nodiscard]] bool empty() const noexcept { return body_ == nullptr; }
    std::string_view view() const noexcept { return {c_str(), length()}; }
    std::string str() const { return std::string(view()); }

    // How many strings share this body (0 for the empty string); for tests.
    int32_t use_count() const noexcept;
    [[nodiscard]] const void* body() const noexcept { return body_; }

    friend uint32_t string_hash(const basic_string_t& s) noexcept;
    friend basic_string_t& string_format(basic_string_t& target, const char* format, ...);
    friend basic_string_t& string_vformat(basic_string_t& target, const char* format, va_list args);

    friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
        return a.body_ == b.body_ || a.view() == b.view();
    }
    friend bool operator<(const basic_string_t& a, const basic_string_t& b) noexcept { return a.view() < b.view(); }

    struct body_t;
    // Takes ownership of a freshly made body (count 1).
    static basic_string_t adopt(body_t* body) noexcept {
        basic_string_t s;
        s.body_ = body;
        return s;
    }
    [[nodiscard]] static body_t* make_body(uint32_t length);  // count 1, hash 0, characters zeroed
    [[nodiscard]] static char* chars_of(body_t* body) noexcept;
    static void set_length(body_t* body, uint32_t length) noexcept;
    static void free_body(body_t* body) noexcept;

private:
    static void release(body_t* body) noexcept;
    body_t* body_ = nullptr;
};

using string_t = basic_string_t<char>;

uint32_t string_hash(const string_t& s) noexcept;
string_t& string_format(string_t& target, const char* format, ...);
string_t& string_vformat(string_t& target, const char* format, va_list args);
// A new string from a format.
string_t make_string(const char* format, ...);

// Conversions between 16-bit text and engine text in the thread code page.
template <class To, class From> struct string_cast_t;

template <> struct string_cast_t<char, char16_t> {
    // Throws std::length_error beyond INT_MAX code units.
    static string_t work(const char16_t* text, size_t count);
};

template <> struct string_cast_t<char16_t, char> {
    static std::u16string work(const char* text, size_t count);
};

std::u16string to_wide(const string_t& s);
string_t to_engine(std::u16string_view s);

// Upper case of code page 932 text: ASCII a to z become capitals; a lead byte
// (0x81 to 0x9F, 0xE0 to 0xFC) and the byte after it are kept as they are, so
// a double-byte character whose trail byte looks like a small letter stays
// intact. Stands in for the system's multibyte-aware upper-casing, of which
// only this much is used.
string_t upper_cp932(std::string_view text);

// Nearest integer, halves to the even neighbour, all in single precision.
float round_half_even(float x);

}  // namespace dunvel

template <> struct std::hash<dunvel::string_t> {
    size_t operator()(const dunvel::string_t& s) const noexcept { return dunvel::string_hash(s); }
};
