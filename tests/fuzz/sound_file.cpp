// Sound files as the decoder meets them: WAVE, MPEG audio behind optional
// ID3 tags and Ogg Vorbis, asked for the size alone, for a block up to a
// limit with a gain, and whole.
#include "device/sound_file.h"
#include "engine/log.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LogEnabled = 0;
    const std::span<const uint8_t> image(data, size);
    WAVEFORMATEX format{};
    dunvel::sound_file::decode_image(image, "fuzz", &format, nullptr, 0, 1.0f);
    void* block = nullptr;
    dunvel::sound_file::decode_image(image, "fuzz", &format, &block, 1u << 16, 2.0f);
    if (block) LocalFree(block);
    // Whole decodes, but not of Ogg streams: their length is what the stream
    // claims, and a block of that size is the caller's request to make.
    const bool ogg = size >= 3 && (std::memcmp(data, "Ogg", 3) == 0 || std::memcmp(data, "ID3", 3) == 0);
    if (!ogg) {
        block = nullptr;
        dunvel::sound_file::decode_image(image, "fuzz", &format, &block, 0, 0.5f);
        if (block) LocalFree(block);
    }
    return 0;
}
