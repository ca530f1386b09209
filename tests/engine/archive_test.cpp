/*
 * Exercises the archive mount, lookup and read calls together with the pak builder and the _CZip
 * inflate wrapper. The fixture tests build an archive image in memory, write it to a temporary
 * folder, mount it and then find or load entries by path. Mounted archives and path tables are
 * state shared by the process, so the fixture resets them around each test, and tests that mount
 * one archive per case reset again at the start of each case. After a successful MountArchives a
 * test waits for the mount events before any lookup, because indexing runs on threads; tests that
 * use MountArchive look up at once. Damage to the directory has to show when mounting, damage to
 * an entry's data only when it is read.
 */
#include "engine/archive.h"
#include "engine/czip.h"
#include "engine/pak_format.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_thread.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using dunvel::byte_writer;
using testsupport::temp_folder;
namespace pak = dunvel::pak;

// Splits a 64-bit time into the two halves of a FILETIME, low word first: 1000 becomes {1000, 0},
// and only values of 2^32 or more reach the high word.
FILETIME at(uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// Gives all three timestamps the same value, so a test that cares about age sets one number; tests
// that don't care share the default of 1000.
pak::source_file file(const std::u16string& path, std::string_view data, uint64_t time = 1000) {
    pak::source_file f;
    f.path = path;
    f.data.assign(data.begin(), data.end());
    f.created = f.accessed = f.written = at(time);
    return f;
}

// Packs the files into an archive image. Encoding 0 stores the names in code page 932 and 1 in
// UTF-8. A failed build is recorded with its reason but does not stop the caller, which then goes
// on with whatever is in the result.
std::vector<uint8_t> archive(const std::vector<pak::source_file>& files, uint16_t encoding = 0) {
    std::vector<uint8_t> out;
    std::string reason;
    EXPECT_TRUE(pak::build_archive(files, encoding, 6, out, reason)) << reason;
    return out;
}

// The whole content of a file found through the lookup, or "<none>".
std::string load(const std::u16string& path, DWORD limit = 0) {
    // The string is built from the reported size rather than up to a zero byte, so content with
    // zeros in it survives. The block belongs to the caller and is released with LocalFree. A
    // limit of 0 means no limit.
    DWORD size = 0;
    void* block = LoadFile(path.c_str(), &size, limit);
    if (!block) return "<none>";
    std::string out(static_cast<const char*>(block), size);
    LocalFree(block);
    return out;
}

// Waits until every mount event is signalled, and gives false after ten seconds. The empty list is
// answered first because WaitForMultipleObjects fails on a count of zero.
bool wait_for_mounts() {
    std::vector<HANDLE> events = GetMountEvents();
    if (events.empty()) return true;
    return WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), TRUE, 10000) == WAIT_OBJECT_0;
}

// Makes repeatable filler: the same length and seed give the same text. The 14 in the modulo is
// the number of characters in the literal without its closing zero, so no zero byte gets into the
// text. So small an alphabet also deflates well.
std::string text_of(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    const char words[] = "abcdefgh ijkl\n";
    for (auto& c : s) c = words[rng() % 14];
    return s;
}

class ArchiveTest : public ::testing::Test {
protected:
    // Clears what an earlier test may have left before the path tables are registered afresh.
    void SetUp() override {
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
    }
    // Archives are dropped first, while the temporary folder member still exists. The loose file
    // folder carries the process id, so only this run's folder is deleted with its content. The
    // second removal takes \"data\" only if it is empty, and the error code keeps a missing or
    // filled folder from throwing.
    void TearDown() override {
        ResetArchives();
        ResetPathTables();
        std::error_code ec;
        auto data = std::filesystem::path(platform::native_path(GetModuleDirectory())) / "data";
        std::filesystem::remove_all(data / ("files_" + std::to_string(::getpid())), ec);
        std::filesystem::remove(data, ec);
    }
    temp_folder dir;
};

TEST_F(ArchiveTest, OverlappingPathTakesTheNewerEntryAndTheFirstMountedOnATie) {
    struct Case {
        uint64_t timeA, timeB;  // a.pak mounts before b.pak
        const char* winner;
    };
    // Index threads race for the merge: the tie is tried often so that an
    // outcome that depends on which thread merged first shows.
    std::vector<Case> cases = {{100, 200, "from b"}, {200, 100, "from a"}};
    // With the two dated cases this makes 22 rounds, 20 of them ties.
    cases.insert(cases.end(), 20, Case{150, 150, "from a"});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.timeA << " vs " << c.timeB);
        // Without this the archives of the round before would stay mounted and could answer the
        // lookups.
        ResetArchives();
        dir.write("a.pak", archive({file(u"script\\a.lua", "from a", c.timeA), file(u"script\\only_a.lua", "A")}));
        // The path differs from the one in a.pak only in case, so the two entries count as the
        // same file and have to compete.
        dir.write("b.pak", archive({file(u"SCRIPT\\A.LUA", "from b", c.timeB), file(u"script\\only_b.lua", "B"),
                                    file(u"readme", "r")}));
        ASSERT_TRUE(MountArchives(dir.wide("*.pak").c_str()));
        EXPECT_EQ(GetMountEvents().size(), 2u);
        // Needed before the first lookup: until both events are signalled the index may lack one
        // archive, and a lookup could miss or see the losing entry.
        ASSERT_TRUE(wait_for_mounts());
        EXPECT_EQ(load(u"script\\a.lua"), c.winner);
        // The folder holds the entries of both archives.
        EXPECT_EQ(load(u"script\\only_a.lua"), "A");
        EXPECT_EQ(load(u"script\\only_b.lua"), "B");
        ArchiveFindData found;
        ASSERT_TRUE(FindArchiveFile(&found, u"script\\a.lua"));
        // The name comes back in upper case and without its folder, whichever archive won and
        // however it was spelled there.
        EXPECT_EQ(found.name, u"A.LUA");
        EXPECT_EQ(found.size, 6u);
        // Comparing the low word is enough, as the times used here are far below 2^32. On a tie
        // both are 150, so only the content tells the winner.
        EXPECT_EQ(found.lastWrite.dwLowDateTime, std::max(c.timeA, c.timeB));
    }
}

TEST_F(ArchiveTest, LookupsIgnoreCaseLeadingSeparatorsAndTheProgramFolder) {
    // The second file has full-width letters in its name, to show that case folding is not limited
    // to ASCII.
    dir.write("a.pak", archive({file(u"script\\Main.lua", "main"), file(u"ｄａｔａ\\Ｘ.txt", "wide")}));
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
    const std::u16string program = GetModuleDirectory();
    const std::u16string found[] = {
        u"script\\Main.lua", u"SCRIPT\\MAIN.LUA",   u"script\\main.lua", u"\\script\\main.lua",
        u"\\\\script\\main.lua", u"script/main.lua", program + u"script\\main.lua",
    };
    for (const auto& p : found) {
        ArchiveFindData out;
        EXPECT_TRUE(FindArchiveFile(&out, p.c_str())) << platform::native_path(p);
        EXPECT_EQ(GetLastArchiveError(), 0u);
    }
    EXPECT_TRUE(FindArchiveFile(nullptr, u"ＤＡＴＡ\\ｘ.TXT"));
    // Near misses: a longer name, a folder that is not there, a file without its folder, and a
    // path that treats a file as a folder.
    for (const char16_t* p : {u"script\\main.luac", u"scripts\\main.lua", u"main.lua", u"script\\main.lua\\x"}) {
        EXPECT_FALSE(FindArchiveFile(nullptr, p)) << platform::native_path(p);
        EXPECT_EQ(GetLastArchiveError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(ArchiveTest, PatternsMatchLikeFileSearches) {
    // README has no dot, which is what the patterns with a trailing dot or \".*\" are about: as in
    // Windows file searches, they still match such a name.
    dir.write("a.pak", archive({file(u"README", "r"), file(u"script\\a.lua", "a")}));
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
    struct Case {
        const char16_t* pattern;
        const char16_t* name;  // null: no match
    };
    const Case cases[] = {
        {u"*.*", nullptr},  // matches README or SCRIPT: either is first in the map
        {u"READ*", u"README"},   {u"R*.", u"README"}, {u"?EADME.*", u"README"}, {u"READM?", nullptr},
        {u"script\\*.lua", u"A.LUA"}, {u"script\\?.LU?", u"A.LUA"}, {u"script\\a.lua?", nullptr},
        {u"script\\*.txt", nullptr},
    };
    for (const auto& c : cases) {
        ArchiveFindData out;
        BOOL ok = FindArchiveFile(&out, c.pattern);
        // Compared as text through a string_view; comparing the pointers would depend on where the
        // compiler puts equal literals. This pattern is handled apart because its null name does
        // not mean that no match is expected.
        if (std::u16string_view(c.pattern) == u"*.*") {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(out.name == u"README" || out.name == u"SCRIPT");
            continue;
        }
        EXPECT_EQ(ok != FALSE, c.name != nullptr) << platform::native_path(c.pattern);
        if (ok && c.name) {
            EXPECT_EQ(out.name, c.name);
        }
    }
}

TEST_F(ArchiveTest, ReadsReportTheSizeAndFillAtMostTheBuffer) {
    const std::string big = text_of(300000, 1);
    dir.write("a.pak", archive({file(u"big.txt", big), file(u"empty.txt", "")}));
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
    uint64_t n = 0;
    // A null buffer of size 0 asks for the size alone and counts as success.
    EXPECT_TRUE(ReadArchiveFile(u"big.txt", nullptr, 0, &n));
    EXPECT_EQ(n, big.size());
    // The ten spare bytes hold a marker, so a write beyond the entry's end shows up at index
    // 300000.
    std::vector<char> buf(big.size() + 10, '#');
    EXPECT_TRUE(ReadArchiveFile(u"big.txt", buf.data(), buf.size(), &n));
    EXPECT_EQ(n, big.size());
    EXPECT_EQ(std::string(buf.data(), n), big);
    EXPECT_EQ(buf[big.size()], '#');
    // The whole read above left the text in the buffer, so the marker has to be put back before
    // the shorter read can be judged.
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_TRUE(ReadArchiveFile(u"big.txt", buf.data(), 100000, &n));
    // With a buffer that is too small the count is the number of bytes written, not the entry's
    // size, and the read still succeeds.
    EXPECT_EQ(n, 100000u);
    EXPECT_EQ(std::string(buf.data(), 100000), big.substr(0, 100000));
    EXPECT_EQ(buf[100000], '#');
    // An empty entry is a success with a count of 0, which sets it apart from the missing one
    // below.
    EXPECT_TRUE(ReadArchiveFile(u"empty.txt", buf.data(), buf.size(), &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(ReadArchiveFile(u"none.txt", buf.data(), buf.size(), &n));
    EXPECT_EQ(GetLastArchiveError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ArchiveTest, LoadFileAddsFourZeroBytesAndPrefersLooseFiles) {
    // The process id keeps test runs at the same time from sharing a folder below the program
    // folder; TearDown builds the same name to delete it. Widening character by character in the
    // next line works because the name is plain ASCII.
    const std::string sub = "data\\files_" + std::to_string(::getpid());
    const std::u16string wsub(sub.begin(), sub.end());
    dir.write("a.pak", archive({file(wsub + u"\\x.dat", "from the archive"), file(u"ten.bin", "0123456789")}));
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));

    for (const char16_t* p : {u"ten.bin"}) {
        DWORD size = 99;
        auto* block = static_cast<uint8_t*>(LoadFile(p, &size, 0));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
        // The four zero bytes lie behind the reported size of 10 and are not counted in it, so a
        // caller can treat the block as text, narrow or wide, without copying it.
        EXPECT_EQ(std::memcmp(block + 10, "\0\0\0\0", 4), 0);
        LocalFree(block);
    }
    EXPECT_EQ(load(u"ten.bin", 4), "0123");

    // Starts at a value that is neither answer: FindFile sets 0 for a loose file and 1 for an
    // archive entry.
    int where = -1;
    ArchiveFindData found;
    EXPECT_TRUE(FindFile((wsub + u"\\x.dat").c_str(), &where, &found));
    EXPECT_EQ(where, 1);
    EXPECT_EQ(load(wsub + u"\\x.dat"), "from the archive");

    // The same path as a loose file below the program folder wins.
    auto loose = std::filesystem::path(platform::native_path(GetModuleDirectory())) / "data" /
                 ("files_" + std::to_string(::getpid())) / "x.dat";
    std::filesystem::create_directories(loose.parent_path());
    {
        std::FILE* f = std::fopen(loose.c_str(), "wb");
        std::fwrite("loose file", 1, 10, f);
        std::fclose(f);
    }
    EXPECT_TRUE(FindFile((wsub + u"\\x.dat").c_str(), &where, &found));
    EXPECT_EQ(where, 0);
    // A loose file is reported with its full path as written, unlike an archive entry, which gives
    // its bare name in upper case.
    EXPECT_EQ(found.name, GetModuleDirectory() + wsub + u"\\x.dat");
    EXPECT_EQ(found.size, 10u);
    DWORD size = 0;
    auto* block = static_cast<uint8_t*>(LoadFile((wsub + u"\\x.dat").c_str(), &size, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 10u);
    // Both strings take an explicit length of 14, ten bytes of content and four zeros; built from
    // the literal alone, the expected one would end at its first zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 14), std::string("loose file\0\0\0\0", 14));
    LocalFree(block);
    // An absolute path is taken as it is.
    EXPECT_EQ(load(testsupport::windows_text(loose)), "loose file");

    // A file whose size and four zero bytes cannot be counted in 32 bits is
    // refused, unless a limit keeps the read small.
    {
        std::FILE* f = std::fopen((dir.path() / "huge.bin").c_str(), "wb");
        // The size is 4294967294. Adding four gives 4294967298, past the 32-bit maximum of
        // 4294967295, although the size itself still fits.
        ASSERT_EQ(::ftruncate(::fileno(f), (4LL << 30) - 2), 0);  // sparse: no disk used
        std::fclose(f);
    }
    EXPECT_EQ(LoadFile(dir.wide("huge.bin").c_str(), &size, 0), nullptr);
    EXPECT_EQ(load(dir.wide("huge.bin"), 10), std::string(10, '\0'));

    platform::testing::capture_debug_output(true);
    // The result is dropped on purpose: taking the output here keeps text from before out of the
    // log compared below.
    platform::testing::take_debug_output();
    EXPECT_EQ(LoadFile(u"missing.bin", &size, 0), nullptr);
    // A failed load sets the size to 0 instead of leaving the value of the last successful one.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(LoadFile(nullptr, &size, 0), nullptr);
    std::u16string log = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    EXPECT_EQ(log, u"File not found. \"missing.bin\"\r\nFile not found. \"(NULL)\"\r\n");

    // A path the program builds with backslashes is logged as the file
    // system names it.
    dir.write("doc/present.txt", "x");
    platform::testing::capture_debug_output(true);
    // The doc folder exists and only the file is missing. The path mixes the folder's wide name
    // with backslashes, while the log line is expected with forward slashes throughout.
    EXPECT_EQ(LoadFile((dir.wide() + u"\\doc\\emergency.txt").c_str(), &size, 0), nullptr);
    log = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    EXPECT_EQ(log, u"File not found. \"" + platform::wide_path(dir.path().string()) + u"/doc/emergency.txt\"\r\n");
}

TEST_F(ArchiveTest, NamesInEitherEncodingAreFound) {
    dir.write("ansi.pak", archive({file(u"画像\\表示.png", "ansi")}, 0));
    dir.write("utf8.pak", archive({file(u"音声\\Ünïcode.ogg", "utf8")}, 1));
    ASSERT_TRUE(MountArchive(dir.wide("ansi.pak").c_str(), nullptr));
    ASSERT_TRUE(MountArchive(dir.wide("utf8.pak").c_str(), nullptr));
    EXPECT_EQ(load(u"画像\\表示.PNG"), "ansi");
    // Case is folded for accented letters too, here in both directions within one name.
    EXPECT_EQ(load(u"音声\\üNÏCODE.ogg"), "utf8");

    // Code page 932 cannot hold every name.
    std::vector<uint8_t> out;
    std::string reason;
    // Three reasons for the builder to refuse: a name the encoding cannot hold, two names that
    // differ only in case, and one name used both as a file and as a folder.
    EXPECT_FALSE(pak::build_archive({file(u"Ü.txt", "")}, 0, 6, out, reason));
    EXPECT_FALSE(pak::build_archive({file(u"a.txt", ""), file(u"A.TXT", "")}, 1, 6, out, reason));
    EXPECT_FALSE(pak::build_archive({file(u"a", ""), file(u"a\\b", "")}, 1, 6, out, reason));
}

TEST_F(ArchiveTest, ABadVersionIsRefusedAndStopsTheMounting) {
    std::vector<uint8_t> bad = archive({file(u"a.txt", "a")});
    bad[10] = 1;  // version
    dir.write("a.pak", bad);
    dir.write("b.pak", archive({file(u"b.txt", "b")}));
    EXPECT_FALSE(MountArchives(dir.wide("*.pak").c_str()));
    EXPECT_EQ(GetLastArchiveError(), ERROR_BAD_FORMAT);
    // Only a.pak got as far as an event, since mounting ended there. That event still has to be
    // signalled for a refused archive, or anyone waiting for the mounts would hang until the
    // timeout.
    ASSERT_EQ(GetMountEvents().size(), 1u);
    EXPECT_TRUE(wait_for_mounts());
    EXPECT_FALSE(FindArchiveFile(nullptr, u"b.txt"));
    // A pattern that matches no file is a failure too, not an empty success.
    EXPECT_FALSE(MountArchives(dir.wide("*.none").c_str()));
}

// A one-file archive with its parts open to damage.
struct parts {
    // The directory is kept in its plain form and packed only by image(), so a test can change any
    // part beforehand and still get an otherwise well-formed archive. The root count is held apart
    // from the directory so that the two can disagree.
    std::vector<uint8_t> directory;
    std::vector<uint8_t> data;
    uint32_t rootCount = 1;
    std::vector<uint8_t> image() const { return pak::assemble_archive(0, rootCount, directory, data, 6); }
};

// Builds the archive from one deflated entry. The change runs after the true sizes are filled in
// and before the entry is written, so it alters what the directory claims and leaves the data as
// it is. The test for an empty function is needed because calling one throws.
parts one_file(const std::string& content, std::function<void(pak::entry&)> change = {}) {
    parts p;
    p.data = pak::deflate_raw({reinterpret_cast<const uint8_t*>(content.data()), content.size()}, 6);
    pak::entry e;
    e.size = content.size();
    e.stored = p.data.size();
    e.attributes = 0x20;
    if (change) change(e);
    byte_writer w(p.directory);
    pak::write_entry(w, e, "A.TXT");
    return p;
}

// Overwrites four bytes in little-endian order, so 59 becomes 3B 00 00 00. The range is not
// checked: the four bytes must already exist.
void patch32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedWhole) {
    const std::string content = "hello hello hello";
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    };
    // Each case makes a fresh image on every call, as it is needed twice below. The directory is
    // 58 bytes long unpacked, so 59 and 57 are wrong by one. An offset of 2^64 - 3 plus the stored
    // size wraps to the stored size minus 3, a sum that looks as if it lay inside the data area.
    const Case cases[] = {
        {"too short for the headers", [&] { auto v = one_file(content).image(); v.resize(30); return v; }},
        {"cut inside the directory", [&] { auto v = one_file(content).image(); v.resize(44); return v; }},
        {"directory size larger than its stream",
         [&] { auto v = one_file(content).image(); patch32(v, 16 + 12, 59); return v; }},
        {"directory size smaller than its stream",
         [&] { auto v = one_file(content).image(); patch32(v, 16 + 12, 57); return v; }},
        {"directory size beyond any stream",
         [&] { auto v = one_file(content).image(); patch32(v, 16 + 12, 0xFFFFFFFFu); return v; }},
        {"stored directory damaged",
         [&] { auto v = one_file(content).image(); v[40] ^= 0xFF; v[41] ^= 0x5A; return v; }},
        {"header size beyond the file", [&] { auto v = one_file(content).image(); v[4] = 0xF0; return v; }},
        {"more root entries than the directory holds",
         [&] { auto p = one_file(content); p.rootCount = 2; return p.image(); }},
        {"name without its end", [&] { auto p = one_file(content); p.directory.pop_back(); return p.image(); }},
        {"folder claims a thousand entries",
         [&] { return one_file(content, [](pak::entry& e) { e.attributes = 0x10; e.size = 1000; }).image(); }},
        {"data beyond the data area", [&] { return one_file(content, [](pak::entry& e) { e.offset = 1; }).image(); }},
        {"stored size beyond the data area",
         [&] { return one_file(content, [](pak::entry& e) { e.stored += 1; }).image(); }},
        {"offset that wraps around",
         [&] { return one_file(content, [](pak::entry& e) { e.offset = ~uint64_t{0} - 2; }).image(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetArchives();
        dir.write("bad.pak", c.make());
        // A manual-reset event that starts unsignalled. The wait of 0 below does not block, so it
        // passes only if the event was already set when MountArchive returned, even though the
        // mount failed.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_FALSE(MountArchive(dir.wide("bad.pak").c_str(), event));
        EXPECT_EQ(GetLastArchiveError(), ERROR_BAD_FORMAT);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        CloseHandle(event);
        // The entry's name may be readable in a damaged archive, but nothing of a refused archive
        // may reach the lookup.
        EXPECT_FALSE(FindArchiveFile(nullptr, u"a.txt"));
        size_t nodes = 99;
        std::vector<uint8_t> image = c.make();
        // The same image goes through the indexer directly, which returns an error code, 0 for
        // success. The count starts at 99 so that the reset to 0 on failure can be seen.
        EXPECT_EQ(pak::index_image(image, &nodes), ERROR_BAD_FORMAT);
        EXPECT_EQ(nodes, 0u);
    }
    // An archive without entries is sound.
    dir.write("empty.pak", pak::assemble_archive(0, 0, {}, {}, 6));
    EXPECT_TRUE(MountArchive(dir.wide("empty.pak").c_str(), nullptr));
    // The undamaged archive mounts.
    std::vector<uint8_t> good = one_file(content).image();
    dir.write("good.pak", good);
    ASSERT_TRUE(MountArchive(dir.wide("good.pak").c_str(), nullptr));
    EXPECT_EQ(load(u"a.txt"), content);
    size_t nodes = 0;
    EXPECT_EQ(pak::index_image(good, &nodes), 0u);
    // One file gives one node; the root is not counted.
    EXPECT_EQ(nodes, 1u);
}

TEST_F(ArchiveTest, EntriesThatDoNotInflateToTheirSizeFailTheRead) {
    const std::string content = text_of(200000, 2);
    struct Case {
        const char* what;
        parts archive;
    };
    // All of these mount, because their offsets and stored sizes stay inside the data area; that
    // the data does not fit the recorded size comes out only when it is inflated.
    std::vector<Case> cases;
    cases.push_back({"recorded size larger", one_file(content, [](pak::entry& e) { e.size += 1; })});
    cases.push_back({"recorded size smaller", one_file(content, [](pak::entry& e) { e.size -= 1; })});
    cases.push_back({"stream cut short", one_file(content, [](pak::entry& e) { e.stored -= 10; })});
    parts garbled = one_file(content);
    // XOR with a value other than zero changes each of the 64 bytes, and the middle of the data is
    // well away from both ends of the stream.
    for (size_t i = garbled.data.size() / 2; i < garbled.data.size() / 2 + 64; ++i) garbled.data[i] ^= 0xA5;
    cases.push_back({"stored data damaged", garbled});
    parts empty = one_file("", [](pak::entry& e) { e.stored = 0; e.size = 5; });
    cases.push_back({"nothing stored for five bytes", empty});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetArchives();
        dir.write("a.pak", c.archive.image());
        ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
        // Larger than even the entry with one byte added, so a failure cannot come from lack of
        // room.
        std::vector<char> buf(content.size() + 16);
        uint64_t n = 0;
        EXPECT_FALSE(ReadArchiveFile(u"a.txt", buf.data(), buf.size(), &n));
        EXPECT_EQ(GetLastArchiveError(), ERROR_INVALID_DATA);
        EXPECT_EQ(load(u"a.txt"), "<none>");
    }
}

// A whole read inflates in one call and a read with a limit inflates piece by
// piece; both must take and refuse the same entries, and both must leave the
// bytes stored after the stream's end alone.
TEST_F(ArchiveTest, WholeAndLimitedReadsAgreeOnEveryEntry) {
    const std::string content = text_of(150000, 6);
    // The stored size grows by the seven bytes appended in the next line. The two must match:
    // without the extra data the entry would reach past the data area and the archive would be
    // refused when mounting.
    parts trailing = one_file(content, [](pak::entry& e) { e.stored += 7; });
    trailing.data.insert(trailing.data.end(), {0xFF, 0x00, 0xFF, 0x13, 0x37, 0xFF, 0xFF});
    parts garbled = one_file(content);
    for (size_t i = 100; i < 164; ++i) garbled.data[i] ^= 0x5A;
    struct Case {
        const char* what;
        parts archive;
        bool ok;
    };
    const Case cases[] = {
        {"sound", one_file(content), true},
        {"bytes after the stream", trailing, true},
        {"recorded size larger", one_file(content, [](pak::entry& e) { e.size += 1; }), false},
        {"stream cut short", one_file(content, [](pak::entry& e) { e.stored -= 1; }), false},
        {"damaged near the start", garbled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetArchives();
        dir.write("a.pak", c.archive.image());
        ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
        // Twice over, so that a kept read buffer is used again.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(load(u"a.txt"), c.ok ? content : "<none>");
            EXPECT_EQ(GetLastArchiveError(), c.ok ? 0u : DWORD{ERROR_INVALID_DATA});
            // The faulty entries must fail here as well, even where the fault lies at the very
            // end, as with a size that is one too large. A limited read therefore cannot stop
            // after its 1000 bytes; it has to follow the stream to its end before it reports
            // success.
            EXPECT_EQ(load(u"a.txt", 1000), c.ok ? content.substr(0, 1000) : "<none>");
            EXPECT_EQ(GetLastArchiveError(), c.ok ? 0u : DWORD{ERROR_INVALID_DATA});
        }
    }
}

// A whole read inflates from the archive as the file now is: cut short in
// place after it was mounted and read, an entry past the new end fails the
// read (it must not reach past the file's end), and is read again once the
// file is whole again.
TEST_F(ArchiveTest, AnArchiveRewrittenInPlaceIsReadAsItNowIs) {
    const std::string content = text_of(300000, 9);
    const std::vector<uint8_t> whole = archive({file(u"a.txt", content)});
    dir.write("a.pak", whole);
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
    EXPECT_EQ(load(u"a.txt"), content);
    std::vector<uint8_t> cut = whole;
    // Half of the file is gone, so the single entry, which fills nearly all of it, now runs past
    // the end.
    cut.resize(whole.size() / 2);
    dir.write("a.pak", cut);
    EXPECT_EQ(load(u"a.txt"), "<none>");
    // Only the fact of an error is checked, not which one.
    EXPECT_NE(GetLastArchiveError(), 0u);
    // The archive is not mounted again: the same bytes are back, so the index made at the first
    // mount fits once more.
    dir.write("a.pak", whole);
    EXPECT_EQ(load(u"a.txt"), content);
    EXPECT_EQ(GetLastArchiveError(), 0u);
}

TEST(WholeInflate, TakesExactlyTheStreamAndItsSize) {
    const std::string text = text_of(70000, 8);
    const std::span<const uint8_t> plain(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::vector<uint8_t> packed = pak::deflate_raw(plain, 6);
    // One byte more than the text, filled with a marker that must survive. It also gives the call
    // below with a size one too large real room to write to.
    std::vector<uint8_t> out(text.size() + 1, 0xEE);
    size_t consumed = 0;
    ASSERT_TRUE(_CZip::inflate_whole(packed.data(), packed.size(), out.data(), text.size(), &consumed));
    EXPECT_EQ(consumed, packed.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    EXPECT_EQ(out[text.size()], 0xEE) << "wrote past the size";

    std::vector<uint8_t> longer = packed;
    longer.insert(longer.end(), {1, 2, 3});
    consumed = 0;
    EXPECT_TRUE(_CZip::inflate_whole(longer.data(), longer.size(), out.data(), text.size(), &consumed));
    EXPECT_EQ(consumed, packed.size()) << "the bytes after the stream are not part of it";

    // The size must match exactly: one less leaves no room for the last byte, one more is never
    // reached by the stream. A stream lacking its last byte fails too. The consumed count may be
    // null.
    EXPECT_FALSE(_CZip::inflate_whole(packed.data(), packed.size(), out.data(), text.size() - 1, nullptr));
    EXPECT_FALSE(_CZip::inflate_whole(packed.data(), packed.size(), out.data(), text.size() + 1, nullptr));
    EXPECT_FALSE(_CZip::inflate_whole(packed.data(), packed.size() - 1, out.data(), text.size(), nullptr));
    // Deflating nothing still yields a few bytes that mark the end of the stream, so an empty
    // output is accepted with them and refused when no input is given at all.
    std::vector<uint8_t> empty = pak::deflate_raw({}, 6);
    EXPECT_TRUE(_CZip::inflate_whole(empty.data(), empty.size(), out.data(), 0, nullptr));
    EXPECT_FALSE(_CZip::inflate_whole(empty.data(), 0, out.data(), 0, nullptr));
}

// Every damaged stream the zlib stream takes whole, the one-call inflate takes
// too, with the same bytes and the same stream length. Small inputs give
// fixed-code blocks, large ones dynamic blocks.
TEST(WholeInflate, TakesEveryStreamTheStreamTakes) {
    // A fixed seed makes each round repeatable, so the round number in a failure message is enough
    // to find the stream again.
    std::mt19937 rng(20260101);
    int bothTook = 0;
    for (int round = 0; round < 1500; ++round) {
        // Every third round has 40 to 239 bytes, the others 2000 to 7999; the levels run from 1 to
        // 9 in turn.
        const size_t n = round % 3 == 0 ? 40 + rng() % 200 : 2000 + rng() % 6000;
        const std::string text = text_of(n, static_cast<uint32_t>(round));
        std::vector<uint8_t> packed =
            pak::deflate_raw({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 1 + round % 9);
        // Flips one to three single bits. Two flips may hit the same bit and cancel out, which
        // merely leaves a sound stream that both ways must take.
        for (int flips = 1 + rng() % 3; flips > 0; --flips) packed[rng() % packed.size()] ^= 1u << (rng() % 8);

        std::vector<uint8_t> byStream(n + 1), whole(n + 1);
        _CZip zip(0);
        ASSERT_EQ(zip.init_inflate(), 0);
        zip.set_input(packed.data(), packed.size());
        zip.set_output(byStream.data(), n);
        size_t produced = 0;
        // These are zlib's numbers: 4 is Z_FINISH and 1 is Z_STREAM_END. The stream counts as
        // taken only if it ended and also filled exactly n bytes, the condition inflate_whole
        // applies.
        const bool streamTook = zip.flush(4, &produced) == 1 && produced == n;
        const size_t streamUsed = packed.size() - zip.input_left();
        size_t consumed = 0;
        const bool wholeTook = _CZip::inflate_whole(packed.data(), packed.size(), whole.data(), n, &consumed);
        // The comparison runs one way: a stream that only the one-call inflate takes is passed
        // over, not reported.
        if (!streamTook) continue;
        ++bothTook;
        ASSERT_TRUE(wholeTook) << "round " << round;
        EXPECT_EQ(consumed, streamUsed) << "round " << round;
        EXPECT_TRUE(std::equal(byStream.begin(), byStream.begin() + static_cast<std::ptrdiff_t>(n), whole.begin()))
            << "round " << round;
    }
    EXPECT_GT(bothTook, 30);  // enough damaged streams still inflate to their size to show anything
}

TEST_F(ArchiveTest, ConcurrentReadsEachGetTheirOwnEntry) {
    // Equal lengths with different seeds, so a mix-up between the threads cannot be missed by size
    // and shows in the content.
    const std::string a = text_of(400000, 3), b = text_of(400000, 4);
    dir.write("a.pak", archive({file(u"a.txt", a), file(u"b.txt", b)}));
    ASSERT_TRUE(MountArchive(dir.wide("a.pak").c_str(), nullptr));
    std::atomic<int> wrong{0};
    auto reader = [&](const char16_t* name, const std::string& expected) {
        for (int i = 0; i < 30; ++i)
            if (load(name) != expected) ++wrong;
    };
    // The references spare each thread a copy of the text. They and the captured counter stay
    // valid because both threads are joined before the test ends.
    std::thread t1(reader, u"a.txt", std::cref(a)), t2(reader, u"b.txt", std::cref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ArchiveTest, ZipStreamWrapper) {
    // Codes outside zlib's range are named by their sign: -7 is an unknown error, 3 an unknown ok.
    const std::pair<int, const char*> names[] = {{0, "Ok"}, {1, "Stream end"}, {2, "Need dict"}, {-1, "Errno"},
                                                 {-2, "Stream error"}, {-3, "Data error"}, {-4, "Mem error"},
                                                 {-5, "Buf error"}, {-6, "Version error"}, {-7, "Unknown error"},
                                                 {3, "Unknown ok"}};
    for (const auto& [status, name] : names) EXPECT_STREQ(_CZip::status_name(status), name);

    // Using the wrapper before an init call gives -1 and a message instead of touching a stream
    // that was never set up.
    _CZip idle;
    EXPECT_EQ(idle.flush(0, nullptr), -1);
    EXPECT_STREQ(idle.message(), "Call deflate/inflate first.");
    EXPECT_EQ(idle.feed("x", 1), -1);

    // Pieces fed one at a time come out whole through a small window.
    const std::string text = text_of(100000, 5);
    std::vector<uint8_t> packed = pak::deflate_raw({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 9);
    // A window of 1000 bytes for 100000 bytes of text, so the output has to be drained and the
    // window reused many times.
    _CZip zip(1000);
    ASSERT_EQ(zip.init_inflate(), 0);
    std::string out;
    int status = 0;
    for (size_t at = 0; at < packed.size(); at += 777) {
        zip.feed(packed.data() + at, std::min<size_t>(777, packed.size() - at));
        bool last = at + 777 >= packed.size();
        do {
            // Finishing is asked for only with the last piece; before that the stream is expected
            // to want more input.
            status = zip.flush(last ? 4 : 0, nullptr);
            out.append(reinterpret_cast<const char*>(zip.output()), zip.output_used());
            // Must be read before the rewind, which makes the window empty again. A full window
            // may mean that more output is waiting although all input is used, so the loop goes on
            // to the next piece only when the window had room left.
            bool full = zip.output_left() == 0;
            zip.rewind_output();
            if (!full && zip.input_left() == 0) break;
        } while (status == 0);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, text);
    // The total runs on across the rewinds, unlike output_used, which covers just the current
    // window.
    EXPECT_EQ(zip.total_produced(), text.size());
}

}  // namespace
