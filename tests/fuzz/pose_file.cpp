// A pose file from outside: read, then stepped on a writer model for a few
// frames while the pose parameters change, and once on a second model.
#include "morph_fuzz_model.h"
#include "morph2d/framework/morph_pose.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    fuzzsupport::fuzz_model holder, other;
    MorphModel* model = holder.model;
    MorphPose* pose = MorphPose::Create(data, static_cast<uint32_t>(size));
    if (!pose) return 0;
    int frame = 0;
    for (float dt : fuzzsupport::frame_times(data, size)) {
        // Wanting another part of each group now and then.
        const int32_t count = model->GetParameterCount();
        if (count > 0) model->SetParameter(static_cast<int32_t>(data[frame % size]) % count, frame % 2 ? 1.0f : 0.0f);
        pose->Step(frame == 3 ? other.model : model, dt);
        model->Update();
        ++frame;
    }
    MorphPose::Delete(pose);
    return 0;
}
