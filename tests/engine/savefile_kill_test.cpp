// Saves killed at random points. A child process saves new versions of one
// file over and over and is killed (SIGKILL) after a random delay; after
// every kill the file must hold one whole version (the old one wherever a
// save cannot succeed), the path saved to must still be a symbolic link to
// it, and the file must keep its permission bits.
#include "engine/savefile.h"

#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes_t = std::vector<uint8_t>;

constexpr size_t kSaveSize = 50000;
constexpr mode_t kMode = 0600;

// Version n of the save: its number, then bytes that differ between versions.
bytes_t version(uint32_t n) {
    bytes_t data(kSaveSize);
    uint32_t x = n * 2654435761u + 1;
    for (size_t i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<uint8_t>(x);
    }
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(n >> (8 * i));
    return data;
}

bytes_t read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The version a file holds whole, or -1.
int64_t whole_version(const bytes_t& data) {
    if (data.size() != kSaveSize) return -1;
    const uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return data == version(n) ? n : -1;
}

size_t temporaries_in(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("dvs", 0) == 0) ++n;
    return n;
}

// A save as the program keeps it: `link` is a symbolic link to `real`, a
// file only its owner may read, holding version 0.
struct scene_t {
    fs::path folder;
    fs::path link;
    fs::path real;

    explicit scene_t(const fs::path& where, const char* linkName = "slot.dat", const char* realName = "slot.real")
        : folder(where), link(where / linkName), real(where / realName) {}

    bool make() const {
        std::error_code ec;
        fs::create_directories(folder, ec);
        const bytes_t old = version(0);
        {
            std::ofstream out(real, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
            if (!out) return false;
        }
        return ::chmod(real.c_str(), kMode) == 0 && ::symlink(real.filename().c_str(), link.c_str()) == 0;
    }

    // What is wrong after a kill; empty when all is well.
    std::string check(bool mustStayOld, int64_t& seen) const {
        struct stat st;
        if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "the link was replaced";
        if (::stat(real.c_str(), &st) != 0) return "the file is gone";
        if ((st.st_mode & 07777) != kMode) return "the mode changed to " + std::to_string(st.st_mode & 07777);
        const bytes_t data = read_bytes(real);
        seen = whole_version(data);
        if (seen < 0) return "the save is torn (" + std::to_string(data.size()) + " bytes)";
        if (mustStayOld && seen != 0) return "a save that cannot succeed changed the file";
        return {};
    }
};

// Saves new versions until killed.
[[noreturn]] void save_forever(const fs::path& link, uint32_t first) {
    const std::u16string path = platform::wide_path(link.string());
    for (uint32_t n = first;; ++n) {
        const bytes_t data = version(n);
        (void)SaveFileBuffer(path.c_str(), data.data(), static_cast<DWORD>(data.size()), (n & 1) != 0);
    }
}

struct outcome_t {
    std::string failures;
};

outcome_t kill_rounds(const scene_t& scene, int rounds, bool mustStayOld, uint32_t seed) {
    outcome_t out;
    std::mt19937 rng(seed);
    int64_t last = 0;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t first = static_cast<uint32_t>(last + 1);
        const pid_t child = ::fork();
        if (child < 0) return {"fork failed"};
        if (child == 0) save_forever(scene.link, first);
        // Mostly within the first saves; now and then long enough for several.
        ::usleep(std::uniform_int_distribution<useconds_t>(0, round % 10 == 9 ? 20000 : 4000)(rng));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        int64_t seen = -1;
        const std::string what = scene.check(mustStayOld, seen);
        if (!what.empty()) {
            out.failures += "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + what + "\n";
            return out;
        }
        last = std::max(last, seen);
    }
    return out;
}

// Runs `body` in a child process with a mount namespace of its own, so it can
// mount a small file system over `mountPoint`. The child's result comes back
// through a pipe; skipped is set when no such file system can be made here.
template <class Body> std::string in_own_mount(const fs::path& mountPoint, const char* options, bool& skipped,
                                               Body body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t driver = ::fork();
    if (driver == 0) {
        ::close(pipe_fds[0]);
        auto finish = [&](int code, const std::string& text) {
            if (!text.empty() && ::write(pipe_fds[1], text.data(), text.size()) < 0) code = 1;
            ::_exit(code);
        };
        // Without root, a user namespace gives the right to mount.
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) finish(77, "");
            auto put = [](const char* file, const std::string& text) {
                std::ofstream f(file);
                f << text;
                return static_cast<bool>(f);
            };
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                finish(77, "");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            finish(77, "");
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", mountPoint.c_str(), "tmpfs", 0, options) != 0)
            finish(77, "");
        finish(0, body());
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(driver, &status, 0);
    skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    if (!skipped && (!WIFEXITED(status) || WEXITSTATUS(status) != 0) && text.empty()) return "the driver failed";
    return text;
}

// Kills a saving child once a version newer than `last` is in place, so a
// kill lands after a finished save however slowly the child is scheduled;
// answers what is wrong afterwards (empty: all is well) and the version seen.
std::string kill_after_a_save(const scene_t& scene, int64_t last, int64_t& seen) {
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) save_forever(scene.link, static_cast<uint32_t>(last + 1));
    for (int waited = 0; waited < 20000 && whole_version(read_bytes(scene.real)) <= last; ++waited) ::usleep(1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return scene.check(false, seen);
}

TEST(SaveKill, KilledSavesLeaveOneWholeVersionAndNoTemporaries) {
    testsupport::temp_folder root;
    const scene_t scene(root.path() / "save");
    ASSERT_TRUE(scene.make());
    const outcome_t out = kill_rounds(scene, 120, false, 20240611);
    EXPECT_EQ(out.failures, "");
    // The saves really run: one more child is killed only once it has
    // finished a save, and the file holds that newer version whole.
    int64_t before = -1;
    ASSERT_EQ(scene.check(false, before), "");
    int64_t after = -1;
    EXPECT_EQ(kill_after_a_save(scene, before, after), "");
    EXPECT_GT(after, before);

    // The next save clears what the killed ones left and replaces the file.
    const bytes_t data = version(999999);
    ASSERT_EQ(SaveFileBuffer(platform::wide_path(scene.link.string()).c_str(), data.data(),
                             static_cast<DWORD>(data.size()), true),
              1);
    int64_t seen = -1;
    EXPECT_EQ(scene.check(false, seen), "");
    EXPECT_EQ(seen, 999999);
    EXPECT_EQ(temporaries_in(scene.folder), 0u);
}

// A folder path so long that a temporary name in it no longer fits, while
// the save's own path does: no temporary file can be made, whoever runs it.
TEST(SaveKill, NoRoomForATemporaryNameLeavesTheOldSave) {
    testsupport::temp_folder root;
    // 257 characters, the save "s" beside it: 259, a temporary name at least 266.
    fs::path folder = root.path();
    const size_t want = 257;
    while (folder.string().size() + 101 < want) folder /= std::string(100, 'f');
    folder /= std::string(want - folder.string().size() - 1, 'g');
    const scene_t scene(folder, "s", "r");
    ASSERT_TRUE(scene.make());
    ASSERT_LT(platform::wide_path(scene.link.string()).size(), size_t{MAX_PATH});
    const outcome_t out = kill_rounds(scene, 25, true, 7);
    EXPECT_EQ(out.failures, "");
}

// A read-only folder holding a writable save. Root writes into such a folder
// regardless of its mode, so there a folder mounted read-only stands in.
TEST(SaveKill, ReadOnlyFolderLeavesTheOldSave) {
    testsupport::temp_folder root;
    const scene_t scene(root.path() / "save");
    ASSERT_TRUE(scene.make());
    ASSERT_EQ(::chmod(scene.folder.c_str(), 0555), 0);
    const bool creatable = std::ofstream(scene.folder / "probe").good();
    if (!creatable) {
        const outcome_t out = kill_rounds(scene, 25, true, 11);
        ::chmod(scene.folder.c_str(), 0755);
        EXPECT_EQ(out.failures, "");
        return;
    }
    ::chmod(scene.folder.c_str(), 0755);
    const fs::path mounted = root.path() / "mnt";
    fs::create_directories(mounted);
    bool skipped = false;
    const std::string failures = in_own_mount(mounted, "size=1m", skipped, [&] {
        const scene_t inside(mounted);
        if (!inside.make()) return std::string("the save could not be made");
        // The file itself stays writable (a mount of its own), only the
        // folder is read-only, as with a folder of mode 555.
        if (::mount(inside.real.c_str(), inside.real.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("none", mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("the remount failed");
        if (std::ofstream(mounted / "probe").good()) return std::string("the folder is still writable");
        return kill_rounds(inside, 25, true, 13).failures;
    });
    if (skipped) GTEST_SKIP() << "no read-only file system can be mounted here";
    EXPECT_EQ(failures, "");
}

// A full small file system: first with no inode left for a temporary file,
// then with inodes but no room for a second copy of the save.
TEST(SaveKill, FullFileSystemLeavesTheOldSave) {
    testsupport::temp_folder root;
    struct Case {
        const char* options;
    };
    for (const Case c : {Case{"size=64k,nr_inodes=3"}, Case{"size=64k,nr_inodes=64"}}) {
        const fs::path mounted = root.path() / "mnt";
        fs::create_directories(mounted);
        bool skipped = false;
        const std::string failures = in_own_mount(mounted, c.options, skipped, [&] {
            const scene_t inside(mounted);
            if (!inside.make()) return std::string("the save could not be made");
            const outcome_t out = kill_rounds(inside, 20, true, 17);
            // Nothing must be left behind that uses up the little room there is.
            const bytes_t data = version(5);
            (void)SaveFileBuffer(platform::wide_path(inside.link.string()).c_str(), data.data(),
                                 static_cast<DWORD>(data.size()), true);
            if (temporaries_in(mounted) != 0) return out.failures + "temporary files were left\n";
            return out.failures;
        });
        if (skipped) GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_EQ(failures, "") << c.options;
    }
}

}  // namespace
