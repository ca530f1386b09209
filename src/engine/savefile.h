// Writing files safely, and the "ZF" compressed blob.
//
// Every file the program writes goes through a writer callback handed an
// open `_CFile`:
//   - SaveFile fills a temporary file beside the target and moves it over the
//     target, so a failed or interrupted write leaves the old content whole.
//     When no temporary file can be made there (an unwritable folder, a full
//     disk) the save fails and the target is not touched. A target that is a
//     symbolic link is written through: the file it leads to is replaced and
//     keeps its permission bits. Temporary files that killed saves left in
//     the folder are removed by the next save there;
//   - SaveFileNoTmp writes the target in place;
//   - SaveZippedFile packs the data into a blob first.
// An empty writer fails without touching anything; a writer that throws
// counts as having failed.
//
// "ZF" blob, little-endian: u16 magic 0x465A ("ZF"), u16 version 1, u32
// unpacked size, u32 packed size, then the packed size bytes of raw deflate
// data. Blobs and unpacked data are blocks of local memory (LocalFree).
#pragma once

#include "engine/path.h"
#include "platform/win32/win32_base.h"

#include <cstddef>
#include <functional>

// Returns nonzero for success.
using file_writer_t = std::function<int(_CFile& file)>;

// Writes one buffer in one call. A null buffer writes nothing and succeeds.
struct StandardWriter {
    const void* data = nullptr;
    DWORD size = 0;

    StandardWriter(const void* data, DWORD size) : data(data), size(size) {}
    int operator()(_CFile& file) const;
};

constexpr size_t kZipHeaderSize = 12;

// Packs `size` bytes at zlib `level` (-1: zlib's default) into a new blob;
// `out` (optional) receives the blob's total size. Null on failure.
[[nodiscard]] void* ByteToZip(int level, const void* data, DWORD size, DWORD* out);
// Unpacks a blob of `blobSize` bytes into a new block; `out` (optional)
// receives the unpacked size, 0 on failure. The blob is refused (null) unless
// its magic and version are right, its packed data lies inside `blobSize`, and
// the deflate stream ends exactly at the end of the packed data having made
// exactly the unpacked size. Bytes after the packed data are ignored.
[[nodiscard]] void* ZipToByte(const void* blob, size_t blobSize, DWORD* out);

// 1 on success, 0 on failure. `flush`: the data is on disk when the call returns.
[[nodiscard]] BOOL SaveFile(const char16_t* path, const file_writer_t& writer, bool flush);
[[nodiscard]] BOOL SaveFileNoTmp(const char16_t* path, const file_writer_t& writer, bool flush);
// SaveFile with a StandardWriter; a null buffer leaves an empty file.
BOOL SaveFileBuffer(const char16_t* path, const void* data, DWORD size, bool flush);
// SaveFile of the buffer packed into a blob (default level).
[[nodiscard]] BOOL SaveZippedFile(const char16_t* path, const void* data, DWORD size, bool flush);
