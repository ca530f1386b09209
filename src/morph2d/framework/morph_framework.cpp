/*
 * Holds the framework's global state and routes its memory and log output through what StartUp was
 * given. The calls run in the order StartUp, Initialize, Dispose, and ForgetStart if a new start
 * is to follow. The allocator must be in place before anything is created and must stay until the
 * last block is freed, because the allocation functions use it without a check.
 */
#include "morph2d/framework/morph_framework.h"

#include "morph2d/core/mph_core.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json.h"
#include "morph2d/framework/morph_renderer.h"
#include "platform/win32/crt.h"

#include <cstdarg>

namespace {

bool g_started = false;
bool g_initialized = false;
IMorphAllocator* g_allocator = nullptr;
const MorphFramework::Options* g_options = nullptr;
MorphIdRegistry* g_idRegistry = nullptr;

}  // namespace

bool MorphFramework::StartUp(IMorphAllocator* allocator, const Options* options) {
    if (g_started) {
        MORPH_LOG_INFO("MorphFramework::StartUp() is already done.\n");
        return g_started;
    }
    g_options = options;
    // Set before the allocator check, so that the warning about a missing allocator can already
    // reach the log.
    if (options) SetCoreLogFunction(options->logFunction);
    if (!allocator) {
        MORPH_LOG_WARNING("MorphFramework::StartUp() failed, need allocator instance.\n");
    } else {
        g_allocator = allocator;
        g_started = true;
        const uint32_t version = GetCoreVersion();
        // The version packs 8, 8 and 16 bits: 0x04020003 prints as 04.02.0003 (67239939).
        MORPH_LOG_INFO("Morph2D Core version: %02d.%02d.%04d (%d)\n", static_cast<int>(version >> 24),
                       static_cast<int>((version >> 16) & 0xFF), static_cast<int>(version & 0xFFFF),
                       static_cast<int>(version));
    }
    MORPH_LOG_INFO("MorphFramework::StartUp() is complete.\n");
    return g_started;
}

void MorphFramework::Initialize() {
    if (!g_started) {
        MORPH_LOG_WARNING("MorphFramework is not started.\n");
        return;
    }
    if (g_initialized) {
        MORPH_LOG_WARNING("MorphFramework::Initialize() skipped, already initialized.\n");
        return;
    }
    Utils::Value::CreateSharedValues();
    g_idRegistry = MorphNew<MorphIdRegistry>();
    g_initialized = true;
    MORPH_LOG_INFO("MorphFramework::Initialize() is complete.\n");
}

// Leaves the framework started, so Initialize can run again with the same allocator. Deleting the
// registry frees every MorphId, so pointers to them must be dropped by then.
void MorphFramework::Dispose() {
    if (!g_started) {
        MORPH_LOG_WARNING("MorphFramework is not started.\n");
        return;
    }
    if (!g_initialized) {
        MORPH_LOG_WARNING("MorphFramework::Dispose() skipped, not initialized.\n");
        return;
    }
    Utils::Value::ReleaseSharedValues();
    MorphDelete(g_idRegistry);
    g_idRegistry = nullptr;
    MorphRenderer_D3D9::ReleaseStatics();
    g_initialized = false;
    MORPH_LOG_INFO("MorphFramework::Dispose() is complete.\n");
}

void MorphFramework::ForgetStart() {
    // Dispose still needs the allocator to free the registry, so it can't be forgotten before
    // that.
    if (g_initialized) return;
    g_started = false;
    g_allocator = nullptr;
    g_options = nullptr;
}

bool MorphFramework::IsStarted() { return g_started; }
bool MorphFramework::IsInitialized() { return g_initialized; }

// Without options the level is Off, which is above Error, so even errors are dropped.
int32_t MorphFramework::GetLoggingLevel() { return g_options ? g_options->loggingLevel : MorphLogLevel_Off; }

MorphIdRegistry* MorphFramework::GetIdRegistry() { return g_idRegistry; }
IMorphAllocator* MorphFramework::GetAllocator() { return g_allocator; }

void* MorphAllocate(uint32_t size) { return g_allocator->Allocate(size); }

void MorphDeallocate(void* memory) {
    // Null returns before the allocator is touched, so it is accepted even when none is set.
    if (!memory) return;
    g_allocator->Deallocate(memory);
}

void MorphDeleteTagged(void* memory) { MorphDeallocate(memory); }

void* MorphAllocateAligned(uint32_t size, uint32_t alignment) { return g_allocator->AllocateAligned(size, alignment); }

void MorphDeallocateAligned(void* memory) {
    if (!memory) return;
    g_allocator->DeallocateAligned(memory);
}

void MorphLogPrint(int32_t level, const char* format, ...) {
    // At level Warning (3), Info (2) is dropped and Error (4) passes.
    if (level < MorphFramework::GetLoggingLevel()) return;
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters and the terminator.
    _vsnprintf_s(buffer, sizeof buffer, _TRUNCATE, format, args);
    va_end(args);
    MorphLogOut(buffer);
}

void MorphLogOut(const char* text) {
    if (const mphLogFunction function = GetCoreLogFunction()) function(text);
}
