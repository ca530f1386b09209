// A user data file from outside: read, every entry's target, id and text
// looked at, and deleted; every block handed out must come back.
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model_user_data.h"
#include "morph_counting_allocator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

counting_allocator g_allocator;
size_t g_seen = 0;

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
    // Interned ids stay until Dispose, so only the other blocks are counted.
    MorphModelUserData* userData = MorphModelUserData::Create(data, static_cast<uint32_t>(size));
    if (!userData) return 0;
    const auto& all = userData->GetUserDatas();
    for (int32_t i = 0; i < all.GetSize(); ++i) {
        g_seen += static_cast<size_t>(all[i]->Value.GetLength());
        g_seen += static_cast<size_t>(all[i]->TargetId->GetString().GetLength());
        g_seen += static_cast<size_t>(all[i]->TargetType->GetString().GetLength());
    }
    const auto& meshes = userData->GetArtMeshUserDatas();
    if (meshes.GetSize() > all.GetSize()) std::abort();
    MorphModelUserData::Delete(userData);
    return 0;
}
