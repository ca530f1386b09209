// The registry store: every key of every root in one map, loaded from the
// store file on first use and written back whole after each change.
//
// Store file, little-endian:
//   "DVRG", u32 version 1, u32 key count, then per key:
//     u32 path length in UTF-16 units, the path (root label, a backslash, the
//     components as created), u32 value count, then per value:
//       u32 name length in bytes, the name, u32 type, u32 data length, the data;
//   u32 CRC-32 of everything before it.
// Only a regular file of at most kMaxStoreSize bytes is read. Anything that
// does not parse exactly to the end is a damaged store: it is kept beside the
// store as "registry.dat.damaged" (one copy) and the registry starts empty.
#include "platform/win32/win32_registry.h"
#include "platform/win32/registry_file.h"

#include "platform/testing.h"
#include "platform/win32/file_internal.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVersion = 1;
constexpr char kMagic[4] = {'D', 'V', 'R', 'G'};
constexpr const char* kStoreFileName = "registry.dat";

struct reg_value_t {
    std::string name;  // as first written
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

struct reg_key_t {
    std::u16string path;                           // root label and components, as created
    std::map<std::u16string, reg_value_t> values;  // by folded name
};

struct handle_t {
    std::u16string folded;  // folded full path
    REGSAM access = 0;
};

// Key paths and value names compare by the same upper case as file names.
std::u16string fold(const std::u16string& s) {
    std::u16string out(s);
    platform::to_upper(out);
    return out;
}

// Value names are narrow text in the thread code page; they compare as the
// UTF-16 text they stand for, as on Windows.
std::u16string fold_name(const char* name) {
    std::u16string wide;
    if (!name || !name[0]) return wide;
    const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, name, -1, nullptr, 0);
    if (n <= 1) return wide;
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_THREAD_ACP, 0, name, -1, wide.data(), n);
    wide.pop_back();
    return fold(wide);
}

const char16_t* root_label(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return u"HKEY_USERS";
    if (key == HKEY_CURRENT_CONFIG) return u"HKEY_CURRENT_CONFIG";
    return nullptr;
}

// Components of a sub-key path; empty components (doubled or trailing
// backslashes) are ignored.
std::vector<std::u16string> split(LPCWSTR subKey) {
    std::vector<std::u16string> parts;
    if (!subKey) return parts;
    std::u16string cur;
    for (const char16_t* p = subKey; *p; ++p) {
        if (*p == u'\\') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// ---- store file ---------------------------------------------------------

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class reader_t {
public:
    reader_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool u32(uint32_t& v) {
        if (size_ - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool bytes(size_t n, const uint8_t*& p) {
        if (size_ - pos_ < n) return false;
        p = data_ + pos_;
        pos_ += n;
        return true;
    }
    bool at_end() const { return pos_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

std::vector<uint8_t> encode(const std::map<std::u16string, reg_key_t>& keys) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    put_u32(out, kVersion);
    put_u32(out, static_cast<uint32_t>(keys.size()));
    for (const auto& [folded, key] : keys) {
        put_u32(out, static_cast<uint32_t>(key.path.size()));
        for (char16_t c : key.path) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        put_u32(out, static_cast<uint32_t>(key.values.size()));
        for (const auto& [name, value] : key.values) {
            put_u32(out, static_cast<uint32_t>(value.name.size()));
            out.insert(out.end(), value.name.begin(), value.name.end());
            put_u32(out, value.type);
            put_u32(out, static_cast<uint32_t>(value.data.size()));
            out.insert(out.end(), value.data.begin(), value.data.end());
        }
    }
    put_u32(out, static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size()))));
    return out;
}

bool decode(const std::vector<uint8_t>& file, std::map<std::u16string, reg_key_t>& keys) {
    if (file.size() < 16 || std::memcmp(file.data(), kMagic, 4) != 0) return false;
    size_t body = file.size() - 4;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(file[body + i]) << (8 * i);
    if (stored != static_cast<uint32_t>(crc32(0, file.data(), static_cast<uInt>(body)))) return false;

    reader_t r(file.data() + 4, body - 4);
    uint32_t version = 0, keyCount = 0;
    if (!r.u32(version) || version != kVersion || !r.u32(keyCount)) return false;
    for (uint32_t k = 0; k < keyCount; ++k) {
        uint32_t pathLength = 0;
        const uint8_t* p = nullptr;
        if (!r.u32(pathLength) || pathLength == 0 || pathLength > (1u << 20) || !r.bytes(size_t{pathLength} * 2, p))
            return false;
        reg_key_t key;
        for (uint32_t i = 0; i < pathLength; ++i)
            key.path += static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        uint32_t valueCount = 0;
        if (!r.u32(valueCount)) return false;
        for (uint32_t v = 0; v < valueCount; ++v) {
            reg_value_t value;
            uint32_t nameLength = 0, dataLength = 0;
            if (!r.u32(nameLength) || !r.bytes(nameLength, p)) return false;
            value.name.assign(reinterpret_cast<const char*>(p), nameLength);
            if (value.name.find('\0') != std::string::npos) return false;
            if (!r.u32(value.type) || !r.u32(dataLength) || !r.bytes(dataLength, p)) return false;
            value.data.assign(p, p + dataLength);
            if (!key.values.emplace(fold_name(value.name.c_str()), std::move(value)).second) return false;
        }
        if (!keys.emplace(fold(key.path), std::move(key)).second) return false;
    }
    return r.at_end();
}

// Far above any store the program writes; a larger file is not a store.
constexpr size_t kMaxStoreSize = 64u << 20;

// Problems with the store file, told to the sink once there is one.
struct notices_t {
    std::mutex lock;
    void (*sink)(const char16_t* line) = nullptr;
    std::vector<std::u16string> waiting;
};

notices_t& notices() {
    static auto* n = new notices_t;
    return *n;
}

void notice(const std::string& utf8) {
    std::u16string line = platform::wide_path(utf8);
    void (*sink)(const char16_t*) = nullptr;
    {
        std::lock_guard lock(notices().lock);
        sink = notices().sink;
        if (!sink) {
            if (notices().waiting.size() < 16) notices().waiting.push_back(std::move(line));
            return;
        }
    }
    sink(line.c_str());
}

enum class read_result { missing, read, refused };

// Reads the store file whole. Only a regular file of sane size is read: a
// device, a FIFO (opened without waiting for a writer) or a folder in its
// place is refused, with `why` set.
read_result read_file(const fs::path& path, std::vector<uint8_t>& data, std::string& why) {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return read_result::missing;
        why = std::strerror(errno);
        return read_result::refused;
    }
    struct stat st;
    read_result result = read_result::read;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        result = read_result::refused;
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        result = read_result::refused;
    } else if (static_cast<uint64_t>(st.st_size) > kMaxStoreSize) {
        why = "it is larger than any store (" + std::to_string(st.st_size) + " bytes)";
        result = read_result::refused;
    }
    uint8_t buffer[16384];
    while (result == read_result::read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            result = read_result::refused;
        } else if (n == 0) {
            break;
        } else if (data.size() + static_cast<size_t>(n) > kMaxStoreSize) {
            why = "it grows past any store";
            result = read_result::refused;
        } else {
            data.insert(data.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    if (result != read_result::read) data.clear();
    return result;
}

bool write_all(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temporary file beside the store, synced, then renamed over it: a crash
// leaves either the old store or the new one, never a mix. Through a
// symbolic link the file it leads to is replaced, and the link stays.
bool write_atomically(const fs::path& store_path, const std::vector<uint8_t>& data, std::string& why) {
    if (store_path.empty()) {
        why = "there is no folder for it";
        return false;
    }
    const fs::path path = platform::final_native_path(store_path.string());
    if (path.empty()) {
        why = "its symbolic link leads nowhere";
        return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    std::error_code ec;
    if (!fs::create_directories(path.parent_path(), ec) && ec) {
        why = "its folder cannot be made: " + ec.message();
        return false;
    }
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    if (!ok) why = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        why = errno == EISDIR ? "a folder is in its place" : std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Empty when the user has no folder to keep it in.
fs::path default_folder() {
    fs::path base = platform::absolute_folder_from_environment("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::string home = platform::user_home_folder();
        if (home.empty()) return {};
        base = fs::path(home) / ".config";
    }
    return base / "trelvash" / "registry";
}

// A damaged store is kept, one copy, for whoever wants to look into it.
void keep_damaged(const fs::path& file, const std::vector<uint8_t>& data) {
    const fs::path copy = file.string() + ".damaged";
    std::string why;
    if (write_atomically(copy, data, why))
        notice("The settings store \"" + file.string() + "\" is damaged; it is kept as \"" + copy.string() +
               "\" and the settings start from their defaults.");
    else
        notice("The settings store \"" + file.string() + "\" is damaged (no copy could be kept: " + why +
               "); the settings start from their defaults.");
}

// ---- the store ------------------------------------------------------------

class store_t {
public:
    std::mutex mutex;

    fs::path file() const {
        const fs::path folder = folder_.empty() ? default_folder() : folder_;
        return folder.empty() ? fs::path() : folder / kStoreFileName;
    }

    void set_folder(const std::string& folder) {
        folder_ = folder;
        forget();
    }
    void forget() {
        keys_.clear();
        loaded_ = false;
        write_failure_told_ = false;
    }

    std::map<std::u16string, reg_key_t>& keys() {
        if (!loaded_) {
            loaded_ = true;
            keys_.clear();
            load();
        }
        return keys_;
    }

    // A store that cannot be written is told once, not at every change.
    bool persist() {
        std::string why;
        if (write_atomically(file(), encode(keys_), why)) {
            write_failure_told_ = false;
            return true;
        }
        if (!write_failure_told_)
            notice("The settings store \"" + file().string() + "\" cannot be written (" + why +
                   "); changed settings are not kept.");
        write_failure_told_ = true;
        return false;
    }

    // The folded full path of an open handle, null for an unknown handle.
    const handle_t* resolve(HKEY key, handle_t& rootScratch) const {
        if (const char16_t* label = root_label(key)) {
            rootScratch.folded = fold(label);
            rootScratch.access = KEY_ALL_ACCESS;
            return &rootScratch;
        }
        auto* h = reinterpret_cast<handle_t*>(key);
        return handles_.count(h) ? h : nullptr;
    }

    // The spelling of an existing key's path; null when it does not exist.
    // Roots always exist (their labels are their own folded form) and get an
    // entry only once a value is written to them.
    std::optional<std::u16string> path_of(const std::u16string& folded) {
        auto it = keys().find(folded);
        if (it != keys().end()) return it->second.path;
        if (folded.find(u'\\') == std::u16string::npos) return folded;
        return std::nullopt;
    }

    HKEY open_handle(std::u16string folded, REGSAM access) {
        auto* h = new handle_t{std::move(folded), access};
        handles_.insert(h);
        return reinterpret_cast<HKEY>(h);
    }
    bool close_handle(HKEY key) {
        auto* h = reinterpret_cast<handle_t*>(key);
        if (!handles_.erase(h)) return false;
        delete h;
        return true;
    }

private:
    void load() {
        const fs::path path = file();
        if (path.empty()) {
            notice("There is no folder for the settings store (no home folder); the settings start from their "
                   "defaults.");
            return;
        }
        std::vector<uint8_t> data;
        std::string why;
        switch (read_file(path, data, why)) {
        case read_result::missing: return;
        case read_result::refused:
            notice("The settings store \"" + path.string() + "\" cannot be read (" + why +
                   "); the settings start from their defaults.");
            return;
        case read_result::read:
            if (data.empty() || decode(data, keys_)) return;
            keys_.clear();
            keep_damaged(path, data);
            return;
        }
    }

    fs::path folder_;
    bool loaded_ = false;
    bool write_failure_told_ = false;
    std::map<std::u16string, reg_key_t> keys_;
    std::set<handle_t*> handles_;
};

store_t& store() {
    static store_t s;
    return s;
}

// The key a handle names, or null when it has no entry (gone, or a root that
// holds no value).
reg_key_t* find_key(const handle_t& h) {
    auto& keys = store().keys();
    auto it = keys.find(h.folded);
    return it == keys.end() ? nullptr : &it->second;
}

// Runs a change; when the store cannot be written the change is undone.
template <class F> LONG change(F&& mutate) {
    auto& keys = store().keys();
    auto saved = keys;
    mutate(keys);
    if (store().persist()) return ERROR_SUCCESS;
    keys = std::move(saved);
    return ERROR_ACCESS_DENIED;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(store().mutex);
    handle_t scratch;
    const handle_t* parent = store().resolve(key, scratch);
    if (!parent) return ERROR_INVALID_HANDLE;

    std::u16string folded = parent->folded;
    for (const auto& part : split(subKey)) folded += u'\\' + fold(part);
    if (!store().path_of(folded)) return ERROR_FILE_NOT_FOUND;
    *result = store().open_handle(std::move(folded), access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                     HKEY* result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(store().mutex);
    handle_t scratch;
    const handle_t* parent = store().resolve(key, scratch);
    if (!parent) return ERROR_INVALID_HANDLE;

    // The spelling of a new key's path is that of its existing parent plus
    // the components as given.
    auto parentPath = store().path_of(parent->folded);
    if (!parentPath) return ERROR_FILE_NOT_FOUND;
    std::u16string path = *parentPath;
    std::u16string folded = parent->folded;
    std::vector<std::pair<std::u16string, std::u16string>> missing;  // folded, display
    auto& keys = store().keys();
    for (const auto& part : split(subKey)) {
        folded += u'\\' + fold(part);
        auto it = keys.find(folded);
        path = it != keys.end() ? it->second.path : path + u'\\' + part;
        if (it == keys.end()) missing.emplace_back(folded, path);
    }
    if (!missing.empty()) {
        if (!(parent->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        LONG rc = change([&](auto& k) {
            for (auto& [f, p] : missing) k.emplace(f, reg_key_t{p, {}});
        });
        if (rc != ERROR_SUCCESS) return rc;
    }
    if (disposition) *disposition = missing.empty() ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = store().open_handle(std::move(folded), access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (root_label(key)) return ERROR_SUCCESS;
    std::lock_guard lock(store().mutex);
    return store().close_handle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(store().mutex);
    handle_t scratch;
    const handle_t* h = store().resolve(key, scratch);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    reg_key_t* k = find_key(*h);
    if (!k) return ERROR_FILE_NOT_FOUND;
    auto it = k->values.find(fold_name(name));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    const reg_value_t& v = it->second;
    const auto size = static_cast<DWORD>(v.data.size());
    if (type) *type = v.type;
    if (data) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, v.data.data(), size);
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(store().mutex);
    handle_t scratch;
    const handle_t* h = store().resolve(key, scratch);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    auto path = store().path_of(h->folded);
    if (!path) return ERROR_FILE_NOT_FOUND;
    const std::u16string folded = h->folded;
    return change([&](auto& keys) {
        reg_key_t& k = keys.try_emplace(folded, reg_key_t{*path, {}}).first->second;
        reg_value_t& v = k.values[fold_name(name)];
        if (v.name.empty()) v.name = name ? name : "";
        v.type = type;
        v.data.assign(data, data + dataSize);
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    std::lock_guard lock(store().mutex);
    handle_t scratch;
    const handle_t* h = store().resolve(key, scratch);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    reg_key_t* k = find_key(*h);
    const std::u16string folded = fold_name(name);
    if (!k || !k->values.count(folded)) return ERROR_FILE_NOT_FOUND;
    const std::u16string keyPath = h->folded;
    return change([&](auto& keys) { keys[keyPath].values.erase(folded); });
}

namespace platform {

void set_registry_notice_sink(void (*sink)(const char16_t* line)) {
    std::vector<std::u16string> waiting;
    {
        std::lock_guard lock(notices().lock);
        notices().sink = sink;
        if (sink) waiting.swap(notices().waiting);
    }
    for (const auto& line : waiting) sink(line.c_str());
}

std::string registry_store_file() {
    std::lock_guard lock(store().mutex);
    return store().file().string();
}

}  // namespace platform

namespace platform::testing {

bool parse_registry_store(const uint8_t* data, size_t size) {
    std::map<std::u16string, reg_key_t> keys;
    return decode(std::vector<uint8_t>(data, data + size), keys);
}

void set_registry_folder(const std::string& folder) {
    std::lock_guard lock(store().mutex);
    store().set_folder(folder);
}

void reload_registry() {
    std::lock_guard lock(store().mutex);
    store().forget();
}

std::string registry_store_path() {
    std::lock_guard lock(store().mutex);
    return store().file().string();
}

}  // namespace platform::testing
