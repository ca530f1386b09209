// ZipToByte over arbitrary bytes: it either restores a whole blob, whose
// size matches its header and which packs and restores again to the same
// bytes, or returns null with a size of 0.
#include "engine/savefile.h"
#include "platform/win32/win32_memory.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DWORD restored = 0xFFFFFFFFu;
    void* block = ZipToByte(data, size, &restored);
    if (!block) {
        if (restored != 0) __builtin_trap();
        return 0;
    }
    const uint32_t claimed = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint32_t>(data[7]) << 24);
    if (restored != claimed) __builtin_trap();

    DWORD blobSize = 0;
    void* blob = ByteToZip(6, block, restored, &blobSize);
    if (!blob) __builtin_trap();
    DWORD again = 0;
    void* back = ZipToByte(blob, blobSize, &again);
    if (!back || again != restored || std::memcmp(back, block, restored) != 0) __builtin_trap();
    LocalFree(back);
    LocalFree(blob);
    LocalFree(block);
    return 0;
}
