// A model setting file from outside: read, every reader asked about every
// entry it reports (motion groups by name, each motion's keys and tracks,
// expressions, hit areas, groups, layout), and deleted. Blocks must all come
// back, except those of ids interned on the way, which live until Dispose.
#include "morph2d/app/model_setting_json_ex.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph_counting_allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Each input becomes one setting object. ask_everything calls its readers, and the object is
// deleted before the number of live blocks is compared with the number taken beforehand. The see
// overloads read through what a getter returns instead of only fetching the pointer, and g_seen
// gathers the results. The framework is started once per process on g_allocator, so both carry
// over from one input to the next.
counting_allocator g_allocator;
size_t g_seen = 0;

// A text getter must give a terminated string even where the file has no such entry; null aborts.
void see(const char* text) {
    if (!text) std::abort();
    g_seen += std::strlen(text);
}

// Unlike a text, an id may be null and is then passed over.
void see(MorphId* id) {
    if (id) g_seen += static_cast<size_t>(id->GetString().GetLength());
}

void ask_everything(ModelSettingJsonEx& s) {
    see(s.GetMdlFileName());
    see(s.GetPhysicsFileName());
    see(s.GetPoseFileName());
    see(s.GetDisplayInfoFileName());
    see(s.GetUserDataFile());
    see(s.GetTextureDirectory());
    for (int32_t i = 0; i < s.GetTextureCount(); ++i) see(s.GetTextureFileName(i));
    mphVector<MorphId*> ids;
    mphVector<float> numbers;
    for (int32_t i = 0; i < s.GetExpressionCount(); ++i) {
        see(s.GetExpressionName(i));
        see(s.GetExpressionFileName(i));
        g_seen += static_cast<size_t>(s.GetExpressionPartsNo(i) & 1);
        // The vectors are reused from entry to entry, so this also catches a reader that appends
        // without clearing: 1 id added to 2 left over gives a size of 3 against a returned 1.
        if (s.GetExpressionLipIds(i, ids) != ids.GetSize()) std::abort();
        for (int32_t k = 0; k < ids.GetSize(); ++k) see(ids[k]);
        if (s.GetExpressionLipWeights(i, numbers) != numbers.GetSize()) std::abort();
        if (s.GetExpressionLipTimers(i, numbers) != numbers.GetSize()) std::abort();
    }
    const int32_t groups = s.GetMotionGroupCount();
    for (int32_t g = 0; g < groups; ++g) {
        const char* group = s.GetMotionGroupName(g);
        if (!group) std::abort();
        for (int32_t i = 0; i < s.GetMotionCount(group); ++i) {
            see(s.GetMotionFileName(group, i));
            see(s.GetMotionSoundFileName(group, i));
            see(s.GetMotionMemo(group, i));
            float sum = s.GetMotionFadeInTime(group, i) + s.GetMotionFadeOutTime(group, i) +
                        s.GetMotionEndDelay(group, i) + s.GetMotionBreathWeight(group, i);
            // The sum is compared, not converted, because casting a NaN or out-of-range float to
            // an integer is undefined.
            g_seen += static_cast<size_t>(sum > 0.0f) + static_cast<size_t>(s.GetMotionJumpIndex(group, i) & 1);
            if (s.GetMotionLipIds(group, i, ids) != ids.GetSize()) std::abort();
            if (s.GetMotionLipWeights(group, i, numbers) != numbers.GetSize()) std::abort();
            if (s.GetMotionLipTimers(group, i, numbers) != numbers.GetSize()) std::abort();
        }
    }
    // One past the last index must give null: with 3 groups, index 3 is asked for.
    if (s.GetMotionGroupName(groups) != nullptr) std::abort();
    for (int32_t i = 0; i < s.GetHitAreasCount(); ++i) {
        see(s.GetHitAreaId(i));
        see(s.GetHitAreaName(i));
        const float sum = s.GetHitAreaOffsetX(i) + s.GetHitAreaOffsetY(i) + s.GetHitAreaScaleX(i) + s.GetHitAreaScaleY(i);
        g_seen += static_cast<size_t>(sum > 0.0f);
    }
    g_seen += static_cast<size_t>(s.HasEyeBlinkGroup()) + static_cast<size_t>(s.HasLipSyncGroup());
    for (int32_t i = 0; i < s.GetEyeBlinkParameterCount(); ++i) see(s.GetEyeBlinkParameterId(i));
    for (int32_t i = 0; i < s.GetLipSyncParameterCount(); ++i) see(s.GetLipSyncParameterId(i));
    mphMap<mphString, float> layout;
    // The result must be true exactly when the map has received an entry.
    if (s.GetLayoutMap(layout) != (layout.GetSize() > 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
        MorphFramework::StartUp(&g_allocator, &options);
        MorphFramework::Initialize();
        return true;
    }();
    (void)started;
    if (size > 1u << 20) return 0;
    const int32_t ids_before = MorphFramework::GetIdRegistry()->GetCount();
    const long live = g_allocator.live;
    auto* setting = MorphNew<ModelSettingJsonEx>(data, static_cast<uint32_t>(size));
    ask_everything(*setting);
    MorphDelete(setting);
    // The balance is checked only if this input interned no new id, since the blocks of a new id
    // rightly stay live. A later input that names only known ids is checked in full.
    if (MorphFramework::GetIdRegistry()->GetCount() == ids_before && g_allocator.live != live) std::abort();
    return 0;
}
