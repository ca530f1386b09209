/*
 * Checks the store of script variables and its saved form. A variable is eight bytes, read as an
 * integer, a double or a pair of 32-bit words without conversion between them. WriteScriptVars
 * appends a map to a buffer in key order, and LoadScriptVars replaces a map's contents with the
 * complete records it finds, dropping cut ones. The list of memory variable names, tested last, is
 * global and keeps its entries, so that test compares against the size it finds.
 */
#include "script/host/script_vars.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps embedded zeros, but only if the string was built with an explicit length; a bare literal
// ends at its first zero.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class ScriptVars : public ::testing::Test {
protected:
    // The variables are global, so one test's names would otherwise show up in the next.
    void TearDown() override { ScriptVariables().clear(); }
};

TEST_F(ScriptVars, MissingNamesReadZeroInEveryViewWithoutBeingMade) {
    EXPECT_EQ(GetScriptVar("never"), 0);
    EXPECT_EQ(GetScriptVarF("never"), 0.0);
    EXPECT_EQ(GetScriptVarRaw("never").first, 0);
    EXPECT_EQ(GetScriptVarRaw("never").second, 0);
    EXPECT_TRUE(ScriptVariables().empty());
}

TEST_F(ScriptVars, TheThreeViewsNeverConvert) {
    SetScriptVar("n", 7);
    // The double whose bit pattern is 7: a denormal, not 7.0.
    EXPECT_EQ(GetScriptVarF("n"), std::bit_cast<double>(uint64_t{7}));
    EXPECT_EQ(GetScriptVarRaw("n").second, 0);

    ScriptVar("f").set_real(1.5);
    EXPECT_EQ(GetScriptVar("f"), 0);
    // 1.5 is 0x3FF8000000000000: the low word, which the integer view reads, is 0 and the high
    // word is 0x3FF80000.
    EXPECT_EQ(GetScriptVarRaw("f").second, 0x3FF80000);

    ScriptVar("p").set_pair(5, -1);
    SetScriptVar("p", -3);  // an integer write clears the second word
    EXPECT_EQ(GetScriptVar("p"), -3);
    EXPECT_EQ(GetScriptVarRaw("p").second, 0);
    EXPECT_EQ(GetScriptVar("P"), 0);  // names are case-sensitive
}

TEST_F(ScriptVars, ChunkOfTwoVariablesIsWrittenInKeyOrder) {
    script_var_map_t map;
    map["b"].set_integer(1);
    map["a"].set_integer(2);
    std::vector<uint8_t> out = {0xEE};  // the chunk is appended
    WriteScriptVars(map, out);
    // The size field counts the header too: 12 bytes plus two records of 10 (one letter, its zero,
    // eight value bytes) make 32.
    const std::vector<uint8_t> expected = {0xEE, 'S', 'C', 'R', ' ', 1, 0, 0, 0, 32, 0, 0, 0,
                                           'a', 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                           'b', 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, expected);

    out.clear();
    WriteScriptVars({}, out);
    EXPECT_EQ(out, bytes(std::string("SCR \x01\0\0\0\x0c\0\0\0", 12)));
}

TEST_F(ScriptVars, WriteReadWriteIsByteIdentical) {
    script_var_map_t map;
    // An empty name is valid and sorts first; its record is just the zero and the value.
    map[""].set_integer(9);
    map["\xE3\x81\x82"].set_pair(-1, 2);  // bytes above 0x7F sort after ASCII
    map["ab"].set_real(-0.25);
    map["a"].set_integer(-2147483647 - 1);
    std::vector<uint8_t> first;
    WriteScriptVars(map, first);

    script_var_map_t read;
    // Must be gone after loading: the size of 4 below counts only the saved names.
    read["stale"].set_integer(1);
    ASSERT_TRUE(LoadScriptVars(read, first));
    std::vector<uint8_t> second;
    WriteScriptVars(read, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(read.size(), 4u);
    EXPECT_EQ(read.begin()->first, "");
    EXPECT_EQ(read.rbegin()->first, "\xE3\x81\x82");
}

TEST_F(ScriptVars, ReaderCases) {
    // Writes version and size as little-endian words. The caller chooses the size freely, so it
    // can disagree with the records that follow.
    auto chunk = [](uint32_t version, uint32_t size, const std::string& records) {
        std::string s = "SCR ";
        for (uint32_t v : {version, size}) {
            for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
        }
        return bytes(s + records);
    };
    const std::string a1("a\0\1\0\0\0\0\0\0\0", 10);
    const std::string a2("a\0\2\0\0\0\0\0\0\0", 10);
    const std::string b3("b\0\3\0\0\0\0\0\0\0", 10);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
        std::vector<std::pair<std::string, int32_t>> expected;
    };
    // One record needs size 22 (12 + 10) and two need 32. Size 30 leaves the second record 8 of
    // its 10 bytes, so it is dropped while the first is kept.
    const Case cases[] = {
        {"wrong magic", bytes(std::string("SCR!\1\0\0\0\x16\0\0\0", 12) + a1), false, {}},
        {"too short for the magic", bytes("SC"), false, {}},
        {"version 2 reads like 1", chunk(2, 22, a1), true, {{"a", 1}}},
        {"first of a name wins", chunk(1, 32, a1 + a2), true, {{"a", 1}}},
        {"size stops the scan", chunk(1, 22, a1 + b3), true, {{"a", 1}}},
        {"size past the bytes: the bytes bound it", chunk(1, 1000, a1 + b3), true, {{"a", 1}, {"b", 3}}},
        {"a record cut by the size is dropped", chunk(1, 30, a1 + b3), true, {{"a", 1}}},
        {"a name without its zero is dropped", chunk(1, 1000, a1 + "bbb"), true, {{"a", 1}}},
        {"a value cut by the end is dropped", chunk(1, 1000, a1 + b3.substr(0, 6)), true, {{"a", 1}}},
        {"header only", chunk(1, 12, ""), true, {}},
    };
    for (const Case& c : cases) {
        script_var_map_t map;
        // Missing from every expected list: even a refused chunk leaves the map empty.
        map["old"].set_integer(5);
        EXPECT_EQ(LoadScriptVars(map, c.data), c.ok) << c.what;
        std::vector<std::pair<std::string, int32_t>> got;
        for (const auto& [name, value] : map) got.emplace_back(name, value.integer());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(ScriptVars, MemoryVarNamesKeepTheirFirstRegistration) {
    RegisterMemoryVarDefaults();
    const std::vector<std::string> defaults = {"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"};
    // Guards the iterator arithmetic below, which would run past the end of a shorter list.
    ASSERT_GE(MemoryVarNames().size(), 4u);
    EXPECT_EQ(std::vector<std::string>(MemoryVarNames().begin(), MemoryVarNames().begin() + 4), defaults);
    const size_t before = MemoryVarNames().size();
    // Neither a repeated name nor a second round of defaults may add an entry or move one.
    AddMemoryVarName("MazeID");
    RegisterMemoryVarDefaults();
    EXPECT_EQ(MemoryVarNames().size(), before);
    AddMemoryVarName("ChapterSeen");
    EXPECT_EQ(MemoryVarNames().back(), "ChapterSeen");
}

}  // namespace
