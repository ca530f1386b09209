#include "engine/savefile.h"

#include "engine/byte_io.h"
#include "engine/czip.h"
#include "engine/log.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_memory.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kZipMagic = 0x465A;
constexpr uint16_t kZipVersion = 1;
// Deflate cannot expand data by more than 1032 to 1: a header that claims
// more is refused before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr char16_t kTempPrefix[] = u"dvs";

void store_header(void* block, DWORD unpacked, DWORD packed) {
    std::vector<uint8_t> header;
    dunvel::byte_writer out(header);
    out.u16(kZipMagic);
    out.u16(kZipVersion);
    out.u32(unpacked);
    out.u32(packed);
    std::copy(header.begin(), header.end(), static_cast<uint8_t*>(block));
}

// The writer's result; one that throws has failed.
int run_writer(const file_writer_t& writer, _CFile& file) {
    try {
        return writer(file);
    } catch (...) {
        return 0;
    }
}

// The target's folder without a trailing backslash; empty for a bare name.
std::u16string folder_of(const std::u16string& path) {
    const size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

// Temporary files of saves running in this process. Between its creation and
// its open a temporary file is held by nobody, so the sweep below must know it.
struct live_temporaries {
    std::mutex lock;
    std::multiset<std::u16string> names;
};

live_temporaries& live() {
    static auto* l = new live_temporaries;
    return *l;
}

class live_temporary {
public:
    explicit live_temporary(std::u16string name) : name_(std::move(name)) {
        std::lock_guard lock(live().lock);
        live().names.insert(name_);
    }
    ~live_temporary() {
        std::lock_guard lock(live().lock);
        live().names.erase(live().names.find(name_));
    }
    live_temporary(const live_temporary&) = delete;
    live_temporary& operator=(const live_temporary&) = delete;

private:
    std::u16string name_;
};

bool is_live(const std::u16string& name) {
    std::lock_guard lock(live().lock);
    return live().names.count(name) != 0;
}

// The names GetTempFileNameW gives for our prefix: the prefix, one to four
// upper-case hex digits, ".tmp".
bool is_our_temporary(std::u16string_view name) {
    constexpr std::u16string_view prefix = kTempPrefix;
    constexpr std::u16string_view suffix = u".tmp";
    if (name.size() < prefix.size() + 1 + suffix.size() || name.size() > prefix.size() + 4 + suffix.size() ||
        name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::u16string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); });
}

// Removes the temporary files that saves into `folder` left behind when they
// were killed. A save still writing holds its temporary file exclusively (in
// any process), so a file that can be opened exclusively is left over.
void remove_stale_temporaries(const std::u16string& folder) {
    const std::u16string dir = folder.empty() ? std::u16string() : folder + u"\\";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + kTempPrefix + u"*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !is_our_temporary(found.cFileName)) continue;
        const std::u16string name = dir + found.cFileName;
        if (is_live(name)) continue;
        HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) continue;
        DeleteFileW(name.c_str());
        CloseHandle(held);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// A temporary file in `folder`, which is made when it does not exist yet.
// 0, with the last error set, when none can be made.
UINT make_temporary(const std::u16string& folder, char16_t* temp) {
    UINT number = GetTempFileNameW(folder.c_str(), kTempPrefix, 0, temp);
    if (number == 0 && GetLastError() == ERROR_DIRECTORY && !folder.empty()) {
        const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
            SetLastError(static_cast<DWORD>(made));
            return 0;
        }
        number = GetTempFileNameW(folder.c_str(), kTempPrefix, 0, temp);
    }
    return number;
}

// A path in a log line, as the file system names it.
std::u16string shown_path(const char16_t* path) { return platform::wide_path(platform::native_path(path)); }

}  // namespace

int StandardWriter::operator()(_CFile& file) const {
    if (!data) return 1;
    DWORD written = 0;
    if (!WriteFile(file.handle(), data, size, &written, nullptr) || written != size) {
        const DWORD error = GetLastError();
        file.set_error(error);
        DebugPrintA("StandardWriter:_CFile::write: error. %lu", error);
        return 0;
    }
    return 1;
}

void* ByteToZip(int level, const void* data, DWORD size, DWORD* out) {
    if (out) *out = 0;
    // Room for the worst case of deflate (a little over the input) in one call.
    const double capacity = (static_cast<double>(size) + kZipHeaderSize) * 1.001;
    const auto room = static_cast<uint64_t>(capacity);
    void* block = nullptr;
    if (!data && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (room + kZipHeaderSize > UINT32_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // a blob's sizes are 32-bit
    } else {
        block = LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(room + kZipHeaderSize));
    }
    if (!block) {
        DebugPrintA("ByteToZip:LocalAlloc: error. %lu", GetLastError());
        return nullptr;
    }

    _CZip zip(0);
    zip.init_deflate(level);
    zip.set_input(data, size);
    zip.set_output(static_cast<uint8_t*>(block) + kZipHeaderSize, static_cast<size_t>(room));
    const int status = zip.flush(Z_FINISH, nullptr);
    // Anything short of the stream's end would be a cut blob.
    if (status != Z_STREAM_END) {
        LocalFree(block);
        DebugPrintA("ByteToZip:_CZip::flush: error. %s(%d)", _CZip::status_name(status), status);
        return nullptr;
    }
    const auto packed = static_cast<DWORD>(room - zip.output_left());
    store_header(block, size, packed);
    if (out) *out = packed + static_cast<DWORD>(kZipHeaderSize);
    return block;
}

void* ZipToByte(const void* blob, size_t blobSize, DWORD* out) {
    if (out) *out = 0;
    dunvel::byte_reader header(blob, blob ? blobSize : 0);
    const uint16_t magic = header.u16();
    const uint16_t version = header.u16();
    const uint32_t unpacked = header.u32();
    const uint32_t packed = header.u32();
    if (!header.ok() || magic != kZipMagic || version != kZipVersion || packed > header.remaining() ||
        unpacked > packed * kMaxInflateRatio + kMaxInflateRatio) {
        DebugPrintA("ZipToByte:header: error. --");
        return nullptr;
    }

    void* block = LocalAlloc(LMEM_FIXED, unpacked);
    if (!block) {
        DebugPrintA("ZipToByte:LocalAlloc: error. %lu", GetLastError());
        return nullptr;
    }
    const uint8_t* stream = static_cast<const uint8_t*>(blob) + kZipHeaderSize;
    size_t consumed = 0;
    if (_CZip::inflate_whole(stream, packed, block, unpacked, &consumed) && consumed == packed) {
        if (out) *out = unpacked;
        return block;
    }
    // Refused: the stream says why.
    _CZip zip(0);
    zip.init_inflate();
    zip.set_input(stream, packed);
    zip.set_output(block, unpacked);
    size_t produced = 0;
    const int status = zip.flush(Z_FINISH, &produced);
    // The stream must end exactly where the packed data does, with exactly
    // the recorded size made: a blob is restored whole or not at all.
    if (status != Z_STREAM_END || zip.input_left() != 0 || produced != unpacked) {
        LocalFree(block);
        DebugPrintA("ZipToByte:_CZip::flush: error. %s(%d)", _CZip::status_name(status), status);
        return nullptr;
    }
    if (out) *out = unpacked;
    return block;
}

BOOL SaveFile(const char16_t* path, const file_writer_t& writer, bool flush) {
    // Checked here rather than found out after the target was emptied.
    if (!writer || !path) {
        DebugPrintA("SaveFile:writer: error. --");
        return 0;
    }
    // Through a link the file it leads to is replaced; the link stays a link.
    const std::u16string target = platform::final_file_path(path);
    if (target.empty()) {
        DebugPrintA("SaveFile:link: error. %lu", ERROR_CANT_RESOLVE_FILENAME);
        DebugPrintW(u" + \"%s\"", shown_path(path).c_str());
        return 0;
    }
    const std::u16string folder = folder_of(target);
    remove_stale_temporaries(folder);

    // Without a temporary file the target would have to be written in place,
    // and a kill or a full disk would then take the old content with it: the
    // save fails instead and the target is left as it is.
    // A failure leaves its cause as the last error, whatever the clean-up sets.
    char16_t temp[MAX_PATH + 1] = {};
    if (make_temporary(folder, temp) == 0) {
        const DWORD cause = GetLastError();
        DebugPrintA("SaveFile:GetTempFileName: error. %lu", cause);
        DebugPrintW(u" + \"%s\"", shown_path(path).c_str());
        SetLastError(cause);
        return 0;
    }
    const live_temporary guard(temp);

    _CFile file;
    if (!file.open(temp, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL)) {
        const DWORD cause = file.error();
        DebugPrintA("SaveFile:_CFile::open: error. %lu", cause);
        DebugPrintW(u" + \"%s\"", shown_path(temp).c_str());
        DeleteFileW(temp);
        SetLastError(cause);
        return 0;
    }
    // The new content is for the same readers as the old.
    int ok = 1;
    DWORD cause = 0;
    if (!platform::keep_file_permissions(target.c_str(), file.handle())) {
        cause = GetLastError();
        DebugPrintA("SaveFile:permissions: error. %lu", cause);
        ok = 0;
    }
    if (ok) {
        ok = run_writer(writer, file);
        if (!ok) {
            cause = GetLastError();
            DebugPrintA("SaveFile:writer: error. --");
        }
    }
    // A requested flush that fails would leave a target that may not survive
    // a crash. The flush on closing then finds nothing left to write.
    if (ok && flush && !FlushFileBuffers(file.handle())) {
        cause = GetLastError();
        DebugPrintA("SaveFile:FlushFileBuffers: error. %lu", cause);
        ok = 0;
    }
    file.close();

    if (ok) {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | (flush ? MOVEFILE_WRITE_THROUGH : 0);
        if (MoveFileExW(temp, target.c_str(), flags)) return 1;
        cause = GetLastError();
        DebugPrintA("SaveFile:MoveFileEx: error. %lu", cause);
    }
    DebugPrintW(u" + \"%s\"", shown_path(temp).c_str());
    DeleteFileW(temp);
    SetLastError(cause);
    return 0;
}

BOOL SaveFileNoTmp(const char16_t* path, const file_writer_t& writer, bool flush) {
    if (!writer || !path) {
        DebugPrintA("SaveFileNoTmp:writer: error. --");
        return 0;
    }
    _CFile file;
    if (!file.open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                   FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL)) {
        DebugPrintA("SaveFileNoTmp:_CFile::open: error. %lu", file.error());
        return 0;
    }
    int ok = run_writer(writer, file);
    if (ok && flush && !FlushFileBuffers(file.handle())) ok = 0;
    file.close();
    if (!ok) DebugPrintA("SaveFileNoTmp:writer: error. --");
    return ok ? 1 : 0;
}

BOOL SaveFileBuffer(const char16_t* path, const void* data, DWORD size, bool flush) {
    return SaveFile(path, StandardWriter(data, size), flush);
}

BOOL SaveZippedFile(const char16_t* path, const void* data, DWORD size, bool flush) {
    DWORD blobSize = 0;
    void* blob = ByteToZip(-1, data, size, &blobSize);
    if (!blob) {
        DebugPrintA("SaveZippedFile:ByteToZip: error. --");
        return 0;
    }
    const BOOL ok = SaveFile(path, StandardWriter(blob, blobSize), flush);
    const DWORD cause = ok ? 0 : GetLastError();
    if (!ok) DebugPrintA("SaveZippedFile:SaveFile: error. --");
    LocalFree(blob);
    if (!ok) SetLastError(cause);
    return ok;
}
