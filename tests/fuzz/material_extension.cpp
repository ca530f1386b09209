// Any bytes as a material extension file: the parse keeps what it read up to
// an error and every entry it made must be whole (its frame slots as many as
// the file may ask for).
#include "engine/log.h"
#include "field/material_extension.h"

#include <cstddef>
#include <cstdint>

namespace {

class quiet_extension final : public dunvel::field::CXFileExtend {
public:
    void PrintLine(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogEnabled = 0;
    quiet_extension x;
    (void)x.LoadFromMemory(data, size);
    for (const auto& e : x.entries) {
        if (e->animeFrames.size() > 1024 || e->layer < 0 || e->layer > 15) __builtin_trap();
        if (e->zBias < 0.0f || e->zBias > 16.0f) __builtin_trap();
        (void)x.FindEntry(e->kind, e->name.c_str());
    }
    return 0;
}
