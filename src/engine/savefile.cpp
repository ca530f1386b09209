#include "engine/savefile.h"

#include "engine/byte_io.h"
#include "engine/czip.h"
#include "engine/log.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_memory.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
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
    _CZip zip(0);
    zip.init_inflate();
    zip.set_input(static_cast<const uint8_t*>(blob) + kZipHeaderSize, packed);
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
    char16_t temp[MAX_PATH + 1] = {};
    if (GetTempFileNameW(folder_of(path).c_str(), kTempPrefix, 0, temp) == 0)
        return SaveFileNoTmp(path, writer, flush);

    _CFile file;
    if (!file.open(temp, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL)) {
        DebugPrintA("SaveFile:_CFile::open: error. %lu", file.error());
        DebugPrintW(u" + \"%s\"", temp);
        DeleteFileW(temp);
        return SaveFileNoTmp(path, writer, flush);
    }
    int ok = run_writer(writer, file);
    // A requested flush that fails would leave a target that may not survive a crash.
    if (ok && flush && !FlushFileBuffers(file.handle())) ok = 0;
    file.close();

    if (!ok) {
        DebugPrintA("SaveFile:writer: error. --");
    } else {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | (flush ? MOVEFILE_WRITE_THROUGH : 0);
        if (MoveFileExW(temp, path, flags)) return 1;
        DebugPrintA("SaveFile:MoveFileEx: error. %lu", GetLastError());
    }
    DebugPrintW(u" + \"%s\"", temp);
    DeleteFileW(temp);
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
    if (!ok) DebugPrintA("SaveZippedFile:SaveFile: error. --");
    LocalFree(blob);
    return ok;
}
