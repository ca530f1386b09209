// An expression file from outside: read, then played on a writer model for a
// few frames, crossed with a second playing of itself.
#include "morph_fuzz_model.h"
#include "morph2d/framework/morph_expression_motion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    fuzzsupport::fuzz_model holder;
    MorphModel* model = holder.model;
    MorphExpressionMotion* expression = MorphExpressionMotion::Create(data, static_cast<uint32_t>(size));
    if (!expression) return 0;
    MorphMotionManager* manager = MorphNew<MorphMotionManager>();
    manager->StartMotion(expression, false, 0);
    int frame = 0;
    for (float dt : fuzzsupport::frame_times(data, size)) {
        if (frame++ == 2) manager->StartMotion(expression, false, 0);
        model->LoadParameters();
        manager->Advance(model, dt);
        model->SaveParameters();
        model->Update();
    }
    MorphDelete(manager);
    AMorphMotion::Delete(expression);
    return 0;
}
