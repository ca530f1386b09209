// A physics file from outside: read, then stepped on a writer model for a few
// frames while its input parameters move.
#include "morph_fuzz_model.h"
#include "morph2d/framework/morph_physics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    fuzzsupport::fuzz_model holder;
    MorphModel* model = holder.model;
    MorphPhysics* physics = MorphPhysics::Create(data, static_cast<uint32_t>(size));
    if (!physics) return 0;
    int frame = 0;
    for (float dt : fuzzsupport::frame_times(data, size)) {
        const int32_t count = model->GetParameterCount();
        if (count > 0) {
            model->SetParameter(static_cast<int32_t>(data[frame % size]) % count,
                                static_cast<float>(data[(frame + 1) % size]) / 12.0f - 10.0f);
        }
        physics->Step(model, dt);
        model->Update();
        ++frame;
    }
    MorphPhysics::Delete(physics);
    return 0;
}
