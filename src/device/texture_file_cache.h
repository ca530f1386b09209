// The texture file cache: image files read for textures are kept decoded and
// re-encoded as uncompressed BMP files in movable global memory blocks, keyed
// by path, so that loading the same picture again costs a memory copy instead
// of a file read and a PNG or JPEG decode.
//
// Promises:
//   - Keys are the path with its ASCII letters lower-cased (double-byte
//     characters untouched): two spellings that differ only in ASCII case
//     share one entry.
//   - The cache holds at most its byte budget, plus at most one entry: when
//     a new entry does not fit, the least recently used entries go until it
//     does; one larger than the whole budget still goes in, alone.
//   - Files the imaging component cannot decode (or every file while the
//     component cannot be made) are handed on as read, never cached and
//     never counted.
//   - A hit refreshes the entry's time of last use.
//
// Everything runs under D3DResourceLock. A caller keeps the entry's block
// locked while it makes its texture (after the lock is released) and gives
// it back with TextureFileImage::Free before the next lookup: images are
// read on the main thread only, one at a time.
#pragma once

#include "platform/win32/win32_global.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The setting "EnableImageCache", the one copy of it: 1 when physical memory
// is at least 1 GiB until start-up reads the stored value over it and the bypass flag that callers set
// around loads that must not enter the cache.
extern int32_t EnableImageCache;
extern int32_t D3D_ImageCacheBypass;
// The setting's default for this machine.
int32_t DefaultEnableImageCache();

// What a read gives its caller, who owns it and calls Free.
struct TextureFileImage {
    void* local = nullptr;      // the raw file (LocalAlloc), or null
    HGLOBAL global = nullptr;   // a cache entry's block, locked for the caller, or null
    uint32_t size = 0;
    const void* data = nullptr;  // into one of the two blocks; null when the read failed

    void Free();
};

class TextureFileCache {
public:
    // From the cache (a miss reads the file and caches it when it decodes).
    static TextureFileImage Lookup(const char* path, const void** data, uint32_t* size);
    static void Clear();

    // The budget from the machine's memory: 512 MiB with at least 2.5 GiB of
    // address space, else 256 MiB; at most an eighth of physical memory; at
    // least 128 MiB.
    static int32_t ComputeBudget(uint64_t total_virtual, uint64_t total_physical);
    // Sets the budget from GlobalMemoryStatusEx (GlobalMemoryStatus when that fails).
    static void InitBudget();
    static void SetBudget(int32_t bytes);
    static int32_t Budget();
    static int32_t UsedBytes();
    static size_t EntryCount();
    // What a hit of Lookup does to the entry, without handing it out: true
    // when the cache holds the path, whose time of last use is then now.
    static bool Refresh(const char* path);
    // Refresh by a key already made (lower_case_path of the path).
    static bool RefreshKey(const std::string& key);
    // The cache holds this path (lower-cased as a key would be).
    [[nodiscard]] static bool Contains(const char* path);
};

// The file at `path` (thread code page): through the cache when asked, else
// read as it is.
TextureFileImage LoadTextureFileImage(const char* path, bool use_cache, const void** data, uint32_t* size);

// The image as a BMP file in a new movable block; null when the imaging
// component cannot decode it (or cannot be made).
HGLOBAL TranscodeImageToBitmap(const void* bytes, uint32_t size);

// How many bitmaps of entries the cache let go (by Clear or the budget) are
// kept by their files' bytes, so that TranscodeImageToBitmap of the same
// bytes copies instead of decoding (at most 32 MiB of sources and bitmaps,
// the least recently used going first; a bitmap taken back leaves the set).
size_t KeptTranscodedImages();

// Releases the imaging factory; the next transcode makes it again, unless
// making it has failed before (then it stays failed).
void ReleaseImagingFactory();
