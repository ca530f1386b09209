// Any bytes as a field settings file over a default record.
#include "engine/log.h"
#include "field/field_settings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

class quiet_settings final : public dunvel::field::CFieldExtend {
public:
    explicit quiet_settings(FieldViewSettings* s) : CFieldExtend(s) {}
    void PrintLine(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogEnabled = 0;
    FieldViewSettings s;
    quiet_settings loader(&s);
    (void)loader.LoadFromMemory(data, size);
    // The yaw range is always in order once read.
    if (!(s.cameraMax.yaw >= s.cameraMin.yaw) && std::isfinite(s.cameraMin.yaw)) __builtin_trap();
    return 0;
}
