/*
 * Checks a registry that keeps its keys and values in a file, registry.dat. The fixture gives each
 * test its own temporary folder and points the registry there; tests then change keys through the
 * Win32-style calls and use reload_registry to make the next read come from the file, as after a
 * restart. RegistryNotices adds a sink that gathers the messages about unreadable, damaged or
 * unwritable stores. The registry folder, the sink and the gathered lines are process-wide, so
 * set-up and tear-down must stay paired.
 */
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The stream closes on return, so the bytes are in the file before a
// caller reloads the registry.
void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in this string itself, so it has to be a writable
        // copy.
        std::string templ = (fs::temp_directory_path() / "dv_registry_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        folder_ = templ;
        platform::testing::set_registry_folder(folder_.string());
    }
    void TearDown() override {
        platform::testing::set_registry_folder("");
        // With an error code, a failed clean-up does not throw out of the tear-down.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Opens the key, making it if needed. A failure is recorded but does not stop the test, and
    // the caller has to close the returned handle.
    HKEY create(const char16_t* path, REGSAM access = KEY_ALL_ACCESS, HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    // Asks for the size first, then for the data. A failed lookup returns the single byte 0xEE,
    // which no test stores as a value, so it cannot pass for an empty one. The type is filled in
    // by the second call only and stays as it was when the first fails.
    static std::vector<uint8_t> query(HKEY key, const char* name, DWORD* type = nullptr) {
        DWORD size = 0;
        if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return {0xEE};
        std::vector<uint8_t> data(size);
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
        return data;
    }
    // Directory order is unspecified, so compare the result as a list only when one file is
    // expected; otherwise compare its size.
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder_)) out.push_back(e.path().filename());
        return out;
    }

    // The test's own temporary folder. It stays the one to delete even when a test moves the
    // registry to a path below it.
    fs::path folder_;
};

// One value as raw bytes. Strings carry their terminating zeros in the data, since the size passed
// to the registry counts them.
struct TypedValue {
    const char* name;
    DWORD type;
    std::vector<uint8_t> data;
};

// One entry for each type under test. The bytes entry has zeros inside, which would cut it short
// if it were handled as a C string. The dword entry is 0x12345678 low byte first, and the big
// entry is the same number high byte first. The multi entry holds "a" and "bc", closed by an extra
// zero.
const TypedValue kValues[] = {
    {"none", REG_NONE, {}},
    {"text", REG_SZ, {'a', 'b', 0}},
    {"expand", REG_EXPAND_SZ, {'%', 'T', '%', 0}},
    {"bytes", REG_BINARY, {0x00, 0xFF, 0x10, 0x00, 0x7F}},
    {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
    {"big", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
    {"multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
    {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
    {"\x82\xA0\x82\xA2", REG_BINARY, {9}},  // a name in code page 932
    {"", REG_SZ, {'d', 0}},                 // the key's default value
};

TEST_F(RegistryStore, EveryTypeRoundTripsAndSurvivesARestart) {
    HKEY key = create(u"Software\\Test\\Types");
    for (const auto& v : kValues)
        ASSERT_EQ(RegSetValueExA(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS)
            << v.name;
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The first pass reads what the running registry holds, the second what it loads back from the
    // file.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) platform::testing::reload_registry();
        HKEY read = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test\\Types", 0, KEY_READ, &read), ERROR_SUCCESS);
        for (const auto& v : kValues) {
            // No entry has this type, so a call that leaves it unset is noticed even for REG_NONE,
            // which is 0.
            DWORD type = 0xDEAD;
            EXPECT_EQ(query(read, v.name, &type), v.data) << v.name << " pass " << pass;
            EXPECT_EQ(type, v.type) << v.name;
        }
        RegCloseKey(read);
    }
}

TEST_F(RegistryStore, PathsAndNamesIgnoreCaseAndRootsAreSeparate) {
    HKEY key = create(u"Software\\Maker\\Game\\main");
    const BYTE one[4] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "SafetyQuit", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    const BYTE two[4] = {2, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "SAFETYQUIT", 0, REG_DWORD, two, 4), ERROR_SUCCESS);  // same value
    RegCloseKey(key);

    HKEY other = nullptr;
    // Differs from the created path in case and also ends in a backslash; both must be ignored.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\maker\\GAME\\Main\\", 0, KEY_READ, &other), ERROR_SUCCESS);
    EXPECT_EQ(query(other, "safetyquit"), std::vector<uint8_t>({2, 0, 0, 0}));
    RegCloseKey(other);

    // A sub-key opened relative to an open key; a null sub-key reopens the key itself.
    HKEY parent = nullptr, child = nullptr, same = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\maker", 0, KEY_READ, &parent), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(parent, u"game\\main", 0, KEY_READ, &child), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(child, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
    EXPECT_EQ(query(same, "SafetyQuit"), std::vector<uint8_t>({2, 0, 0, 0}));
    for (HKEY k : {parent, child, same}) RegCloseKey(k);

    // Beyond ASCII: letters fold as in file names, in key paths and in
    // code-page value names (full-width a and A here).
    HKEY wide = create(u"Software\\\u00c4rger\\\uff33ave");
    // The second bytes of the two names, 0x81 and 0x60, are 0x21 apart and not the 0x20 of ASCII
    // letters. Folding single bytes would therefore miss the match; whole characters have to be
    // compared.
    ASSERT_EQ(RegSetValueExA(wide, "\x82\x81", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    RegCloseKey(wide);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\\u00e4rger\\\uff53AVE", 0, KEY_READ, &wide), ERROR_SUCCESS);
    EXPECT_EQ(query(wide, "\x82\x60"), std::vector<uint8_t>({1, 0, 0, 0}));
    RegCloseKey(wide);

    HKEY machine = nullptr;
    // The same path exists under the current user only, so finding it here would mean that the
    // roots share keys.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Game\\main", 0, KEY_READ, &machine),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(machine, nullptr);
}

TEST_F(RegistryStore, CreateReportsDispositionAndMakesTheChain) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A\\B\\C", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The same path in lower case must open the existing chain, not build a second one.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"a\\b\\c", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    platform::testing::reload_registry();  // empty keys persist too
    // Only the full path was created, so finding the two shorter ones shows that the parents
    // became keys of their own.
    for (const char16_t* path : {u"A", u"A\\B", u"A\\B\\C"}) {
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
        RegCloseKey(k);
    }
}

TEST_F(RegistryStore, ErrorCodesCallersRelyOn) {
    HKEY key = create(u"Software\\Errors");
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_QWORD, eight, 8), ERROR_SUCCESS);

    // Starts as a non-null value so that the null check shows a failed open clears the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "absent"), ERROR_FILE_NOT_FOUND);

    // Too small a buffer: the size needed is reported and the buffer is untouched.
    BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The size goes in as the room available, 4, and comes back as the room needed, 8.
    DWORD size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(small[0], 0xAA);
    // Null data: the size only.
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    // A buffer without a size is refused, because the call could not tell how much fits.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);

    // A read-only handle cannot change values.
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Errors", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(readOnly, "w", 0, REG_BINARY, eight, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly, "v"), ERROR_ACCESS_DENIED);
    // A write-only handle cannot read them.
    HKEY writeOnly = create(u"Software\\Errors", KEY_WRITE);
    EXPECT_EQ(RegQueryValueExA(writeOnly, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_SUCCESS);
    // The value was deleted through another handle. Both handles see the same key, so it is gone
    // here too.
    EXPECT_EQ(RegQueryValueExA(readOnly, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Closed, double-closed and made-up handles.
    for (HKEY k : {key, readOnly, writeOnly}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // Using a handle after its close must give an error, so the registry has to know which handles
    // are still open.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, eight, 1), ERROR_INVALID_HANDLE);
    // The address of a local variable stands for a handle that is not null but was not returned by
    // an open call.
    int unrelated = 0;
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&unrelated)), ERROR_INVALID_HANDLE);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(&unrelated), u"x", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // roots are never really closed
}

TEST_F(RegistryStore, EachChangeIsWrittenWithoutLeavingTemporaryFiles) {
    HKEY key = create(u"Software\\Atomic");
    const BYTE b[1] = {7};
    ASSERT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, b, 1), ERROR_SUCCESS);
    const auto first = read_bytes(platform::testing::registry_store_path());
    // The key is still open when the file is compared, so the change must be written by the set
    // call and not put off until the close.
    ASSERT_EQ(RegSetValueExA(key, "y", 0, REG_BINARY, b, 1), ERROR_SUCCESS);
    EXPECT_NE(read_bytes(platform::testing::registry_store_path()), first);
    RegCloseKey(key);
    // A full list is compared, so a leftover temporary file of whatever name would fail here.
    EXPECT_EQ(files(), std::vector<fs::path>{"registry.dat"});
}

TEST_F(RegistryStore, AChangeThatCannotBeWrittenIsUndone) {
    // A store folder below a plain file can never be created, even by root.
    write_bytes(folder_ / "blocker", {1});
    // Only the registry moves; the tear-down still removes the whole temporary folder, including
    // the blocker.
    platform::testing::set_registry_folder((folder_ / "blocker" / "store").string());
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    const BYTE b[1] = {7};
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_BINARY, b, 1), ERROR_ACCESS_DENIED);
    DWORD size = 0;
    // A refused change must not linger in memory, or the program would see a setting that is lost
    // at the next start.
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Lines gathered by tell. The sink receives nothing but the text, so the list has to be reachable
// without an object. It outlives a single test and must be cleared between tests.
std::vector<std::string>& told() {
    static std::vector<std::string> lines;
    return lines;
}

// Narrows a notice so that the tests can search it as plain text. A UTF-16 unit from 0x80 up
// becomes one '?', so only ASCII parts can be matched.
void tell(const char16_t* line) {
    std::string ascii;
    for (const char16_t* p = line; *p; ++p) ascii += *p < 0x80 ? static_cast<char>(*p) : '?';
    told().push_back(ascii);
}

class RegistryNotices : public RegistryStore {
protected:
    void SetUp() override {
        // The base comes first so that the registry already uses the new folder. The list is
        // cleared before the sink is set, because setting it can deliver notices that were held
        // back.
        RegistryStore::SetUp();
        told().clear();
        platform::set_registry_notice_sink(tell);
    }
    void TearDown() override {
        // The sink goes before the base changes the registry folder, so nothing from that step is
        // gathered.
        platform::set_registry_notice_sink(nullptr);
        RegistryStore::TearDown();
    }
    // Whether the registry reads as empty now, loading the store afresh.
    static bool reads_empty() {
        // Only the value "kept" is looked for, so a test that expects a non-empty registry has to
        // store that name. Another error than not found counts as not empty.
        platform::testing::reload_registry();
        DWORD size = 0;
        return RegQueryValueExA(HKEY_CURRENT_USER, "kept", nullptr, nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND;
    }
};

TEST_F(RegistryNotices, OnlyARegularFileOfSaneSizeIsRead) {
    const fs::path store = folder_ / "registry.dat";
    // A maker puts something unsuitable in the store's place, and says is the start of the reason
    // expected in the brackets of the notice.
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        const char* says;
    };
    const Case cases[] = {
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is not a regular file"},
        {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder"},
        {"a huge file", [](const fs::path& p) { write_bytes(p, {1}), fs::resize_file(p, 65u << 20); },
         "it is larger than any store"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // For a link this removes the link and not the device it leads to. The place must be free
        // before the next maker runs.
        fs::remove_all(store, ec);
        c.make(store);
        told().clear();
        // Reading the device would never end, and an ordinary open of the FIFO would wait for a
        // writer. These cases must be turned down by file type, or the test would hang.
        EXPECT_TRUE(reads_empty()) << c.what;
        ASSERT_EQ(told().size(), 1u) << c.what;
        EXPECT_NE(told()[0].find("cannot be read (" + std::string(c.says)), std::string::npos) << told()[0];
        EXPECT_NE(told()[0].find("start from their defaults"), std::string::npos) << told()[0];
    }

    // A folder in the store's place also refuses every change: said once.
    const BYTE b[1] = {1};
    // Three things go wrong below, the load and two changes, but two lines are expected: the
    // second refused change adds none.
    told().clear();
    fs::remove_all(store);
    fs::create_directory(store);
    platform::testing::reload_registry();
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "kept", 0, REG_BINARY, b, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "other", 0, REG_BINARY, b, 1), ERROR_ACCESS_DENIED);
    ASSERT_EQ(told().size(), 2u);
    EXPECT_NE(told()[1].find("cannot be written (a folder is in its place); changed settings are not kept."),
              std::string::npos)
        << told()[1];
}

TEST_F(RegistryNotices, ADamagedStoreIsKeptOnceBesideTheNewOne) {
    const fs::path store = folder_ / "registry.dat";
    const fs::path copy = folder_ / "registry.dat.damaged";
    // Starting with the right-looking letters is not enough; the content after them must be valid
    // too.
    write_bytes(store, {'D', 'V', 'R', 'G', 'j', 'u', 'n', 'k'});
    EXPECT_TRUE(reads_empty());
    EXPECT_EQ(read_bytes(copy), (std::vector<uint8_t>{'D', 'V', 'R', 'G', 'j', 'u', 'n', 'k'}));
    ASSERT_EQ(told().size(), 1u);
    EXPECT_NE(told()[0].find("is damaged; it is kept as \""), std::string::npos) << told()[0];

    // Settings are saved again; a later damage replaces the one copy.
    const BYTE b[1] = {1};
    ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "kept", 0, REG_BINARY, b, 1), ERROR_SUCCESS);
    // The reload inside reads_empty makes this a check that the value reached the file.
    EXPECT_FALSE(reads_empty());
    write_bytes(store, {'x'});
    EXPECT_TRUE(reads_empty());
    EXPECT_EQ(read_bytes(copy), std::vector<uint8_t>{'x'});
    // After two damages there is still just one copy beside the store, so copies do not pile up.
    EXPECT_EQ(files().size(), 2u);
    // An empty file is no damage.
    write_bytes(store, {});
    // Earlier damage left lines here; without this the check for silence would fail.
    told().clear();
    EXPECT_TRUE(reads_empty());
    EXPECT_TRUE(told().empty());
}

// A folder that cannot be made is told with the system's own reason.
TEST_F(RegistryNotices, AStoreFolderThatCannotBeMadeIsToldWithItsCause) {
    write_bytes(folder_ / "blocker", {1});
    const fs::path store_folder = folder_ / "blocker" / "store";
    platform::testing::set_registry_folder(store_folder.string());
    // Makes the same attempt by hand to learn the system's reason. The text is fetched at once,
    // because later calls may change errno.
    ASSERT_NE(::mkdir(store_folder.c_str(), 0700), 0);
    const std::string cause = std::strerror(errno);
    const BYTE b[1] = {1};
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "kept", 0, REG_BINARY, b, 1), ERROR_ACCESS_DENIED);
    ASSERT_FALSE(told().empty());
    EXPECT_NE(told().back().find("cannot be written (its folder cannot be made: " + cause + ")"), std::string::npos)
        << told().back();
    // A "no such file" text would show that the reason came from some other step than making the
    // folder.
    EXPECT_EQ(told().back().find(std::strerror(ENOENT)), std::string::npos) << told().back();
}

TEST_F(RegistryNotices, NoticesFromBeforeTheSinkAreToldWhenItIsSet) {
    // Takes away the sink from the set-up, so the damage is found while nobody listens.
    platform::set_registry_notice_sink(nullptr);
    write_bytes(folder_ / "registry.dat", {'x'});
    EXPECT_TRUE(reads_empty());
    EXPECT_TRUE(told().empty());
    // The held notice arrives during this call, with no further registry access needed.
    platform::set_registry_notice_sink(tell);
    ASSERT_EQ(told().size(), 1u);
    EXPECT_NE(told()[0].find("is damaged"), std::string::npos);
}

// A store reached through symbolic links is written where they lead, and
// they stay links: relative or absolute, one or a chain, to a file that is
// there already or not yet.
TEST_F(RegistryStore, AStoreBehindALinkIsWrittenThroughItAndStaysALink) {
    const fs::path store = folder_ / "registry.dat";
    const fs::path real = folder_ / "kept" / "real.dat";
    struct Case {
        const char* what;
        void (*make)(const fs::path& store, const fs::path& real);
    };
    // The relative target is resolved from the folder that holds the link. In the second case
    // registry.dat leads to middle, which leads to real.dat, so following one step only would stop
    // at a link.
    const Case cases[] = {
        {"a relative link to a missing file",
         [](const fs::path& s, const fs::path&) { fs::create_symlink("kept/real.dat", s); }},
        {"an absolute link to a link to a file",
         [](const fs::path& s, const fs::path& r) {
             write_bytes(r, {});
             fs::create_symlink(r, r.parent_path() / "middle");
             fs::create_symlink(r.parent_path() / "middle", s);
         }},
    };
    const BYTE b[1] = {5};
    for (const Case& c : cases) {
        std::error_code ec;
        // Removes the link itself, never its target; the target's folder is then rebuilt so that
        // the cases do not affect each other.
        fs::remove(store, ec);
        fs::remove_all(real.parent_path(), ec);
        fs::create_directories(real.parent_path());
        c.make(store, real);
        platform::testing::reload_registry();
        ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "first", 0, REG_BINARY, b, 1), ERROR_SUCCESS) << c.what;
        // A second change shows that the first left the link usable. Renaming a new file over the
        // link's own path would have put a plain file there.
        ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "second", 0, REG_BINARY, b, 1), ERROR_SUCCESS) << c.what;
        EXPECT_TRUE(fs::is_symlink(store)) << c.what;
        // symlink_status does not follow links, so this asks about the target itself.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real))) << c.what;
        EXPECT_EQ(read_bytes(store), read_bytes(real)) << c.what;
        platform::testing::reload_registry();
        EXPECT_EQ(query(HKEY_CURRENT_USER, "first"), std::vector<uint8_t>{5}) << c.what;
        EXPECT_EQ(query(HKEY_CURRENT_USER, "second"), std::vector<uint8_t>{5}) << c.what;
    }
}

TEST_F(RegistryStore, ADamagedStoreFileReadsAsEmpty) {
    HKEY key = create(u"Software\\Damage");
    const BYTE b[4] = {1, 2, 3, 4};
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, b, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    const fs::path store = platform::testing::registry_store_path();
    const auto good = read_bytes(store);
    // Guards the loops below, which would prove little on a nearly empty file.
    ASSERT_GT(good.size(), 16u);

    // Writes the bytes as the store, loads them and looks for the key that the sound file
    // contains. Finding it means that damage went unnoticed.
    auto reads_as_empty = [&](const std::vector<uint8_t>& bytes) {
        write_bytes(store, bytes);
        platform::testing::reload_registry();
        HKEY k = nullptr;
        return RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Damage", 0, KEY_READ, &k) == ERROR_FILE_NOT_FOUND;
    };
    // Tries each shorter length, from the empty file up to one byte missing.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(reads_as_empty({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)})) << "cut at " << n;
    // Changes the lowest bit of one byte at a time in a fresh copy. No position may be ignored, so
    // even a change inside a name or a value has to be detected.
    for (size_t i = 0; i < good.size(); ++i) {
        auto flipped = good;
        flipped[i] ^= 0x01;
        EXPECT_TRUE(reads_as_empty(flipped)) << "flip at " << i;
    }
    // Extra data after a sound store also counts as damage, so the length must match exactly.
    auto longer = good;
    longer.push_back(0);
    EXPECT_TRUE(reads_as_empty(longer));

    // The next change replaces the damaged file with a sound one.
    write_bytes(store, {'j', 'u', 'n', 'k'});
    platform::testing::reload_registry();
    key = create(u"Software\\Again");
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, b, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    // Without this the value could come from memory and would say nothing about the new file.
    platform::testing::reload_registry();
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Again", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(query(again, "v"), std::vector<uint8_t>(b, b + 4));
    RegCloseKey(again);
}

}  // namespace
