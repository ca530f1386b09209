/*
 * Checks that bytes survive packing into a blob and that a save either replaces its target fully
 * or leaves it alone. The ZipBlob tests send bytes through zip() and unzip(), then edit header
 * fields to provoke refusals. The SafeSave tests each start in a new folder holding an old
 * save01.dat, call the save functions on wide paths, and look at the target's bytes and often at
 * the names left in the folder, which reveals stray temporaries.
 */
#include "engine/savefile.h"

#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace savefile_test {

namespace fs = std::filesystem;
using bytes_t = std::vector<uint8_t>;

bytes_t read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const bytes_t& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bytes_t text_bytes(const char* s) { return bytes_t(s, s + std::char_traits<char>::length(s)); }

// A blob as bytes; empty when packing failed.
bytes_t zip(int level, const bytes_t& data) {
    DWORD size = 0;
    void* blob = ByteToZip(level, data.data(), static_cast<DWORD>(data.size()), &size);
    if (!blob) return {};
    bytes_t out(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
    LocalFree(blob);
    return out;
}

struct unzipped_t {
    bool ok;
    bytes_t data;
    DWORD reported;
};

unzipped_t unzip(const bytes_t& blob) {
    // Starts at a value no test expects, so a reported 0 after a refusal proves that ZipToByte
    // wrote it.
    DWORD size = 12345;
    void* block = ZipToByte(blob.data(), blob.size(), &size);
    if (!block) return {false, {}, size};
    unzipped_t r{true, bytes_t(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size), size};
    LocalFree(block);
    return r;
}

// Little-endian, without a bounds check. The top byte is cast before its shift because 0x80 or
// more would otherwise move into an int's sign bit.
uint32_t u32_at(const bytes_t& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void put_u32(bytes_t& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bytes_t sample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes_t data(size);
    // Words from a small alphabet: compressible, but not trivially.
    for (auto& b : data) b = static_cast<uint8_t>("abcdefgh \n"[rng() % 10]);
    return data;
}

// Pins the header layout: 'Z' 'F', a 16-bit version of 1, the unpacked size at offset 4, the
// packed size at offset 8, and the packed data from offset 12.
TEST(ZipBlob, ThreeBytes) {
    const bytes_t abc = text_bytes("abc");
    const bytes_t blob = zip(6, abc);
    ASSERT_GE(blob.size(), 12u);
    EXPECT_EQ(blob[0], 'Z');
    EXPECT_EQ(blob[1], 'F');
    EXPECT_EQ(blob[2] | (blob[3] << 8), 1);
    EXPECT_EQ(u32_at(blob, 4), 3u);
    EXPECT_EQ(u32_at(blob, 8), blob.size() - 12);

    // The packed size is exactly one raw deflate stream, checked with zlib itself.
    z_stream z{};
    // Negative window bits tell zlib to expect raw deflate, without its own header or checksum,
    // with a 32 KB window.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    uint8_t out[16];
    z.next_in = const_cast<uint8_t*>(blob.data() + 12);
    z.avail_in = static_cast<uInt>(blob.size() - 12);
    z.next_out = out;
    z.avail_out = sizeof out;
    // Z_STREAM_END together with no input left shows that the stream fills the packed size
    // exactly, with no byte missing or spare.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_EQ(z.total_out, 3u);
    inflateEnd(&z);

    const unzipped_t back = unzip(blob);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.reported, 3u);
    EXPECT_EQ(back.data, abc);
}

TEST(ZipBlob, EveryLevelRestoresTheSameBytes) {
    // The two large inputs exceed 65535 bytes, the most one stored deflate block can hold, so
    // level 0 has to emit several blocks.
    const bytes_t inputs[] = {{}, text_bytes("a"), sample(100000, 7), bytes_t(70000, 0), sample(3, 1)};
    for (const auto& data : inputs) {
        for (int level : {6, -1, 0, 1, 9}) {
            const bytes_t blob = zip(level, data);
            ASSERT_FALSE(blob.empty()) << "level " << level << " size " << data.size();
            EXPECT_EQ(u32_at(blob, 4), data.size());
            EXPECT_EQ(u32_at(blob, 8) + 12, blob.size());
            const unzipped_t back = unzip(blob);
            ASSERT_TRUE(back.ok) << "level " << level << " size " << data.size();
            EXPECT_EQ(back.reported, data.size());
            EXPECT_EQ(back.data, data);
        }
    }
    EXPECT_EQ(zip(10, text_bytes("abc")), bytes_t{});  // not a zlib level
}

TEST(ZipBlob, DamagedBlobsAreRefusedWhole) {
    const bytes_t good = zip(6, sample(5000, 3));
    ASSERT_TRUE(unzip(good).ok);

    auto with = [&](auto change) {
        bytes_t b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        bytes_t blob;
    };
    // The cut at 11 is one byte short of the header. A packed size one too high points past the
    // blob, and one too low cuts the stream's end. Filling with 0xFF selects deflate's reserved
    // block type 3.
    const Case cases[] = {
        {"empty", {}},
        {"header only, cut", bytes_t(good.begin(), good.begin() + 11)},
        {"magic", with([](bytes_t& b) { b[0] = 'z'; })},
        {"version", with([](bytes_t& b) { b[2] = 2; })},
        {"unpacked size one more", with([](bytes_t& b) { put_u32(b, 4, u32_at(b, 4) + 1); })},
        {"unpacked size one less", with([](bytes_t& b) { put_u32(b, 4, u32_at(b, 4) - 1); })},
        {"unpacked size huge", with([](bytes_t& b) { put_u32(b, 4, 0xFFFFFFFFu); })},
        {"packed size past the end", with([](bytes_t& b) { put_u32(b, 8, u32_at(b, 8) + 1); })},
        {"packed size short", with([](bytes_t& b) { put_u32(b, 8, u32_at(b, 8) - 1); })},
        {"packed size huge", with([](bytes_t& b) { put_u32(b, 8, 0xFFFFFFF0u); })},
        {"data after the stream", with([](bytes_t& b) {
             // The packed size grows with the added byte, so the header agrees with the blob's
             // length and only the byte left over after the deflate stream is wrong.
             b.push_back(0);
             put_u32(b, 8, u32_at(b, 8) + 1);
         })},
        {"not deflate", with([](bytes_t& b) { std::fill(b.begin() + 12, b.end(), 0xFF); })},
    };
    for (const auto& c : cases) {
        const unzipped_t r = unzip(c.blob);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.reported, 0u) << c.what;
    }
    for (size_t n = 0; n < good.size(); ++n) {
        const unzipped_t r = unzip(bytes_t(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(r.ok) << "cut at " << n;
        EXPECT_EQ(r.reported, 0u);
    }
    DWORD size = 9;
    EXPECT_EQ(ZipToByte(nullptr, 100, &size), nullptr);
    EXPECT_EQ(size, 0u);

    // Raw deflate carries no checksum, so a flipped bit may still give data of
    // the right size; what is returned is always whole.
    for (size_t i = 12; i < good.size(); i += 7) {
        // Flips bit 4 in every seventh byte after the header. The result is either refused with
        // size 0 or accepted with the full 5000 bytes, never a shorter count.
        const unzipped_t r = unzip(with([&](bytes_t& b) { b[i] ^= 0x10; }));
        EXPECT_EQ(r.reported, r.ok ? 5000u : 0u) << "flip at " << i;
    }

    // The length passed is a bound: bytes after the blob are not part of it.
    bytes_t longer = good;
    // Unlike the case with data after the stream, the header does not count these three bytes, so
    // they are ignored.
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(unzip(longer).ok);
}

TEST(ZipBlob, FailuresAreLogged) {
    platform::testing::capture_debug_output(true);
    bytes_t blob = zip(6, text_bytes("abc"));
    // The header now claims 4 bytes while the stream holds 3, so inflation reaches Z_STREAM_END,
    // which is 1, with one byte missing. That is the code the log line must show.
    put_u32(blob, 4, 4);
    EXPECT_FALSE(unzip(blob).ok);
    const std::u16string log = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    EXPECT_NE(log.find(u"ZipToByte:_CZip::flush: error. Stream end(1)\r\n"), std::u16string::npos);
}

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "dv_save_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so templ holds the real name only after this call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        folder_ = templ;
        target_ = folder_ / "save01.dat";
        write_bytes(target_, old_);
    }
    void TearDown() override {
        // Done here too because a failed ASSERT leaves a test early, and capture would otherwise
        // stay on for the next one.
        platform::testing::capture_debug_output(false);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    static std::u16string wide(const fs::path& p) { return platform::wide_path(p.string()); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Collects bare names from all depths, folders included, and sorts them since directory
        // order is unspecified. Symlinks are listed but not followed, so looping links do no harm.
        for (const auto& e : fs::recursive_directory_iterator(folder_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path folder_;
    fs::path target_;
    const bytes_t old_ = text_bytes("the old save, which must survive");
};

TEST_F(SafeSave, ReplacesTheTarget) {
    const bytes_t data = sample(200000, 11);
    for (bool flush : {false, true}) {
        ASSERT_EQ(SaveFileBuffer(wide(target_).c_str(), data.data(), static_cast<DWORD>(data.size()), flush), 1);
        EXPECT_EQ(read_bytes(target_), data);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"save01.dat"});
}

TEST_F(SafeSave, AWriterThatFailsMidwayLeavesTheOldFileAndNoTemporaryFile) {
    const bytes_t data = sample(4096, 5);
    // Writes half of the 4096 bytes and then reports failure with 0, so real content has already
    // been written when the save is abandoned.
    auto partial = [&](_CFile& file) {
        DWORD written = 0;
        WriteFile(file.handle(), data.data(), 2048, &written, nullptr);
        return 0;
    };
    // The return type is spelled out because a body that only throws would deduce void.
    auto throwing = [&](_CFile& file) -> int {
        DWORD written = 0;
        WriteFile(file.handle(), data.data(), 2048, &written, nullptr);
        throw std::runtime_error("disk gone");
    };
    const file_writer_t writers[] = {partial, throwing, file_writer_t()};
    // A 0 result, an exception and an empty function must all come back as 0. The target keeps its
    // old bytes, so nothing is reset between rounds.
    for (const auto& writer : writers) {
        for (bool flush : {false, true}) {
            EXPECT_EQ(SaveFile(wide(target_).c_str(), writer, flush), 0);
            EXPECT_EQ(read_bytes(target_), old_);
            EXPECT_EQ(names(), std::vector<std::string>{"save01.dat"});
        }
    }
    // The in-place writer cannot keep the old content, but an empty writer is
    // refused before the target is opened.
    EXPECT_EQ(SaveFileNoTmp(wide(target_).c_str(), file_writer_t(), true), 0);
    EXPECT_EQ(read_bytes(target_), old_);
    // No target is made for a writer that does nothing.
    EXPECT_EQ(SaveFile(wide(folder_ / "new.dat").c_str(), file_writer_t(), true), 0);
    EXPECT_FALSE(fs::exists(folder_ / "new.dat"));
}

TEST_F(SafeSave, FailuresAreLoggedWithTheTemporaryName) {
    platform::testing::capture_debug_output(true);
    EXPECT_EQ(SaveFile(wide(target_).c_str(), [](_CFile&) { return 0; }, false), 0);
    const std::u16string log = platform::testing::take_debug_output();
    EXPECT_EQ(log.find(u"SaveFile:writer: error. --\r\n + \""), 0u) << std::string(log.begin(), log.end());
    EXPECT_NE(log.find(u".tmp\"\r\n"), std::u16string::npos);

    // A folder in the way of the move.
    fs::create_directory(folder_ / "taken");
    EXPECT_EQ(SaveFileBuffer(wide(folder_ / "taken").c_str(), "x", 1, false), 0);
    // 5 is ERROR_ACCESS_DENIED. Finding the text at 0 relies on the earlier take having emptied
    // the captured log.
    EXPECT_EQ(platform::testing::take_debug_output().find(u"SaveFile:MoveFileEx: error. 5\r\n"), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"save01.dat", "taken"}));
}

TEST_F(SafeSave, AMissingFolderChainIsCreated) {
    const fs::path deep = folder_ / "a" / "b" / "c" / "slot.dat";
    const bytes_t data = text_bytes("deep");
    ASSERT_EQ(SaveFileBuffer(wide(deep).c_str(), data.data(), 4, true), 1);
    EXPECT_EQ(read_bytes(deep), data);
    // Backslashes separate as well.
    std::u16string windows = wide(folder_) + u"\\x\\y\\slot.dat";
    ASSERT_EQ(SaveFileBuffer(windows.c_str(), data.data(), 4, false), 1);
    EXPECT_EQ(read_bytes(folder_ / "x" / "y" / "slot.dat"), data);
}

TEST_F(SafeSave, ANullBufferLeavesAnEmptyFile) {
    ASSERT_EQ(SaveFileBuffer(wide(target_).c_str(), nullptr, 0, true), 1);
    EXPECT_TRUE(fs::exists(target_));
    EXPECT_EQ(fs::file_size(target_), 0u);
    ASSERT_EQ(SaveFileBuffer(wide(folder_ / "fresh.log").c_str(), nullptr, 0, true), 1);
    EXPECT_EQ(fs::file_size(folder_ / "fresh.log"), 0u);
}

TEST_F(SafeSave, WithoutATemporaryFileTheSaveFailsAndTheTargetStays) {
    // The target's path fits, a temporary name beside it does not.
    std::u16string folder = wide(folder_);
    while (folder.size() < 257) folder += u"\\" + std::u16string(std::min<size_t>(100, 256 - folder.size()), u'd');
    // The loop stops with the folder at 257 characters, with no added part longer than 100. The
    // two of \s make 259, just below MAX_PATH of 260, while a temporary such as \dvs1.tmp would
    // need 266.
    const std::u16string target = folder + u"\\s";
    ASSERT_LT(target.size(), size_t{MAX_PATH});
    ASSERT_EQ(SaveFileBuffer(target.c_str(), old_.data(), static_cast<DWORD>(old_.size()), false), 0);
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);

    fs::path native = platform::native_path(folder);
    fs::create_directories(native);
    write_bytes(native / "s", old_);
    platform::testing::capture_debug_output(true);
    EXPECT_EQ(SaveFileBuffer(target.c_str(), "new", 3, true), 0);
    const std::u16string log = platform::testing::take_debug_output();
    // 206 is ERROR_FILENAME_EXCED_RANGE. The save gives up here instead of falling back to writing
    // the target in place.
    EXPECT_EQ(log.find(u"SaveFile:GetTempFileName: error. 206\r\n + \""), 0u) << std::string(log.begin(), log.end());
    EXPECT_EQ(read_bytes(native / "s"), old_);
}

TEST_F(SafeSave, ALinkIsWrittenThroughAndTheModeKept) {
    fs::create_directory(folder_ / "real");
    ASSERT_EQ(::chmod(target_.c_str(), 0600), 0);
    fs::rename(target_, folder_ / "real" / "slot");
    fs::create_symlink("real/slot", target_);
    fs::create_symlink("loop2", folder_ / "loop1");
    fs::create_symlink("loop1", folder_ / "loop2");
    fs::create_symlink("real/fresh", folder_ / "dangling");
    const bytes_t data = text_bytes("through the link");
    ASSERT_EQ(SaveFileBuffer(wide(target_).c_str(), data.data(), static_cast<DWORD>(data.size()), true), 1);
    // Moving a temporary onto the link's own path would replace the link with a plain file, so the
    // save has to resolve it and move onto real/slot.
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(read_bytes(folder_ / "real" / "slot"), data);
    struct stat st;
    ASSERT_EQ(::stat((folder_ / "real" / "slot").c_str(), &st), 0);
    // The mask drops the file type bits. A replacement file has its own mode, so 0600 remains only
    // if the save carries it over.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A link to nothing yet makes its target; a chain that never ends is refused.
    ASSERT_EQ(SaveFileBuffer(wide(folder_ / "dangling").c_str(), data.data(), 4, false), 1);
    EXPECT_TRUE(fs::is_symlink(folder_ / "dangling"));
    EXPECT_EQ(read_bytes(folder_ / "real" / "fresh"), text_bytes("thro"));
    EXPECT_EQ(SaveFileBuffer(wide(folder_ / "loop1").c_str(), data.data(), 4, false), 0);
    EXPECT_TRUE(fs::is_symlink(folder_ / "loop1"));
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "fresh", "loop1", "loop2", "real", "save01.dat", "slot"}));
}

TEST_F(SafeSave, LeftoverTemporariesGoButOneStillHeldStays) {
    // The final lists show the rule: dvs, hex digits, .tmp. Names with one, two or four digits go;
    // X1 is not hex, 12345 has five digits and other lacks the prefix, so those three stay.
    for (const char* name : {"dvs1.tmp", "dvsBEEF.tmp", "dvsA0.tmp", "dvsX1.tmp", "other.tmp", "dvs12345.tmp"})
        write_bytes(folder_ / name, text_bytes("left over"));
    write_bytes(folder_ / "dvs77.tmp", text_bytes("in use"));
    // Another process is still writing dvs77.tmp.
    int ready[2], release[2];
    // ready carries the child's report to the parent and release tells the child to let go, so
    // nothing depends on timing.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Share mode 0 asks for exclusive use, which is what marks the file as held.
        HANDLE held = CreateFileW(wide(folder_ / "dvs77.tmp").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        char c = held != INVALID_HANDLE_VALUE ? 'y' : 'n';
        // The read blocks with the handle open until the parent writes to release. Leaving through
        // _exit skips the fixture's teardown, which would delete the folder under the parent.
        if (::write(ready[1], &c, 1) != 1 || ::read(release[0], &c, 1) != 1) ::_exit(1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ASSERT_EQ(SaveFileBuffer(wide(target_).c_str(), "x", 1, false), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"dvs12345.tmp", "dvs77.tmp", "dvsX1.tmp", "other.tmp", "save01.dat"}));
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    // waitpid returns once the child has ended and its handle is closed, so the next save finds
    // dvs77.tmp free and removes it.
    int status = 0;
    ::waitpid(writer, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    ASSERT_EQ(SaveFileBuffer(wide(target_).c_str(), "y", 1, false), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"dvs12345.tmp", "dvsX1.tmp", "other.tmp", "save01.dat"}));
}

TEST_F(SafeSave, ZippedFileHoldsABlob) {
    const bytes_t data = sample(30000, 9);
    ASSERT_EQ(SaveZippedFile(wide(target_).c_str(), data.data(), static_cast<DWORD>(data.size()), true), 1);
    const bytes_t blob = read_bytes(target_);
    EXPECT_LT(blob.size(), data.size());
    const unzipped_t back = unzip(blob);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.data, data);
    EXPECT_EQ(names(), std::vector<std::string>{"save01.dat"});
}

}  // namespace
