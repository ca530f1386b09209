/*
 * Checks how a numeric kind and a name become a file path, in narrow text below the program folder
 * and in UTF-16 below the user folders, and how the log path and the file handle class behave. The
 * fixture points the documents and temp folders at temporary ones and registers one sub folder, so
 * expected paths can be joined from the same roots. Path tables, mounted archives and the log path
 * are shared by the whole process, which is why they are reset between tests. Loose files go below
 * the program folder itself and are removed afterwards.
 */
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/pak_format.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::temp_folder;

// The first call passes no buffer and gets the byte count, the second fills a string of just that
// size. The length is passed explicitly, so no terminator is counted or written.
std::string narrow(const std::u16string& s) {
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Content made below the program folder (the test program's folder) lives in
// a folder named after the process, so that test processes never meet.
std::string unique_name() { return "files_" + std::to_string(::getpid()); }

class PathTest : public ::testing::Test {
protected:
    // The tables are cleared before the sub folder is registered, so a test starts from this one
    // registration whatever ran before it.
    void SetUp() override {
        platform::testing::set_documents_folder(docs.wide());
        platform::testing::set_temp_folder(tmp.wide());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        program = GetModuleDirectory();
    }
    // The log path is cleared because it otherwise stays fixed once set. The `error_code`
    // overloads do not throw: `remove_all` may find no folder, and `remove` fails on a folder that
    // still has content, which keeps another process's files in place.
    void TearDown() override {
        ResetArchives();
        ResetPathTables();
        SetLogFilePath(u"");
        platform::testing::set_documents_folder(u"");
        platform::testing::set_temp_folder(u"");
        for (const char* folder : {"sound", "bmp"}) {
            std::error_code ec;
            auto root = std::filesystem::path(platform::native_path(program)) / folder;
            std::filesystem::remove_all(root / unique_name(), ec);
            std::filesystem::remove(root, ec);  // only when no other process uses it
        }
    }

    // Writes a file below the program folder; `relative` uses '/'.
    void write_loose(const std::string& relative, std::string_view bytes) {
        auto p = std::filesystem::path(platform::native_path(program)) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    temp_folder docs;
    temp_folder tmp;
    // Ends in a backslash, so expected paths are appended to it without a separator.
    std::u16string program;
};

// An extension is added only when the last part of the name has none: for kind 4, `item` becomes
// `data\item.dat` while `item.bin` keeps its own. Kinds 0 and 3 add none, and kinds 22 and 23 put
// text between name and extension, so `m01` gives `m01way.x`.
TEST_F(PathTest, NarrowKindsFormatAndAddTheirExtension) {
    const std::string base = narrow(program);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '\\');
    struct Case {
        int kind;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {0, "a.txt", "a.txt"},
        {2, "op", "movie\\op.avi"},
        {3, "readme", "doc\\readme"},
        {4, "item", "data\\item.dat"},
        {4, "item.bin", "data\\item.bin"},
        {5, "sp", "sprite\\sp.spr"},
        {6, "s", "script\\s.scb"},
        {7, "s", "script\\s.lua"},
        {8, "se01", "sound\\se01.wav"},  // nothing anywhere: the fallback's path
        {10, "v01", "voice\\v01.wav"},
        {12, "blur", "shader\\blur.fx"},
        {14, "rig", "articulated\\rig.bpj"},
        {16, "girl", "model\\girl.morph.json"},
        {17, "title.png", "bmp\\title.png"},  // given extension kept through the fallback
        {17, "title", "bmp\\title.jpg"},
        {19, "hit", "bmp\\effect\\hit.png"},
        {20, "m", "mesh\\m.x"},
        {21, "m", "mesh\\map\\m.x"},
        {22, "m01", "mesh\\map\\m01way.x"},
        {23, "m01", "mesh\\map\\m01plane.x"},
        {24, "o", "mesh\\obj\\o.x"},
        {25, "e", "mesh\\enemy\\e.x"},
        {26, "f", "mesh\\effect\\f.x"},
        {27, "b", "mesh\\bmd\\b.bmd"},
        {4, "a.b\\item", "data\\a.b\\item.dat"},  // a dot in a folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(MakePathA(c.kind, c.name), base + c.path) << c.kind << " " << c.name;
    // A number is padded to two digits: 3 gives `bgm03a` and 12 gives `bgm12a`.
    EXPECT_EQ(MakePathA(1, 3), base + "music\\bgm03a.wav");
    EXPECT_EQ(MakePathA(1, 12), base + "music\\bgm12a.wav");
    // An unknown kind yields an empty string rather than null; `EXPECT_STREQ` tells the two apart.
    EXPECT_STREQ(MakePathA(99, "x"), "");
    EXPECT_STREQ(MakePathA(-1, "x"), "");
    char out[kPathBufferSize];
    EXPECT_EQ(FormatPathA(out, 4, "x"), out);
    EXPECT_EQ(std::string(out), base + "data\\x.dat");
    // The wide name goes through the thread code page.
    EXPECT_EQ(MakePathFromWide(4, u"アイテム"), base + "data\\" + narrow(u"アイテム") + ".dat");
}

// Kinds 8 and 14 prefer one extension and turn to another when no such file is found: `.ogg` then
// `.wav` for kind 8, `.srpj` then `.bpj` for kind 14.
TEST_F(PathTest, FallbackIsTakenOnlyWhenTheFileIsNowhere) {
    const std::string base = narrow(program);
    const std::string name = unique_name() + "\\se01";
    // Nothing has been written yet, so the fallback is taken; the same call gives `.ogg` once the
    // file exists.
    EXPECT_EQ(MakePathA(8, name.c_str()), base + "sound\\" + name + ".wav");
    write_loose("sound/" + unique_name() + "/se01.ogg", "ogg");
    EXPECT_EQ(MakePathA(8, name.c_str()), base + "sound\\" + name + ".ogg");
    // Found without regard to case, as on Windows.
    const std::string upper = unique_name() + "\\SE01";
    // The lookup ignores case, but the result keeps the caller's spelling, `SE01`.
    EXPECT_EQ(MakePathA(8, upper.c_str()), base + "sound\\" + upper + ".ogg");

    // An archive entry counts as well, and a fallback chains through its kind's record.
    temp_folder packs;
    std::vector<dunvel::pak::source_file> files(2);
    files[0].path = u"sound\\se02.ogg";
    files[1].path = u"articulated\\rig.srpj";
    std::vector<uint8_t> image;
    std::string reason;
    ASSERT_TRUE(dunvel::pak::build_archive(files, 0, 6, image, reason)) << reason;
    packs.write("a.pak", image);
    ASSERT_TRUE(MountArchive(packs.wide("a.pak").c_str(), nullptr));
    // `se02` and `rig` exist only as archive entries, while `other` is in neither place and so
    // still falls back.
    EXPECT_EQ(MakePathA(8, "se02"), base + "sound\\se02.ogg");
    EXPECT_EQ(MakePathA(14, "rig"), base + "articulated\\rig.srpj");
    EXPECT_EQ(MakePathA(14, "other"), base + "articulated\\other.bpj");
}

// The kind picks the root: kinds 0, 1 and 4 go below documents plus the registered sub folder,
// kind 2 directly below documents. Numbers are padded to three digits, so 7 gives `save007.dat`.
TEST_F(PathTest, WideKindsHangFromTheUserFolders) {
    const std::u16string d = docs.wide();
    EXPECT_EQ(std::u16string(MakePathW(1, 7)), d + u"\\Maker\\trelvash\\save\\save007.dat");
    EXPECT_EQ(std::u16string(MakePathW(2, 7)), d + u"\\save\\save007.dat");
    EXPECT_EQ(std::u16string(MakePathW(0, u"memo.txt")), d + u"\\Maker\\trelvash\\memo.txt");
    EXPECT_EQ(std::u16string(MakePathW(4, u"x")), d + u"\\Maker\\trelvash\\edit\\x");
    EXPECT_EQ(std::u16string(MakePathW(5, u"x")), u"");
    char16_t out[kPathBufferSize];
    // Despite the function's name, the result lies below the documents sub folder, not below the
    // temp folder that base 2 returns.
    EXPECT_EQ(MakeTempFilePath(out, "work"), out);
    EXPECT_EQ(std::u16string(out), d + u"\\Maker\\trelvash\\trelvash_27\\work.tmp");
    EXPECT_EQ(GetBaseFolder(2), tmp.wide() + u"\\");
    EXPECT_EQ(GetBaseFolder(3), d + u"\\");
    EXPECT_EQ(GetBaseFolder(0), program);
    EXPECT_EQ(GetBaseFolder(4), u"");
    EXPECT_EQ(GetBaseFolder(-1), u"");

    // The log file's path is fixed by the first call.
    SetLogFilePath(u"");
    // With the path cleared, this call works one out from the registered sub folder and stores it
    // for later calls.
    EXPECT_EQ(SetLogFile(), d + u"\\Maker\\trelvash\\trelvash_27.log");
    EXPECT_EQ(GetLogFilePath(), d + u"\\Maker\\trelvash\\trelvash_27.log");
    RegisterPathTables(u"Other\\trelvash");
    EXPECT_EQ(SetLogFile(), d + u"\\Maker\\trelvash\\trelvash_27.log");
}

// Each registration replaces the one before. Missing backslashes are added and existing ones are
// not doubled; an empty sub folder leaves one backslash after the documents folder, not two.
TEST_F(PathTest, SubFolderGetsOneLeadingAndOneTrailingBackslash) {
    const std::u16string d = docs.wide();
    const std::pair<const char16_t*, std::u16string> cases[] = {
        {u"Maker\\trelvash", u"\\Maker\\trelvash\\"},
        {u"\\Maker\\trelvash\\", u"\\Maker\\trelvash\\"},
        {u"", u"\\"},
    };
    for (const auto& [sub, text] : cases) {
        RegisterPathTables(sub);
        EXPECT_EQ(GetBaseFolder(1), d + text);
        EXPECT_EQ(std::u16string(MakePathW(0, u"f")), d + text + u"f");
    }
}

// A result stays intact through seven more calls on the same thread; the eighth reuses its buffer.
// After nine calls the first pointer therefore reads `bgm08a`, while the last of the first eight
// still reads `bgm07a`.
TEST_F(PathTest, ResultsRotateThroughEightBuffersPerThread) {
    std::vector<const char*> narrowResults;
    for (int i = 0; i < 9; ++i) narrowResults.push_back(MakePathA(1, i));
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) EXPECT_NE(narrowResults[i], narrowResults[j]);
    EXPECT_EQ(narrowResults[0], narrowResults[8]);
    EXPECT_EQ(std::string(narrowResults[0]), narrow(program) + "music\\bgm08a.wav");
    EXPECT_EQ(std::string(narrowResults[7]), narrow(program) + "music\\bgm07a.wav");

    std::vector<const char16_t*> wideResults;
    for (int i = 0; i < 9; ++i) wideResults.push_back(MakePathW(1, i));
    EXPECT_EQ(wideResults[0], wideResults[8]);
    EXPECT_NE(wideResults[0], wideResults[1]);

    // Another thread has buffers of its own.
    const char* mine = MakePathA(1, 1);
    // Compared as an address only and never read, because the buffer belongs to a thread that has
    // ended by then. Twenty calls go round all eight buffers, so a shared set would have
    // overwritten `mine` with `bgm99a`.
    const char* theirs = nullptr;
    std::thread([&] {
        for (int i = 0; i < 20; ++i) theirs = MakePathA(1, 99);
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(std::string(mine), narrow(program) + "music\\bgm01a.wav");
}

// Opening for reading leaves missing folders missing and reports the path error; creating for
// writing makes `a/b/c` first. A successful open sets the stored error back to 0.
TEST_F(PathTest, FileHandleMakesMissingFoldersForWritingAndKeepsErrors) {
    _CFile file;
    const std::u16string path = docs.wide("a/b/c/save.dat");
    EXPECT_EQ(file.open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0), 0);
    EXPECT_EQ(file.error(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.open(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN), 1);
    EXPECT_EQ(file.error(), 0u);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(file.handle(), "0123456789", 10, &n, nullptr));
    file.close();
    EXPECT_EQ(docs.read("a/b/c/save.dat"), "0123456789");

    ASSERT_EQ(file.open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS), 1);
    // Offset 6 of the ten digits written above leaves four bytes to read, `6789`.
    EXPECT_NE(file.seek(6), 0);
    char buf[4] = {};
    EXPECT_TRUE(ReadFile(file.handle(), buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(file.seek(-1), 0);
    EXPECT_EQ(file.error(), ERROR_NEGATIVE_SEEK);
    // Opening again closes the file held before.
    EXPECT_EQ(file.open(docs.wide("missing.dat").c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
    EXPECT_EQ(file.error(), ERROR_FILE_NOT_FOUND);
    // The failed open leaves no handle behind, neither a new one nor the one that was open before
    // the call.
    EXPECT_FALSE(file.is_open());
}

}  // namespace
