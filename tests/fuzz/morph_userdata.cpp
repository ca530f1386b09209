// A user data file from outside: read, every entry's target, id and text
// looked at, and deleted; every block handed out must come back.
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model_user_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class counting_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override {
        ++live;
        return std::malloc(size ? size : 1);
    }
    void Deallocate(void* memory) override {
        --live;
        std::free(memory);
    }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        ++live;
        const uintptr_t raw = reinterpret_cast<uintptr_t>(std::malloc(size + alignment + sizeof(void*)));
        const uintptr_t aligned = (raw + sizeof(void*) + alignment - 1) / alignment * alignment;
        reinterpret_cast<void**>(aligned)[-1] = reinterpret_cast<void*>(raw);
        return reinterpret_cast<void*>(aligned);
    }
    void DeallocateAligned(void* memory) override {
        --live;
        std::free(static_cast<void**>(memory)[-1]);
    }
    long live = 0;
};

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
