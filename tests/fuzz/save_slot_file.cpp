// A slot file's bytes through everything that reads them: the image reader,
// the slot scan's summary and a load's checks, over the bytes as a file and
// over the same bytes packed in a valid "ZF" blob (so the image reader sees
// them as the inflated image). Nothing reads past the bytes; an image that
// reads writes back to bytes that read the same; a listed slot has a
// sentinel and a length; an accepted body has its "SCR " chunk inside it.
#include "engine/savefile.h"
#include "platform/win32/win32_memory.h"
#include "system/save_data.h"

#include <cstdint>
#include <vector>

namespace {

void check(const std::vector<uint8_t>& file) {
    save_image_t image;
    if (read_save_bytes(file, image)) {
        const std::vector<uint8_t> written = serialize_save_image(image);
        save_image_t again;
        if (!parse_save_image(written, again)) __builtin_trap();
        if (again.body != image.body || (image.header.version >= 2 && again.save_point != image.save_point))
            __builtin_trap();
        script_var_map_t variables;
        size_t chunk_length = 0;
        const int result = check_loaded_image(image, variables, chunk_length);
        if (result != 0 && result != 1 && result != 3) __builtin_trap();
        if (result == 0 && !image.body.empty() && (chunk_length < 12 || chunk_length > image.body.size()))
            __builtin_trap();
    } else if (!image.body.empty() || !image.save_point.empty()) {
        __builtin_trap();
    }
    save_slot_t slot;
    if (summarize_slot_bytes(file, slot) && (slot.header.sentinel != -1 || slot.header.size == 0)) __builtin_trap();
    if (!slot.used && (slot.header.size != 0 || slot.header.sentinel != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so that a read past the end is caught.
    check(std::vector<uint8_t>(data, data + size));
    DWORD packed = 0;
    void* blob = ByteToZip(1, data, static_cast<DWORD>(size), &packed);
    if (!blob) __builtin_trap();
    const auto* p = static_cast<const uint8_t*>(blob);
    check(std::vector<uint8_t>(p, p + packed));
    LocalFree(blob);
    return 0;
}
