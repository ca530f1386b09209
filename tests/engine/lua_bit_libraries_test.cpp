// The bit32 and flag32 libraries in a real Lua state: a table of calls with
// their answers or error texts, and the number-to-32-bits rule.
#include "engine/lua_bit_libraries.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <limits>
#include <string>

namespace lua_bit_libraries_test {

// Each test gets a Lua state of its own, so nothing a call leaves behind can reach the next test.
class BitLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        dunvel::lua::open_bit_libraries(L);
    }
    void TearDown() override { lua_close(L); }
    // The result of `expression` as text ("true", "-1", ...), or "error: " and
    // the error message.
    std::string eval(const std::string& expression) {
        // Lua's tostring takes just the first value and raises an error when it gets none, so a
        // call that returned nothing would show up as an error text.
        const std::string chunk = "return tostring(" + expression + ")";
        // Loading and running both report failure here with the message on top. The text is copied
        // before the stack is cleared, because Lua owns the characters only while the value is
        // held.
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return message;
        }
        std::string out = lua_tostring(L, -1);
        lua_settop(L, 0);
        return out;
    }
    lua_State* L = nullptr;
};

TEST_F(BitLibraries, CallsAndAnswers) {
    struct Case {
        const char* call;
        const char* answer;
    };
    // Some answers are signed and some unsigned: bnot(0) is -1, while band(-1) is 4294967295. A
    // negative count turns the direction, so lrotate(1, -1) moves bit 0 to bit 31, 2147483648. An
    // arithmetic shift copies the top bit down: 0x80000000 by 4 gives 0xF8000000, 4160749568.
    const Case cases[] = {
        {"bit32.bnot(0)", "-1"},
        {"bit32.band(-1)", "4294967295"},
        {"bit32.band(12, 10)", "8"},
        {"bit32.bor()", "error: bit32.bor: invalid arguments."},
        {"bit32.bxor(5, 3, 1)", "7"},
        {"bit32.lrotate(1, -1)", "2147483648"},
        {"bit32.rrotate(1, 1)", "2147483648"},
        {"bit32.lshift(1, 32)", "0"},
        {"bit32.rshift(1, -3)", "8"},
        {"bit32.arshift(2147483648, 40)", "4294967295"},
        {"bit32.arshift(2147483648, -40)", "0"},
        {"bit32.arshift(2147483648, 4)", "4160749568"},
        {"bit32.extract(240, 4, 4)", "15"},
        {"bit32.extract(5, 0, 32)", "5"},
        {"bit32.extract(5, 32)", "error: bit32.extract: out of range. field >= 32"},
        {"bit32.extract(5, 30, 3)", "error: bit32.extract: out of range. (field + width) >= 32"},
        {"bit32.extract(5, 0, 0)", "error: bit32.extract: out of range. (field + width) >= 32"},
        {"bit32.extract(5, 4, 0)", "0"},
        {"bit32.replace(0, 1, 31)", "-2147483648"},
        {"bit32.replace(255, 0, 4, 4)", "15"},
        {"bit32.btest(4, 2)", "false"},
        {"bit32.btest('6', 2)", "true"},
        {"bit32.band(4294967296 + 5)", "5"},
        {"bit32.band(2.9)", "2"},
        {"bit32.bnot(1, 2)", "error: bit32.bnot: invalid arguments."},
        {"bit32.lshift(1)", "error: bit32.lshift: invalid arguments."},
        {"flag32.up(1, 'x')", "1"},
        {"flag32.up(1)", "error: flag32.up: invalid arguments."},
        {"flag32.up(1, 2, 'x')", "error: flag32.up: invalid arguments."},
        {"flag32.down(7, 2, 4)", "1"},
        {"flag32.set(3, false, 1)", "2"},
        {"flag32.set(1, true, 6)", "7"},
        {"flag32.set(3, true)", "error: flag32.set: invalid arguments."},
        {"flag32.test(4, 2, 1)", "false"},
        {"flag32.test(4, 2, 4)", "true"},
        {"flag32.up(2147483648, 0)", "-2147483648"},
    };
    // An error carries the calling line's position in front of its text.
    for (const Case& c : cases) {
        const std::string got = eval(c.call), want = c.answer;
        if (want.rfind("error: ", 0) == 0) {
            EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.call << ": " << got;
            // 7 is the length of "error: ", so only the tail of the message is compared and the
            // position in front is ignored. The size check comes first because the unsigned
            // subtraction would wrap for a shorter message.
            EXPECT_TRUE(got.size() >= want.size() - 7 && got.compare(got.size() - (want.size() - 7), std::string::npos,
                                                                     want, 7) == 0)
                << c.call << ": " << got;
        } else {
            EXPECT_EQ(got, want) << c.call;
        }
    }
}

TEST_F(BitLibraries, TheStackIsEmptiedBeforeTheResult) {
    lua_getglobal(L, "bit32");
    lua_getfield(L, -1, "band");
    lua_pushnumber(L, 6);
    lua_pushnumber(L, 3);
    // The call takes the function and both numbers off the stack. LUA_MULTRET keeps whatever comes
    // back, so a top of 2 proves that exactly one result was returned; 6 and 3 share bit 1, hence
    // 2.
    ASSERT_EQ(lua_pcall(L, 2, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 2) << "the table and one result";
    EXPECT_EQ(lua_tonumber(L, -1), 2);
}

TEST(BitLibraryNumbers, LowThirtyTwoBitsOfTheTruncatedNumber) {
    struct Case {
        double value;
        uint32_t bits;
    };
    // 4294967301 is 2^32 + 5, so 5 remains. -2.9 is cut toward zero to -2, 0xFFFFFFFE; rounding
    // down would give 0xFFFFFFFD. NaN has no integer value, so its 0 is a separate rule.
    const Case cases[] = {{-1.0, 0xFFFFFFFFu}, {4294967301.0, 5u}, {2.9, 2u}, {-2.9, 0xFFFFFFFEu}, {std::numeric_limits<double>::quiet_NaN(), 0u}};
    for (const Case& c : cases) EXPECT_EQ(dunvel::lua::to_bits32(c.value), c.bits) << c.value;
}

}  // namespace lua_bit_libraries_test
