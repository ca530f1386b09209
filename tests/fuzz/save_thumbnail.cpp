// A thumbnail file's bytes through the readers of the save folder: the block
// check, the plain BMP it gives back, the slot thumbnail load (which stops
// before a texture without a device) and the re-tagger, which either leaves
// a thumbnail valid for its new slot or removes it. Nothing reads past the
// bytes; a valid block survives re-tagging with only its slot and CRC
// changed.
#include "fuzz_folder.h"
#include "platform/win32/win32_file.h"
#include "system/save_data.h"
#include "system/slot_files.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read(const std::u16string& path) {
    std::ifstream in(platform::native_path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool present(const std::u16string& path) { return std::filesystem::exists(platform::native_path(path)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::fuzz_folder folder;
    static const bool made = std::filesystem::create_directories(
        std::filesystem::path(platform::native_path(save_file_path(1))).parent_path());
    (void)made;

    // Exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const int slot = size ? data[0] % kFirstAutoSlot : 0;
    thumbnail_info_t info;
    const bool valid = read_thumbnail_block(bytes, slot, info);
    const std::vector<uint8_t> plain = plain_bmp(bytes);
    if (!plain.empty() && plain.size() + kThumbnailInfoSize != bytes.size()) __builtin_trap();
    (void)clean_thumbnail_text(field_text(info.text.data(), info.text.size()));

    const std::u16string path = slot_file_path(slot, u".bmp");
    fuzzsupport::fuzz_folder::write(platform::native_path(path), data, size);
    bool flag = false;
    std::string text;
    D3DTexture* texture = nullptr;
    if (load_slot_thumbnail(slot, &texture, &flag, &text) != 1 || texture) __builtin_trap();
    if (!valid && !text.empty()) __builtin_trap();

    const int target = (slot + 1) % kFirstAutoSlot;
    const bool retagged = retag_thumbnail(path.c_str(), target, slot);
    if (!retagged && size >= 55) __builtin_trap();
    if (present(path) && size >= 55) {
        const std::vector<uint8_t> after = read(path);
        thumbnail_info_t moved;
        if (!valid || after.size() != bytes.size() || !read_thumbnail_block(after, target, moved)) __builtin_trap();
        if (moved.text != info.text || moved.flags != info.flags) __builtin_trap();
    }
    (void)delete_file_retry(path.c_str());
    return 0;
}
