/*
 * Checks the compiler that turns a text description of a table into an FLD1 file, first as a
 * library call and then as the fldwrite tool. The text declares its fields on one line and gives a
 * record on each line after it; expected files are built byte by byte or read back through
 * read_fld. Bad input must fail with a message that names the line.
 */
#include "klib/fld_writer.h"

#include "engine/byte_io.h"
#include "klib/fld.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace fld_writer_test {

using bytes_t = std::vector<uint8_t>;

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the
// caller still gets whatever is in out.
bytes_t compile(std::string_view text) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(kdl::fld_text_to_file(text, out, error)) << error;
    return out;
}

std::string failure(std::string_view text) {
    bytes_t out;
    std::string error;
    EXPECT_FALSE(kdl::fld_text_to_file(text, out, error)) << text;
    return error;
}

TEST(FldWriter, WritesEveryFieldLittleEndianAtItsOffset) {
    // The row has ten values for eleven fields, because the unnamed pad takes none and is written
    // as zeros.
    const bytes_t file = compile(
        "# every type once\n"
        "a:i8 b:u8 c:i16 d:u16 e:i32 f:u32 g:i64 h:u64 r:f32 :pad[2] t:text[5]\n"
        "\n"
        "-128 255 -2 0xBEEF -1 4294967295 -9223372036854775808 0xFFFFFFFFFFFFFFFF 1.5 \"ab\\\"\\\\\\x7F\"  # tail\n");
    bytes_t want;
    dunvel::byte_writer w(want);
    w.text("FLD1");
    // The field widths add up to 1+1+2+2+4+4+8+8+4+2+5 = 41, and the recorded file size adds the
    // 16-byte header.
    w.u32(16 + 41);
    w.u32(41);
    w.u32(1);
    w.i8(-128);
    w.u8(255);
    w.i16(-2);
    w.u16(0xBEEF);
    w.i32(-1);
    w.u32(4294967295u);
    w.i64(INT64_MIN);
    w.u64(UINT64_MAX);
    w.f32(1.5f);
    w.zeros(2);
    // The escapes shrink to single bytes, so the text is exactly 5 long and fills its field
    // without a terminator.
    w.text("ab\"\\\x7F");
    EXPECT_EQ(file, want);
}

TEST(FldWriter, DoublesKeepTheirFullPrecisionAndSinglesStillRefuseWhatTheyCannotHold) {
    const bytes_t file = compile("t:f64 s:f32\n0.1 nan\n");
    bytes_t want;
    dunvel::byte_writer w(want);
    w.text("FLD1");
    w.u32(16 + 12);
    w.u32(12);
    w.u32(1);
    w.f64(0.1);
    w.f32(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(file, want);
    // The largest float is about 3.4e38, so 1e39 is refused instead of being stored as infinity.
    EXPECT_EQ(failure("s:f32\n1e39\n"), "line 2: s: not a number: 1e39");
}

TEST(FldWriter, ShiftJisTextPassesThroughEvenWithATrailByteThatLooksLikeABackslash) {
    // 0x83 0x5C is one character; its second byte must not start an escape.
    const std::string sjis = "\x83\x5C\x95\x5C";
    const bytes_t file = compile("name:text[6] n:u8\n\"" + sjis + "\" 7\n");
    ASSERT_EQ(file.size(), 16u + 7u);
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), sjis);
    // The 4 text bytes end at offset 20, so two zeros fill the 6-byte field and n follows at 16 +
    // 6 = 22.
    EXPECT_EQ(file[20], 0);
    EXPECT_EQ(file[21], 0);
    EXPECT_EQ(file[22], 7);
}

TEST(FldWriter, ReportsTheLineOfEveryFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "no field declaration"},
        {"# only a comment\n", "no field declaration"},
        {"id:i33\n", "line 1: bad field \"id:i33\" (name:type)"},
        {"id\n", "line 1: bad field \"id\" (name:type)"},
        {"s:text[0]\n", "line 1: bad field \"s:text[0]\" (name:type)"},
        {"a:u8\n256\n", "line 2: a: out of range: 256"},
        {"a:u8\n-1\n", "line 2: a: out of range: -1"},
        {"a:i8\n1\n-129\n", "line 3: a: out of range: -129"},
        {"a:i16\n0x\n", "line 2: a: not an integer: 0x"},
        {"a:i32 b:i32\n1\n", "line 2: no value for field b"},
        {"a:i32\n1 2\n", "line 2: more values than fields"},
        {"s:text[2]\n\"abc\"\n", "line 2: s: text of 3 bytes in a field of 2"},
        {"s:text[2]\nab\n", "line 2: s: a text goes in double quotes: ab"},
        {"s:text[2]\n\"ab\n", "line 2: unfinished text"},
        {"s:text[2]\n\"\\q\"\n", "line 2: bad escape in text"},
        {"s:text[2]\n\"\\xZZ\"\n", "line 2: bad escape \\xZZ"},
        {"r:f32\nfast\n", "line 2: r: not a number: fast"},
        {"r:f32\n\"1\"\n", "line 2: r: a number is not quoted: \"1\""},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.error) << c.text;
}

TEST(FldWriter, WrittenTablesReadBackThroughTheHeaderCheck) {
    const bytes_t file = compile("id:i32 v:u16\n3 30\n1 10\n2 20\n");
    // The record size is 4 + 2 = 6, as fields are packed without padding.
    const kdl::fld_records_t r = kdl::read_fld(file.data(), file.data() + file.size(), "t", 6);
    ASSERT_NE(r.records, nullptr);
    ASSERT_EQ(r.count, 3u);
    dunvel::byte_reader in(r.records, r.count * 6);
    EXPECT_EQ(in.i32(), 3);
    EXPECT_EQ(in.u16(), 30);
    // Passes over the row 1 10. The writer keeps the rows in text order and leaves sorting to the
    // table.
    in.skip(6);
    EXPECT_EQ(in.i32(), 2);
    EXPECT_EQ(in.u16(), 20);
    // No records is a table too.
    EXPECT_EQ(compile("id:i32\n"), kdl::make_fld1({}, 4, 0));
}

// Runs the command through the shell with its output discarded. The result is the status from
// std::system, of which only zero or nonzero is used. The shell splits at spaces, so the paths
// passed in must contain none.
std::string run(const std::string& command) {
    return std::to_string(std::system((command + " >/dev/null 2>&1").c_str()));
}

TEST(FldWriteTool, WritesTheSameFileAsTheLibraryAndRefusesBadArguments) {
    // The tool is a separate program, so it has to be built before this test runs.
    const std::filesystem::path tool = std::filesystem::path(DV_BINARY_DIR) / "tools" / "fldwrite";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the fldwrite tool first";
    testsupport::temp_folder dir;
    const std::string text = "id:i32 name:text[8]\n2 \"two\"\n1 \"one\"\n";
    dir.write("units.txt", text);
    const std::string in = (dir.path() / "units.txt").string();
    const std::string out = (dir.path() / "units.dat").string();
    EXPECT_EQ(run(tool.string() + " " + in + " " + out), "0");
    const std::string written = dir.read("units.dat");
    EXPECT_EQ(bytes_t(written.begin(), written.end()), compile(text));

    // The refusals in turn: no arguments, no output path, an unknown option, a missing input file,
    // and a text whose value is not an integer.
    EXPECT_NE(run(tool.string()), "0");
    EXPECT_NE(run(tool.string() + " " + in), "0");
    EXPECT_NE(run(tool.string() + " --x " + in + " " + out), "0");
    EXPECT_NE(run(tool.string() + " " + (dir.path() / "none.txt").string() + " " + out), "0");
    dir.write("bad.txt", "id:i32\nx\n");
    EXPECT_NE(run(tool.string() + " " + (dir.path() / "bad.txt").string() + " " + out), "0");
}

}  // namespace
