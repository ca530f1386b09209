/*
 * Runs the Win32 file calls against real files in temporary folders and checks the result, the
 * last error and what is left on disk. The tests set files up through temp_folder, act on them
 * through the wide paths it gives, and mostly look at the outcome through std::filesystem or
 * dir.read, so the calls under test do not vouch for themselves. A second group asks native_path
 * for the spelling on disk and changes folders between two lookups. What those lookups remember
 * outlives a single test, so the tests that count it call forget_folder_listings first. Injected
 * failures also last until fail_file_calls(0) ends them.
 */
#include "platform/win32/win32_file.h"
#include "platform/win32/file_internal.h"
#include "platform/testing.h"
#include "platform/win32/win32_folders.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::temp_folder;

// Passes on the four arguments the tests vary. Within this namespace the name hides the POSIX open
// from fcntl.h. A share of 0 lets no second handle in while this one is open.
HANDLE open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns at most 1024 bytes from the start of the file, enough for the short texts used here. The
// handle needs read access, and its position is moved. The checks are EXPECT and not ASSERT,
// because ASSERT cannot be used in a function that returns a value.
std::string read_all(HANDLE h) {
    std::string out(1024, '\0');
    DWORD got = 0;
    // The return value is the new low position, so 0 is the success value here; the rewind lets a
    // caller read back what it has just written.
    EXPECT_TRUE(SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0);
    EXPECT_TRUE(ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr));
    out.resize(got);
    return out;
}

// OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing file and still leave ERROR_ALREADY_EXISTS,
// which callers use to tell an opened file from a new one. The last error is therefore compared
// for the successful rows too. All rows share one folder, so each row that makes a file uses a
// name of its own.
TEST(File, DispositionsGiveTheirResultsAndErrors) {
    temp_folder dir;
    dir.write("old.txt", "previous");
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD access;
        bool opens;
        DWORD error;  // last error after the call
        const char* content;  // file content afterwards (null: no file)
    };
    const Case cases[] = {
        {"old.txt", CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "previous"},
        {"new1.txt", CREATE_NEW, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"old.txt", OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS, "previous"},
        {"none.txt", OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"nofolder/none.txt", OPEN_EXISTING, GENERIC_READ, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"nofolder/none.txt", CREATE_ALWAYS, GENERIC_WRITE, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"old.txt", OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, "previous"},
        {"new2.txt", OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"old.txt", CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, ""},
        {"new3.txt", CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
        {"none.txt", TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " disposition " + std::to_string(c.disposition));
        // Puts the text back before every row on this file, so that no row depends on what an
        // earlier one did to it.
        if (std::string(c.name) == "old.txt") dir.write("old.txt", "previous");
        HANDLE h = open(dir.wide(c.name), c.access, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // Read before CloseHandle and the checks on disk, which could set another last error.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.content) {
            EXPECT_EQ(dir.read(c.name), c.content);
        } else {
            // For nofolder/none.txt this also shows that CREATE_ALWAYS does not make the missing
            // folder on the way.
            EXPECT_FALSE(std::filesystem::exists(dir.path() / c.name));
        }
    }
}

// The steps build on each other: each one starts from the file position and size the previous one
// left. Positions beyond 32 bits come back in two halves, and both are checked.
TEST(File, ReadsWritesAndSeeksBeyondFourGigabytes) {
    temp_folder dir;
    HANDLE h = open(dir.wide("big.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(read_all(h), "hello");

    // A sparse file: write one byte at 4 GiB + 1.
    LARGE_INTEGER at, now;
    // This is position 4294967297. One byte written there makes the size 4294967298, which is 1 in
    // the high half and 2 in the low half.
    at.QuadPart = (4LL << 30) + 1;
    ASSERT_TRUE(SetFilePointerEx(h, at, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, at.QuadPart);
    EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 2u);
    EXPECT_EQ(high, 1u);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, (4LL << 30) + 2);

    // The 32-bit form with a high part, relative to the end and to the current position.
    LONG hi = -1;
    // The high part is read and written. Together, -1 and -2 form the 64-bit distance -2; a high
    // part of 0 would turn it into a large positive one. The size 4 GiB + 2 less 2 is exactly 4
    // GiB, so the low half is 0 and hi becomes 1.
    EXPECT_EQ(SetFilePointer(h, -2, &hi, FILE_END), 0u);
    EXPECT_EQ(hi, 1);
    // With no high part given, only the low half comes back: 1, for position 4 GiB + 1, where the
    // x was written.
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 1u);
    char c = 0;
    EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(c, 'x');
    // At the end a read succeeds with nothing.
    EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
    // The call returns TRUE at the end of the file, so a reading loop has to stop on the count of
    // 0 and not on the result.
    EXPECT_EQ(n, 0u);
    // INVALID_SET_FILE_POINTER has the same bits as a possible low half, 0xFFFFFFFF, so the last
    // error has to confirm the failure.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // The value of a closed handle must be recognised as dead, both by a second close and by a
    // read.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The access asked for at the open decides what the handle may do, even where the file itself
// could be written.
TEST(File, AccessIsCheckedPerHandle) {
    temp_folder dir;
    dir.write("a.txt", "abc");
    HANDLE r = open(dir.wide("a.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(r);
    // A folder is not a file.
    EXPECT_EQ(open(dir.wide(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Sharing is checked in both directions: the second open's access must be allowed by the first
// one's share mode, and the first one's access by the second one's share mode. A writer that
// shares reading therefore admits a reader that shares reading and writing, but not a reader that
// shares reading alone, since that reader would shut out the writer already there.
TEST(File, SharingModesAreHonouredBetweenHandles) {
    temp_folder dir;
    dir.write("log.txt", "");
    const std::u16string p = dir.wide("log.txt");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},  // two log writers
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},  // would deny the reader already there
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // would deny the writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                          << c.secondAccess << "/" << c.secondShare);
        HANDLE a = open(p, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = open(p, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
        if (b == INVALID_HANDLE_VALUE) {
            // A refused open must report the sharing conflict and not a general denial of access,
            // since callers may wait and try again on this error.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(b);
        }
        CloseHandle(a);
        // Once closed, nothing is left holding the file.
        HANDLE again = open(p, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        // Full access with a share of 0 clashes with any handle still counted, so this also shows
        // that a refused second open left no trace behind.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST(File, PathsResolveWithoutRegardToCaseAndTakeBackslashes) {
    temp_folder dir;
    dir.write("Data/Sub/File.TXT", "content");
    HANDLE h = open(dir.wide("data/SUB/file.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_all(h), "content");
    CloseHandle(h);

    // A new file goes into the existing folder of another case; its own name is kept as written.
    h = open(dir.wide("DATA/sub/New.txt"), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Looked up natively, in the exact spelling: the file went into Data/Sub, though the path
    // asked for DATA/sub.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Data/Sub/New.txt"));
    // Compared for equality, not by a mask: an ordinary folder shows the directory bit and no
    // other.
    EXPECT_EQ(GetFileAttributesW(dir.wide("data/sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(dir.wide("DATA/SUB/NEW.TXT").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Data/Sub/New.txt"));

    // An exact match wins over another spelling.
    dir.write("Data/Sub/file.txt", "exact");
    h = open(dir.wide("Data/Sub/file.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(read_all(h), "exact");
    CloseHandle(h);
}

// The native spelling of a path: folders and the file found without regard
// to case, wherever the first wrong spelling is; what does not exist kept
// as written after the last part that does.
TEST(File, NativePathsTakeTheSpellingOnDiskUpToWhatIsMissing) {
    temp_folder dir;
    dir.write("Data/Sub/File.TXT", "content");
    const std::string root = dir.path().string() + "/";
    // In the fourth row DATA and sub take the spelling on disk, while Missing and x.txt stay as
    // asked because nothing matches Missing. In the last row the ".." stays in the path, and the
    // part after it is still matched against the folder.
    const struct {
        const char16_t* asked;
        const char* native;
    } cases[] = {
        {u"data\\SUB\\file.txt", "Data/Sub/File.TXT"},
        {u"Data\\Sub\\FILE.txt", "Data/Sub/File.TXT"},
        {u"Data\\Sub\\missing\\x.txt", "Data/Sub/missing/x.txt"},
        {u"DATA\\sub\\Missing\\x.txt", "Data/Sub/Missing/x.txt"},
        {u"Data\\sub\\..\\SUB\\file.TXT", "Data/Sub/../Sub/File.TXT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::native_path(dir.wide() + u"\\" + c.asked), root + c.native) << root + c.native;
}

// The lookup remembers what a folder holds; every change of its names, made
// by this process or by anyone else, shows at the next lookup all the same.
TEST(File, LookupsWithoutRegardToCaseSeeEveryChangeOfTheFolder) {
    // A time far in the past, so that a folder given it counts as unchanged for long when it is
    // listed.
    const timespec long_ago{1609459200, 0};
    // Sets the access and the modification time alike. The ASSERT leaves only the lambda when it
    // fails; the test itself runs on.
    auto set_time = [](const std::filesystem::path& p, timespec t) {
        timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    auto time_of = [](const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mtim;
    };
    // Goes through CreateFileW, so the change is made by the layer itself; d.write and
    // std::filesystem stand for another writer.
    auto create = [](const std::u16string& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    };
    struct Case {
        const char* what;
        bool settled;  // the folder unchanged for long before the first lookup
        std::function<void(const temp_folder&)> change;
        const char* asked;
        const char* found;  // the spelling on disk, or null when nothing is there
    };
    const Case cases[] = {
        {"created here", true, [&](const temp_folder& d) { create(d.wide("SOUND/New.wav")); }, "NEW.WAV", "New.wav"},
        {"created by another writer", true, [](const temp_folder& d) { d.write("Sound/Other.wav", "x"); },
         "other.WAV", "Other.wav"},
        {"deleted here", true,
         [](const temp_folder& d) { EXPECT_TRUE(DeleteFileW(d.wide("sound/old.wav").c_str())); }, "OLD.WAV", nullptr},
        {"deleted by another writer", true,
         [](const temp_folder& d) { std::filesystem::remove(d.path() / "Sound/Old.wav"); }, "OLD.WAV", nullptr},
        {"renamed here", true,
         [](const temp_folder& d) {
             EXPECT_TRUE(MoveFileExW(d.wide("SOUND/OLD.WAV").c_str(), d.wide("Sound/Renamed.wav").c_str(), 0));
         },
         "RENAMED.wav", "Renamed.wav"},
        // This process's own changes show even where the folder's time
        // stamp would not tell (it is put back here).
        {"created here, the folder's time kept", true,
         [&](const temp_folder& d) {
             create(d.wide("sound/Kept.wav"));
             // The folder now shows the same time as at the first lookup, so the stamp cannot
             // reveal the new file. The create call itself has to make the old listing invalid.
             set_time(d.path() / "Sound", long_ago);
         },
         "KEPT.WAV", "Kept.wav"},
        // A folder changed a moment ago may change again within the grain of
        // its time stamp: its listing is not trusted then.
        {"created by another writer within the listing's tick", false,
         [&](const temp_folder& d) {
             // The stamp is put back to its value before the write, as if both fell within one
             // tick of the clock. Only by listing the folder again can the lookup find Tick.wav.
             const timespec before = time_of(d.path() / "Sound");
             d.write("Sound/Tick.wav", "x");
             set_time(d.path() / "Sound", before);
         },
         "TICK.WAV", "Tick.wav"},
    };
    for (const auto& c : cases) {
        // A folder of its own for each case, so that no case starts from the changes of another.
        temp_folder dir;
        dir.write("Sound/Old.wav", "o");
        // Has to follow the write above, because adding Old.wav sets the folder's time to now.
        if (c.settled) set_time(dir.path() / "Sound", long_ago);
        const std::string folder = (dir.path() / "Sound").string() + "/";
        // The first lookup lists the folder.
        ASSERT_EQ(platform::native_path(dir.wide("SOUND/OLD.WAV")), folder + "Old.wav") << c.what;
        c.change(dir);
        const std::u16string asked = dir.wide(std::string("sound/") + c.asked);
        // When nothing is found the last part stays as asked: after the deletion OLD.WAV resolves
        // to Sound/OLD.WAV, not to the remembered Old.wav.
        EXPECT_EQ(platform::native_path(asked), folder + (c.found ? c.found : c.asked)) << c.what;
        // The same question through a public call, which must agree with native_path on whether
        // the file exists.
        EXPECT_EQ(GetFileAttributesW(asked.c_str()) != INVALID_FILE_ATTRIBUTES, c.found != nullptr) << c.what;
    }
}

// A path missing as written (content kept in the archives) is resolved once
// and answered again from memory while the folders that decided it stay as
// they were; any change of their names, by anyone, shows at the next lookup,
// as does a folder put in another's place with the same time.
TEST(File, RememberedResolutionsSeeEveryChangeOfTheirFolders) {
    const timespec long_ago{1609459200, 0};
    auto set_time = [](const std::filesystem::path& p, timespec t) {
        timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* asked;
        const char* before;  // the spelling before the change
        std::function<void(const temp_folder&)> change;
        const char* after;
    };
    const Case cases[] = {
        {"a missing file created by another writer", "Data/Sub/NEW.txt", "Data/Sub/NEW.txt",
         [](const temp_folder& d) { d.write("Data/Sub/new.TXT", "x"); }, "Data/Sub/new.TXT"},
        {"a missing folder created by another writer", "DATA/other/A.TXT", "Data/other/A.TXT",
         [](const temp_folder& d) { d.write("Data/Other/a.txt", "x"); }, "Data/Other/a.txt"},
        {"a file below a missing folder created by another writer", "Data/Sub/Missing/x.txt",
         "Data/Sub/Missing/x.txt", [](const temp_folder& d) { d.write("Data/Sub/MISSING/X.TXT", "x"); },
         "Data/Sub/MISSING/X.TXT"},
        {"a file found in another case deleted by another writer", "data/sub/file.txt", "Data/Sub/File.TXT",
         [](const temp_folder& d) { fs::remove(d.path() / "Data/Sub/File.TXT"); }, "Data/Sub/file.txt"},
        {"a file created here, the folder's time kept", "Data/Sub/Here.txt", "Data/Sub/Here.txt",
         [&](const temp_folder& d) {
             HANDLE h = CreateFileW(d.wide("DATA/SUB/here.TXT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                    nullptr);
             EXPECT_NE(h, INVALID_HANDLE_VALUE);
             CloseHandle(h);
             // Restores the time the folder had at the first lookups, so that only the process's
             // own knowledge of its create call can show the change.
             set_time(d.path() / "Data/Sub", long_ago);
         },
         "Data/Sub/here.TXT"},
        {"a folder put in another's place, every time kept", "data/SUB/file.txt", "Data/Sub/File.TXT",
         [&](const temp_folder& d) {
             // The old folder moves away, and a new one takes its name and gets the same time, as
             // does the parent. The times then match those seen before, so the folders must be
             // told apart by something other than their times.
             fs::rename(d.path() / "Data/Sub", d.path() / "Data/Old");
             d.write("Data/Sub/FILE.txt", "x");
             set_time(d.path() / "Data/Sub", long_ago);
             set_time(d.path() / "Data", long_ago);
         },
         "Data/Sub/FILE.txt"},
    };
    for (const auto& c : cases) {
        temp_folder dir;
        dir.write("Data/Sub/File.TXT", "content");
        // The empty name stands for the temporary folder itself. All three are aged after the
        // write, since a folder changed just now would keep the resolution from being remembered.
        for (const char* folder : {"Data/Sub", "Data", ""}) set_time(dir.path() / folder, long_ago);
        const std::string root = dir.path().string() + "/";
        const std::u16string asked = dir.wide(c.asked);
        // Starts from nothing remembered, so that the count below comes from this case's own
        // lookup.
        platform::forget_folder_listings();
        EXPECT_EQ(platform::native_path(asked), root + c.before) << c.what;
        // Makes sure that something was remembered; without it the repeated lookup would prove
        // nothing about answers from memory.
        EXPECT_GE(platform::remembered_resolution_count(), 1u) << c.what;
        EXPECT_EQ(platform::native_path(asked), root + c.before) << c.what;
        c.change(dir);
        EXPECT_EQ(platform::native_path(asked), root + c.after) << c.what;
        // After the deletion the expected path does not exist and the call must fail; after the
        // other changes it must succeed.
        EXPECT_EQ(GetFileAttributesW(asked.c_str()) != INVALID_FILE_ATTRIBUTES, fs::exists(root + c.after)) << c.what;
    }

    // Another name in a folder found missing is answered from what the
    // folder's resolution left, until the folder is made.
    {
        temp_folder dir;
        dir.write("Data/Sub/File.TXT", "content");
        for (const char* folder : {"Data/Sub", "Data", ""}) set_time(dir.path() / folder, long_ago);
        const std::string root = dir.path().string() + "/";
        platform::forget_folder_listings();
        EXPECT_EQ(platform::native_path(dir.wide("data/sub/Missing/x.txt")), root + "Data/Sub/Missing/x.txt");
        const size_t kept = platform::remembered_resolution_count();
        EXPECT_EQ(kept, 2u);  // the path and its folder
        EXPECT_EQ(platform::native_path(dir.wide("data/sub/Missing/Y.txt")), root + "Data/Sub/Missing/Y.txt");
        // Asking for Y.txt after x.txt adds no entry, so the count stays at 2: the entry for the
        // missing folder answers for any further name in it.
        EXPECT_EQ(platform::remembered_resolution_count(), kept);
        dir.write("Data/Sub/MISSING/y.TXT", "x");
        // Making the folder must undo both entries. Y.txt now finds y.TXT, while x.txt below takes
        // only the folder's new spelling, as no such file is in it.
        EXPECT_EQ(platform::native_path(dir.wide("data/sub/Missing/Y.txt")), root + "Data/Sub/MISSING/y.TXT");
        EXPECT_EQ(platform::native_path(dir.wide("data/sub/Missing/x.txt")), root + "Data/Sub/MISSING/x.txt");
    }

    // A lookup of a remembered missing path fails as a look at the path
    // does: no file in an existing folder, or no folder.
    {
        temp_folder dir;
        dir.write("Data/Sub/File.TXT", "content");
        for (const char* folder : {"Data/Sub", "Data", ""}) set_time(dir.path() / folder, long_ago);
        platform::forget_folder_listings();
        const struct {
            const char* asked;
            DWORD error;
        } lookups[] = {
            {"DATA/sub/none.txt", ERROR_FILE_NOT_FOUND},
            {"DATA/sub/none/x.txt", ERROR_PATH_NOT_FOUND},
            {"DATA/sub/none/y.txt", ERROR_PATH_NOT_FOUND},
            {"Data/Sub/File.TXT/x.txt", ERROR_PATH_NOT_FOUND},
        };
        // The first round resolves the paths and the second can answer from memory; the error must
        // be the same in both.
        for (int round = 0; round < 2; ++round) {
            for (const auto& l : lookups) {
                WIN32_FIND_DATAW data;
                // Clears the error of the previous row, so that a call that sets none cannot pass
                // by chance.
                SetLastError(0);
                EXPECT_EQ(FindFirstFileW(dir.wide(l.asked).c_str(), &data), INVALID_HANDLE_VALUE) << l.asked;
                EXPECT_EQ(GetLastError(), l.error) << l.asked << " round " << round;
            }
        }
        // The paths remembered as missing must give way once another writer makes the folder and
        // the file.
        dir.write("Data/Sub/NONE/X.TXT", "x");
        WIN32_FIND_DATAW data;
        HANDLE found = FindFirstFileW(dir.wide("DATA/sub/none/x.txt").c_str(), &data);
        ASSERT_NE(found, INVALID_HANDLE_VALUE);
        // The name reported is the one on disk, not the one asked for.
        EXPECT_EQ(std::u16string(data.cFileName), u"X.TXT");
        FindClose(found);
    }

    // A folder changed a moment ago may change again within its time's
    // grain: what was resolved in it is not remembered.
    temp_folder fresh;
    // The folder times are left as the write made them, unlike in the blocks above. The answer is
    // still right, but the count stays at 0.
    fresh.write("Data/File.txt", "x");
    platform::forget_folder_listings();
    EXPECT_EQ(platform::native_path(fresh.wide("DATA/file.TXT")), fresh.path().string() + "/Data/File.txt");
    EXPECT_EQ(platform::remembered_resolution_count(), 0u);
}

// Memory use must stay limited when a program asks for ever new missing names. The test fills the
// store to its limit of 4096, goes one past it, and checks that the answers stay right.
TEST(File, RememberedResolutionsAreBounded) {
    temp_folder dir;
    dir.write("Data/File.txt", "x");
    const timespec long_ago{1609459200, 0}, times[2] = {long_ago, long_ago};
    // Without an old time on the folder nothing would be remembered, and the count below could not
    // reach 4096.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "Data").c_str(), times, 0), 0);
    platform::forget_folder_listings();
    const std::string folder = dir.path().string() + "/Data/";
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(platform::native_path(dir.wide("Data/missing" + std::to_string(i))),
                  folder + "missing" + std::to_string(i));
    EXPECT_EQ(platform::remembered_resolution_count(), 4096u);
    EXPECT_EQ(platform::native_path(dir.wide("Data/one more")), folder + "one more");
    // The 4097th path finds the store full. A count of 1 shows that the earlier entries were all
    // dropped at once and just the new one kept.
    EXPECT_EQ(platform::remembered_resolution_count(), 1u);
    // Its entry is gone by now, so this is resolved again from the folder, with the same answer as
    // before.
    EXPECT_EQ(platform::native_path(dir.wide("Data/missing0")), folder + "missing0");
    EXPECT_EQ(platform::native_path(dir.wide("DATA/FILE.TXT")), folder + "File.txt");
}

TEST(File, FindListsMatchesInNameOrderWithSizesAndTimes) {
    temp_folder dir;
    dir.write("b.pak", "12345");
    dir.write("A.PAK", "1");
    dir.write("README", "");
    dir.write("c.pakx", "");
    dir.write("sub/d.pak", "");
    // 2021-01-01 00:00:00 UTC and 0.5 s.
    timespec times[2] = {{1609459200, 500000000}, {1609459200, 500000000}};
    ::utimensat(AT_FDCWD, (dir.path() / "b.pak").c_str(), times, 0);

    // Collects the names in the order the calls give them, or nothing when the first call finds no
    // match. native_path serves here only to turn the UTF-16 name into narrow text.
    auto list = [&](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(dir.wide(pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return names;
        do names.push_back(platform::native_path(data.cFileName));
        while (FindNextFileW(h, &data));
        // FindNextFileW also returns FALSE on a real failure; this error marks the ordinary end of
        // the list.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using V = std::vector<std::string>;
    // The extension must match to its end, so c.pakx is left out.
    EXPECT_EQ(list("*.pak"), (V{"A.PAK", "b.pak"}));
    // "*.*" also takes names without a dot, such as README and sub. The order ignores case: by
    // plain character codes README would come before b.pak.
    EXPECT_EQ(list("*.*"), (V{"A.PAK", "b.pak", "c.pakx", "README", "sub"}));
    EXPECT_EQ(list("*"), (V{"A.PAK", "b.pak", "c.pakx", "README", "sub"}));
    EXPECT_EQ(list("?.PAK"), (V{"A.PAK", "b.pak"}));
    EXPECT_EQ(list("READM?"), (V{"README"}));
    // A pattern ending in a dot asks for names without an extension, so only README and sub
    // remain.
    EXPECT_EQ(list("*."), (V{"README", "sub"}));
    EXPECT_EQ(list("SUB/*.pak"), (V{"d.pak"}));
    EXPECT_EQ(list("b.PAK"), (V{"b.pak"}));

    WIN32_FIND_DATAW data;
    // A path without wildcards works as a lookup of one file and fills in the same data, found
    // here in another case.
    HANDLE h = FindFirstFileW(dir.wide("B.pak").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // (1609459200 + 11644473600) * 10^7 + 5 * 10^6, in 100-ns units since 1601.
    const uint64_t expected = 132539328005000000ull;
    // The time comes in two 32-bit halves, high and low, and is joined before the comparison. The
    // half second proves that the part below a second is kept.
    EXPECT_EQ((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime, expected);

    // A folder without a match and a folder that does not exist both give an invalid handle; only
    // the last error tells them apart.
    EXPECT_EQ(FindFirstFileW(dir.wide("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(dir.wide("missing/*.pak").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(File, CompareFileTimeOrdersBothHalves) {
    // The low half comes first in FILETIME. b is later than a because its high half is 2 against
    // 1, although its low half is smaller; comparing the low halves first would turn the order
    // round.
    FILETIME a{5, 1}, b{4, 2}, c{5, 1};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &c), 0);
}

TEST(File, TempFileNamesAreUniqueFilesInTheGivenFolder) {
    temp_folder dir;
    char16_t a[MAX_PATH], b[MAX_PATH];
    // A number of 0 asks the call to choose one and to create the empty file, which reserves the
    // name. The second call with the same prefix must therefore arrive at another name. Only the
    // first three letters of the prefix, sfx, go into it.
    UINT na = GetTempFileNameW(dir.wide().c_str(), u"sfxyz", 0, a);
    UINT nb = GetTempFileNameW(dir.wide().c_str(), u"sfxyz", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    EXPECT_NE(std::u16string(a), std::u16string(b));
    std::filesystem::path pa = platform::native_path(a);
    EXPECT_EQ(pa.parent_path(), dir.path());
    EXPECT_EQ(pa.filename().string().substr(0, 3), "sfx");
    EXPECT_EQ(pa.extension(), ".tmp");
    EXPECT_TRUE(std::filesystem::is_regular_file(pa));
    EXPECT_EQ(std::filesystem::file_size(pa), 0u);

    // A number of the caller's only makes the name.
    EXPECT_EQ(GetTempFileNameW(dir.wide().c_str(), u"abc", 0x1F2, a), 0x1F2u);
    EXPECT_EQ(std::u16string(a), dir.wide() + u"\\abc1F2.tmp");
    EXPECT_FALSE(std::filesystem::exists(platform::native_path(a)));

    EXPECT_EQ(GetTempFileNameW(dir.wide("missing").c_str(), u"abc", 0, a), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(File, MoveReplacesOnlyWhenAskedAndCopiesAcrossFileSystems) {
    temp_folder dir;
    dir.write("from.txt", "new");
    dir.write("to.txt", "old");
    EXPECT_FALSE(MoveFileExW(dir.wide("from.txt").c_str(), dir.wide("to.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dir.read("to.txt"), "old");
    EXPECT_TRUE(MoveFileExW(dir.wide("from.txt").c_str(), dir.wide("to.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(dir.read("to.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "from.txt"));
    // The source went away with the move before, so this reports a missing file.
    EXPECT_FALSE(MoveFileExW(dir.wide("from.txt").c_str(), dir.wide("x.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    struct stat here, shm;
    // The rest needs a folder on another device. Where /dev/shm is missing or on the same device
    // as the temporary folder, the test is skipped at this point, after the checks above have run.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    // The process id keeps test runs at the same time out of each other's folder.
    std::filesystem::path other = "/dev/shm/dvtest-move-" + std::to_string(::getpid());
    std::filesystem::create_directory(other);
    std::u16string target = testsupport::windows_text(other / "moved.txt");
    // A rename cannot cross devices, and copying was not allowed here. The source must survive the
    // refusal, because the next call moves it.
    EXPECT_FALSE(MoveFileExW(dir.wide("to.txt").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(MoveFileExW(dir.wide("to.txt").c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "to.txt"));
    std::vector<std::filesystem::path> left(std::filesystem::directory_iterator(other), {});
    EXPECT_EQ(left.size(), 1u);  // no temporary copy stays behind
    HANDLE h = open(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(read_all(h), "new");
    CloseHandle(h);
    // This folder lies outside dir, so the test has to remove it itself.
    std::filesystem::remove_all(other);
}

TEST(File, FoldersAreMadeOneOrAllAtOnce) {
    temp_folder dir;
    // CreateDirectoryW makes the last part only; with "a" missing it must fail and not fill in the
    // path.
    EXPECT_FALSE(CreateDirectoryW(dir.wide("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(CreateDirectoryW(dir.wide("a").c_str(), nullptr));
    // "A" meets the folder "a" just made, since names are compared without regard to case, and no
    // second folder appears.
    EXPECT_FALSE(CreateDirectoryW(dir.wide("A").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // This call returns the error code itself, not a BOOL with a last error. It goes into the
    // existing "a" under its other spelling and makes x, y and z in one go.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, dir.wide("A/x/y/z").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/x/y/z"));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, dir.wide("a/x/y/z").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    dir.write("file", "");
    // A file where a folder is needed stops the call, just as a missing folder would stop
    // CreateDirectoryW.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, dir.wide("file/sub").c_str(), nullptr), ERROR_PATH_NOT_FOUND);

    // ERROR_FILE_NOT_FOUND means that only the last part is missing, ERROR_PATH_NOT_FOUND that a
    // folder before it is.
    EXPECT_EQ(GetFileAttributesW(dir.wide("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(dir.wide("nothing/more").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // DeleteFileW is for files; a folder is refused with a denial and not reported as missing.
    EXPECT_FALSE(DeleteFileW(dir.wide("a").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(dir.wide("nothing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(File, PatternMatchAndUpperCase) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    };
    // "*" also takes the empty name, while "?" needs exactly one character, so "a.lua?" does not
    // match A.LUA. For "*a*b" against xaYaab the first star can take x and the second Yaa, which
    // leaves the last b for the pattern's own; stopping at the first fit without trying longer
    // ones would not do for every name.
    const Case cases[] = {
        {u"*", u"", true},          {u"?", u"", false},         {u"a?c", u"ABC", true},
        {u"*.lua", u"x.LUA", true}, {u"*.lua", u"x.luac", false}, {u"*a*b", u"xaYaab", true},
        {u"a.lu?", u"A.LUA", true}, {u"a.lua?", u"A.LUA", false}, {u"ｄａｔａ", u"ＤＡＴＡ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::match_pattern(c.pattern, c.name), c.match)
            << platform::native_path(c.pattern) << " ~ " << platform::native_path(c.name);
    // Upper case goes beyond ASCII, and a character without case comes back as it is.
    EXPECT_EQ(platform::to_upper(u'é'), u'É');
    EXPECT_EQ(platform::to_upper(u'あ'), u'あ');
}

}  // namespace

namespace {

// Reads the time natively, so that the copy's time is not checked through the layer that set it.
std::filesystem::file_time_type mtime(const temp_folder& dir, const char* name) {
    return std::filesystem::last_write_time(dir.path() / name);
}

}  // namespace

TEST(File, CopyKeepsTheSourceItsTimeAndAnExistingTargetWhenAsked) {
    temp_folder dir;
    dir.write("a.dat", "source bytes");
    dir.write("b.dat", "old target");
    // Thirty hours back, so that a target stamped with the moment of the copy could not pass for
    // one that kept the source's time.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(30);
    std::filesystem::last_write_time(dir.path() / "a.dat", when);

    // TRUE forbids replacing an existing target, which must then keep its old content.
    EXPECT_FALSE(CopyFileW(dir.wide("a.dat").c_str(), dir.wide("b.dat").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(dir.read("b.dat"), "old target");

    ASSERT_TRUE(CopyFileW(dir.wide("a.dat").c_str(), dir.wide("b.dat").c_str(), FALSE));
    EXPECT_EQ(dir.read("a.dat"), "source bytes");
    EXPECT_EQ(dir.read("b.dat"), "source bytes");
    EXPECT_EQ(mtime(dir, "b.dat"), mtime(dir, "a.dat"));

    // A missing source and a missing target folder give different errors, so a caller can tell
    // which side is at fault.
    EXPECT_FALSE(CopyFileW(dir.wide("none.dat").c_str(), dir.wide("c.dat").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(dir.wide("a.dat").c_str(), dir.wide("nofolder/c.dat").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Both names lead to the same file. The copy must be refused before the target is opened for
    // writing, or the source would be emptied.
    EXPECT_FALSE(CopyFileW(dir.wide("a.dat").c_str(), dir.wide("A.DAT").c_str(), FALSE));
    EXPECT_EQ(dir.read("a.dat"), "source bytes");
    // Nothing but the two files is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Setting FILE_ATTRIBUTE_NORMAL has to take the read-only state away again, not merely add nothing
// to it.
TEST(File, ReadOnlyAttributeFollowsTheWritePermission) {
    temp_folder dir;
    dir.write("a.dat", "x");
    const std::u16string path = dir.wide("a.dat");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(SetFileAttributesW(dir.wide("none.dat").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(File, InjectedFailuresHitOnlyTheNamedPathsAndTouchNothing) {
    temp_folder dir;
    dir.write("save001.dat", "one");
    dir.write("save002.dat", "two");
    const std::u16string one = dir.wide("save001.dat"), two = dir.wide("save002.dat");
    for (DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}) {
        SCOPED_TRACE(error);
        // The fragment is matched without regard to case: SAVE002 hits save002.dat. The failure
        // stays in force for every later call on such a path until it is switched off.
        platform::testing::fail_file_calls(error, u"SAVE002");
        EXPECT_EQ(open(two, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), error);
        // Only the target carries the name, which is enough to fail the copy; the move below fails
        // in the same way.
        EXPECT_FALSE(CopyFileW(one.c_str(), two.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), error);
        EXPECT_FALSE(MoveFileExW(one.c_str(), two.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(DeleteFileW(two.c_str()));
        EXPECT_FALSE(SetFileAttributesW(two.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(GetLastError(), error);
        // A path without the fragment keeps working while the failure is in force.
        HANDLE h = open(one, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        // Ends the failure before the contents are checked and before the next error is set.
        platform::testing::fail_file_calls(0);
        EXPECT_EQ(dir.read("save001.dat"), "one");
        EXPECT_EQ(dir.read("save002.dat"), "two");
    }
    // Without a fragment the failure hits any path, here save001.dat, which was spared above.
    platform::testing::fail_file_calls(ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(one.c_str()));
    platform::testing::fail_file_calls(0);
    EXPECT_TRUE(DeleteFileW(one.c_str()));
}
