// A motion file from outside: read, then played on a writer model for a few
// frames, once looping and once not, with eye-blink and lip-sync targets and
// an event callback, also crossed with a second playing of itself.
#include "morph_fuzz_model.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_motion.h"

#include <cstddef>
#include <cstdint>

namespace {

size_t g_seen = 0;
void count_event(const MorphMotionQueueManager*, const mphString& value, void*) {
    g_seen += static_cast<size_t>(value.GetLength());
}
void count_finished(AMorphMotion*) { ++g_seen; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    fuzzsupport::fuzz_model holder;
    MorphModel* model = holder.model;
    MorphMotion* motion = MorphMotion::Create(data, static_cast<uint32_t>(size), &count_finished);
    if (!motion) return 0;

    MorphIdRegistry* registry = MorphFramework::GetIdRegistry();
    mphVector<MorphId*> blink, lip;
    blink.Add(registry->GetId("EyeL"));
    blink.Add(registry->GetId("EyeR"));
    lip.Add(registry->GetId("Mouth"));
    motion->SetBlinkAndLipIds(blink, lip);

    for (bool loop : {false, true}) {
        motion->SetIsLoop(loop);
        MorphMotionManager* manager = MorphNew<MorphMotionManager>();
        manager->SetEventCallback(&count_event);
        manager->StartWithPriority(motion, false, 2);
        int frame = 0;
        for (float dt : fuzzsupport::frame_times(data, size)) {
            if (frame++ == 2) manager->StartMotion(motion, false, 0);
            manager->Advance(model, dt);
            model->Update();
        }
        g_seen += static_cast<size_t>(manager->AllFinished());
        MorphDelete(manager);
    }
    g_seen += static_cast<size_t>(motion->HasModelOpacity()) + (motion->GetModelOpacityId(motion->GetModelOpacityIndex()) != nullptr);
    AMorphMotion::Delete(motion);
    return 0;
}
