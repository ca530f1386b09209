/*
 * Implements the 32-bit script functions and stores them in two global tables. A call first checks
 * its argument count and types, then reduces its numbers to uint32_t through to_bits32, works in
 * unsigned arithmetic and ends in one of the push helpers, which clear the stack and leave the
 * single result. The rotations, shifts, band, bor and bxor return unsigned numbers, while bnot,
 * extract, replace and the flag32 functions other than test return signed ones. The functions keep
 * no state between calls.
 */
#include "engine/lua_bit_libraries.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>

namespace dunvel::lua::bit_library_detail {

// Clamps where to_bits32 wraps: a count of 1e10 becomes INT32_MAX, so a shift by it moves every
// bit out. NaN is handled first because it fails both range comparisons and would reach the cast.
int32_t to_count(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (t >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(t);
}

uint32_t bits_at(lua_State* L, int index) { return dunvel::lua::to_bits32(lua_tonumber(L, index)); }

// A text that reads as a number passes too, since lua_isnumber accepts it.
bool all_numbers(lua_State* L, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!lua_isnumber(L, i)) return false;
    return true;
}

// luaL_error leaves through Lua's error jump, so callers need no return after fail.
[[noreturn]] int fail(lua_State* L, const char* format, const char* name) {
    lua_settop(L, 0);
    luaL_error(L, format, name);
    __builtin_unreachable();
}

int push_unsigned(lua_State* L, uint32_t value) {
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}
// Reads the bits as two's complement: 0xFFFFFFFF goes out as -1, where push_unsigned gives
// 4294967295.
int push_signed(lua_State* L, uint32_t value) {
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(value)));
    return 1;
}
int push_bool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

constexpr const char* kInvalid = "bit32.%s: invalid arguments.";

int bnot(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) fail(L, kInvalid, "bnot");
    return push_signed(L, ~bits_at(L, 1));
}

template <int Op> int fold(lua_State* L) {
    static constexpr const char* names[] = {"band", "bor", "bxor", "btest"};
    const int n = lua_gettop(L);
    if (n < 1 || !all_numbers(L, 1, n)) fail(L, kInvalid, names[Op]);
    // Starting from the first argument makes a single argument its own result. btest is band with
    // the result compared to 0.
    uint32_t r = bits_at(L, 1);
    for (int i = 2; i <= n; ++i) {
        const uint32_t v = bits_at(L, i);
        if (Op == 0 || Op == 3) r &= v;
        else if (Op == 1) r |= v;
        else r ^= v;
    }
    return Op == 3 ? push_bool(L, r != 0) : push_unsigned(L, r);
}

// Masking the count to 0..31 also covers negative counts: -1 & 31 is 31, and 31 places left equal
// one place right. Zero returns early because x >> 32 is undefined.
uint32_t rotl(uint32_t x, int32_t n) {
    const unsigned k = static_cast<uint32_t>(n) & 31u;
    return k == 0 ? x : (x << k) | (x >> (32 - k));
}
uint32_t shl(uint32_t x, int64_t n) {
    // Shifting a 32-bit value by 32 or more places is undefined in C++, so those counts are
    // answered here. A negative count shifts the other way.
    if (n <= -32 || n >= 32) return 0;
    return n >= 0 ? x << n : x >> -n;
}

template <int Op> int shift(lua_State* L) {
    static constexpr const char* names[] = {"lrotate", "rrotate", "lshift", "rshift", "arshift"};
    if (lua_gettop(L) != 2 || !all_numbers(L, 1, 2)) fail(L, kInvalid, names[Op]);
    const uint32_t x = bits_at(L, 1);
    // Held in 64 bits so that -n can be formed even for INT32_MIN.
    const int64_t n = to_count(lua_tonumber(L, 2));
    switch (Op) {
    case 0: return push_unsigned(L, rotl(x, static_cast<int32_t>(n)));
    case 1: return push_unsigned(L, rotl(x, static_cast<int32_t>(-n)));
    case 2: return push_unsigned(L, shl(x, n));
    case 3: return push_unsigned(L, shl(x, -n));
    default:
        // An arithmetic right shift fills with the sign bit: 0x80000000 by 4 gives 0xF8000000, and
        // by 32 or more just copies of the sign. Negative counts shift left and fill with zeros.
        if (n >= 32) return push_unsigned(L, (x & 0x80000000u) ? 0xFFFFFFFFu : 0u);
        if (n <= -32) return push_unsigned(L, 0);
        if (n >= 0) return push_unsigned(L, static_cast<uint32_t>(static_cast<int32_t>(x) >> n));
        return push_unsigned(L, x << -n);
    }
}

// The mask of a bit field after the range checks; raises their errors.
uint32_t field_mask(lua_State* L, const char* name, uint32_t field, uint32_t width) {
    if (field >= 32) {
        lua_settop(L, 0);
        luaL_error(L, "bit32.%s: out of range. field >= 32", name);
    }
    if (field + width - 1u >= 32u) {
        lua_settop(L, 0);
        luaL_error(L, "bit32.%s: out of range. (field + width) >= 32", name);
    }
    // A width of 32 passes the check above with field 0 and needs its own case, since 1u << 32 is
    // undefined. Width 8 gives 0xFF.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

int extract(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || n > 3 || !all_numbers(L, 1, n)) fail(L, kInvalid, "extract");
    const uint32_t x = bits_at(L, 1), field = bits_at(L, 2), width = n == 3 ? bits_at(L, 3) : 1u;
    const uint32_t mask = field_mask(L, "extract", field, width);
    // extract(0xABCD, 4, 8) shifts to 0xABC and masks to 0xBC, which is 188.
    return push_signed(L, (x >> field) & mask);
}

int replace(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 3 || n > 4 || !all_numbers(L, 1, n)) fail(L, kInvalid, "replace");
    const uint32_t x = bits_at(L, 1), v = bits_at(L, 2), field = bits_at(L, 3), width = n == 4 ? bits_at(L, 4) : 1u;
    // Bits of v beyond the width are cut off by m, so they can't spill into the neighbouring bits:
    // replace(0xFF, 0, 4, 4) has m = 0xF0 and gives 0x0F.
    const uint32_t m = field_mask(L, "replace", field, width) << field;
    return push_signed(L, ((v << field) & m) | (x & ~m));
}

// flag32: Op 0 up, 1 down, 2 set, 3 test.
template <int Op> int flags(lua_State* L) {
    static constexpr const char* names[] = {"up", "down", "set", "test"};
    const int n = lua_gettop(L);
    // set takes its boolean in argument 2, so its masks start at 3. The masks are joined by OR
    // before use: set(1, true, 2, 4) gives 7.
    const int first = Op == 2 ? 3 : 2;
    if (n < first || !lua_isnumber(L, 1) || !all_numbers(L, first + 1, n))
        fail(L, "flag32.%s: invalid arguments.", names[Op]);
    const uint32_t value = bits_at(L, 1);
    uint32_t mask = 0;
    for (int i = first; i <= n; ++i) mask |= bits_at(L, i);
    switch (Op) {
    case 0: return push_signed(L, value | mask);
    case 1: return push_signed(L, value & ~mask);
    case 2: return push_signed(L, lua_toboolean(L, 2) ? value | mask : value & ~mask);
    default: return push_bool(L, (value & mask) != 0);
    }
}

// The list ends at the entry with a null name. lua_setfield pops the function and lua_setglobal
// the table, so the stack ends as it began.
void set_table(lua_State* L, const char* name, const luaL_Reg* functions) {
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_setglobal(L, name);
}

}  // namespace dunvel::lua::bit_library_detail

namespace dunvel::lua {

uint32_t to_bits32(double value) {
    if (std::isnan(value) || std::isinf(value)) return 0;
    // fmod brings the value into the range of uint32_t before the cast, which would be undefined
    // outside it. -3.7 truncates to -3 and becomes 4294967293.
    double r = std::fmod(std::trunc(value), 4294967296.0);
    if (r < 0) r += 4294967296.0;
    return static_cast<uint32_t>(r);
}

void open_bit_libraries(lua_State* L) {
    namespace d = bit_library_detail;
    // The template number picks both the operation and the entry of that function's names array
    // used in its errors, so the two must stay in step.
    static const luaL_Reg bit32[] = {{"bnot", &d::bnot},          {"band", &d::fold<0>},      {"bor", &d::fold<1>},
                                     {"bxor", &d::fold<2>},       {"lrotate", &d::shift<0>},  {"rrotate", &d::shift<1>},
                                     {"lshift", &d::shift<2>},    {"rshift", &d::shift<3>},   {"arshift", &d::shift<4>},
                                     {"extract", &d::extract},    {"replace", &d::replace},   {"btest", &d::fold<3>},
                                     {nullptr, nullptr}};
    static const luaL_Reg flag32[] = {
        {"up", &d::flags<0>}, {"down", &d::flags<1>}, {"set", &d::flags<2>}, {"test", &d::flags<3>}, {nullptr, nullptr}};
    d::set_table(L, "bit32", bit32);
    d::set_table(L, "flag32", flag32);
}

}  // namespace dunvel::lua
