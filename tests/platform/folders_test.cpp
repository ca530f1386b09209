/*
 * Checks the folder lookups, path helpers and folder lock against exact strings and states. The
 * wrappers documents() and temp() call the Windows-style functions and return their buffers as
 * strings, so a test can change the environment or a testing hook and simply ask again.
 * Environment variables belong to the whole process, so a test that changes them first creates a
 * saved_environment, whose destructor restores them. Hook settings are not covered by it, and a
 * test resets those itself. The lock test forks a child to see the folder as a second process
 * does.
 */
#include "platform/testing.h"
#include "platform/win32/folder_lock.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The success check sits in here, so every lookup in the tests is covered. The buffer starts
// zeroed and reads as empty if the call writes nothing.
std::u16string documents() {
    char16_t buf[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    return buf;
}

std::u16string temp() {
    char16_t buf[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, buf);
    // When the buffer is large enough, the returned count leaves out the terminating zero.
    EXPECT_EQ(n, std::u16string(buf).size());
    return buf;
}

// Puts the environment back as it was when the test ends.
class saved_environment {
public:
    saved_environment() {
        for (const char* name : kNames) {
            // The text is copied at once because getenv's pointer may not survive a later setenv.
            // A missing value is kept apart from a present one, so that the destructor can unset
            // the variable again.
            const char* v = std::getenv(name);
            values_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~saved_environment() {
        for (size_t i = 0; i < values_.size(); ++i) {
            if (values_[i]) ::setenv(kNames[i], values_[i]->c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
    }

private:
    // values_ is parallel to this list by index. A test that changes another variable has to add
    // its name here, or the change leaks into later tests.
    static constexpr const char* kNames[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "HOME"};
    std::vector<std::optional<std::string>> values_;
};

TEST(Folders, DocumentsAndTempFollowTheEnvironmentAndTheHooks) {
    saved_environment saved;
    ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    // The two lookups differ in their ending: the documents folder loses its trailing slash, while
    // the temp folder gains a trailing backslash.
    EXPECT_EQ(documents(), u"\\srv\\data");
    EXPECT_EQ(temp(), u"\\var\\tmp\\");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/player", 1);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(documents(), u"\\home\\player\\.local\\share");
    EXPECT_EQ(temp(), u"\\tmp\\");

    // The hooks win over the environment, which still has HOME set. Forward slashes given to a
    // hook come back as backslashes.
    platform::testing::set_documents_folder(u"/t/docs");
    platform::testing::set_temp_folder(u"\\t\\tmp\\");
    EXPECT_EQ(documents(), u"\\t\\docs");
    EXPECT_EQ(temp(), u"\\t\\tmp\\");
    platform::testing::set_documents_folder(u"");
    platform::testing::set_temp_folder(u"");
    EXPECT_EQ(documents(), u"\\home\\player\\.local\\share");

    // The text is 5 characters and needs 6 places with its zero, so 4 are too few. In this case
    // the result is the size needed, zero included, unlike the count returned on success.
    char16_t small[4];
    EXPECT_EQ(GetTempPathW(4, small), 6u);  // "\tmp\" and its zero
    char16_t buf[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x1a, nullptr, 0, buf), E_INVALIDARG);
}

TEST(Folders, RelativeFoldersInTheEnvironmentAreIgnored) {
    saved_environment saved;
    platform::testing::set_registry_folder("");
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_DATA_HOME", "data", 1);
    ::setenv("XDG_CONFIG_HOME", "./config", 1);
    // "data" has no leading slash, so the value is dropped as a whole and the folder is built from
    // HOME, as if the variable were unset.
    EXPECT_EQ(documents(), u"\\home\\player\\.local\\share");
    EXPECT_EQ(platform::testing::registry_store_path(), "/home/player/.config/trelvash/registry/registry.dat");
    ::setenv("XDG_CONFIG_HOME", "/etc/xdg-user", 1);
    EXPECT_EQ(platform::testing::registry_store_path(), "/etc/xdg-user/trelvash/registry/registry.dat");

    // Without a usable HOME the account's own home folder is taken, never a
    // folder shared under /tmp.
    const passwd* pw = ::getpwuid(::getuid());
    // An assertion rather than an expectation, because pw is dereferenced on the next line.
    ASSERT_NE(pw, nullptr);
    const std::u16string home = platform::windows_path(pw->pw_dir);
    // nullptr stands for a variable that is not set at all, which setenv cannot express.
    for (const char* value : std::initializer_list<const char*>{"", "relative/home", nullptr}) {
        if (value) ::setenv("HOME", value, 1);
        else ::unsetenv("HOME");
        EXPECT_EQ(documents(), home + u"\\.local\\share") << (value ? value : "unset");
    }
}

TEST(Folders, ProgramFolderSetterKeepsOneSpelling) {
    // This needs a process in which the program folder has not been set before. The last setter
    // call leaves it that way for later tests.
    EXPECT_EQ(platform::program_folder(), u"");
    platform::set_program_folder(u"/opt/game/content/");
    EXPECT_EQ(platform::program_folder(), u"\\opt\\game\\content");
    platform::set_program_folder(u"");
    EXPECT_EQ(platform::program_folder(), u"");
}

TEST(Folders, ExtensionsAreFoundInTheLastComponentOnly) {
    struct Case {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"sound\\se01", ""},
        {"sound\\se01.ogg", ".ogg"},
        {"bmp\\title.png", ".png"},
        {"a.dir\\name", ""},
        {"a.dir/name", ""},
        {"model\\x.morph.json", ".json"},
        // 0x95 0x5C is one code-page 932 character whose second byte is a backslash.
        {"data\\a.b\x95\x5C", ".b\x95\x5C"},
        {"", ""},
    };
    // A scan by single bytes would take the 0x5C in the code-page 932 case for a separator and
    // miss the dot before it. With several dots, as in "x.morph.json", the last one counts.
    for (const auto& c : cases) EXPECT_STREQ(PathFindExtensionA(c.path), c.extension) << c.path;
    EXPECT_EQ(std::u16string(PathFindExtensionW(u"save\\save007.dat")), u".dat");
    EXPECT_EQ(std::u16string(PathFindExtensionW(u"save.d\\save007")), u"");
}

TEST(Folders, ShellPathHelpers) {
    EXPECT_TRUE(PathIsRelativeW(u"data\\x.dat"));
    EXPECT_FALSE(PathIsRelativeW(u"\\data\\x.dat"));
    EXPECT_FALSE(PathIsRelativeW(u"/home/x"));
    EXPECT_FALSE(PathIsRelativeW(u"C:\\x"));
    // In "\x83\\x" the backslash is the second byte of a two-byte character, so it separates
    // nothing.
    for (const char* relative : {"data\\x.dat", "", "\x83\\x"}) EXPECT_TRUE(PathIsRelativeA(relative)) << relative;
    // A drive letter is enough to make a path rooted: "c:x" counts although no slash follows the
    // colon.
    for (const char* rooted : {"\\data\\x.dat", "/home/x", "C:\\x", "c:x"}) EXPECT_FALSE(PathIsRelativeA(rooted)) << rooted;
    EXPECT_TRUE(PathIsUNCW(u"\\\\server\\share"));
    EXPECT_FALSE(PathIsUNCW(u"\\server"));

    char16_t out[MAX_PATH];
    // A separator is added only where the folder lacks one, so both spellings give the same
    // result. A rooted second path replaces the folder.
    EXPECT_EQ(std::u16string(PathCombineW(out, u"\\game\\", u"data\\x.dat")), u"\\game\\data\\x.dat");
    EXPECT_EQ(std::u16string(PathCombineW(out, u"\\game", u"data\\x.dat")), u"\\game\\data\\x.dat");
    EXPECT_EQ(std::u16string(PathCombineW(out, u"\\game", u"\\abs\\x")), u"\\abs\\x");
    // MAX_PATH characters leave no room for the terminating zero, let alone the folder, so the
    // call returns null.
    std::u16string tooLong(MAX_PATH, u'a');
    EXPECT_EQ(PathCombineW(out, u"\\game", tooLong.c_str()), nullptr);

    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {{u"\\game\\bin\\trelvash", u"\\game\\bin"},
                          {u"\\trelvash", u"\\"},
                          {u"dir\\", u"dir"},
                          {u"file", u""}};
    for (const auto& c : cases) {
        std::u16string s = c.in;
        EXPECT_TRUE(PathRemoveFileSpecW(s.data()));
        // The path is cut in place by writing a zero, and s keeps its old size: the first case
        // still has size 18 while its text ends after 9. Comparing through c_str() stops at that
        // zero.
        EXPECT_EQ(std::u16string(s.c_str()), c.out);
    }
}

// A folder whose lock one process holds is passed over by another process's
// clean-up, and by a second holder of this one; once released, it is cleaned.
TEST(Folders, ALockedFolderIsPassedOverByOthersCleanUp) {
    testsupport::temp_folder folder;
    folder.write("work.part", "being written");
    const std::u16string wide = folder.wide();
    // The other process reports what it found: 0 the folder busy and its
    // file kept, 1 otherwise.
    const auto other_process_cleans = [&] {
        // The child must leave through _exit. Returning would run the rest of the test and the
        // destructors of its locals a second time.
        const pid_t child = ::fork();
        if (child == 0) {
            // The temporary lock ends with this statement. If the child did get the folder, it has
            // let go of it before the clean-up, which would otherwise pass over it.
            const platform::folder_lock::state_t state = platform::folder_lock(wide).state();
            platform::remove_own_files(wide);
            const bool kept = std::filesystem::exists(folder.path() / "work.part");
            ::_exit(state == platform::folder_lock::state_t::busy && kept ? 0 : 1);
        }
        // If waitpid fills in nothing, -1 & 0x7F is 0x7F, which is no normal exit. The lambda then
        // returns -1, which matches neither expected result.
        int status = -1;
        (void)::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        const platform::folder_lock lock(wide);
        ASSERT_EQ(platform::folder_lock::state_t::held, lock.state());
        EXPECT_EQ(0, other_process_cleans());
        // The lock also excludes its own process: a second folder_lock here is busy, and the
        // clean-up below skips the folder although the caller holds it.
        EXPECT_EQ(platform::folder_lock::state_t::busy, platform::folder_lock(wide).state());
        platform::remove_own_files(wide);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "work.part"));
    }
    EXPECT_EQ(1, other_process_cleans());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "work.part"));
    // A folder that is a link is never taken.
    std::filesystem::create_directory_symlink(folder.path(), folder.path().string() + ".link");
    // The folder itself is free by now, so the refusal comes from the link. The link lies beside
    // the folder, not in it, and is removed by hand below.
    EXPECT_EQ(platform::folder_lock::state_t::unusable,
              platform::folder_lock(testsupport::windows_text(folder.path().string() + ".link")).state());
    std::filesystem::remove(folder.path().string() + ".link");
}

}  // namespace
