// The Morph Framework's static front: start-up with an allocator and log
// options, the shared values made by Initialize, the allocation entry points
// every Framework object goes through, and the level-filtered log.
//
// Promises: nothing here throws; every block of the Framework comes from the
// allocator given to StartUp and goes back to it. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

class MorphIdRegistry;

enum MorphLogLevel : int32_t {
    MorphLogLevel_Verbose = 0,
    MorphLogLevel_Debug = 1,
    MorphLogLevel_Info = 2,
    MorphLogLevel_Warning = 3,
    MorphLogLevel_Error = 4,
    MorphLogLevel_Off = 5,
};

class IMorphAllocator {
public:
    virtual ~IMorphAllocator() = default;
    virtual void* Allocate(uint32_t size) = 0;
    virtual void Deallocate(void* memory) = 0;
    virtual void* AllocateAligned(uint32_t size, uint32_t alignment) = 0;
    virtual void DeallocateAligned(void* alignedMemory) = 0;
};

class MorphFramework {
public:
    using LogFunction = void (*)(const char* message);

    struct Options {
        LogFunction logFunction = nullptr;
        int32_t loggingLevel = MorphLogLevel_Warning;
    };

    // Keeps the allocator and the options (neither owned; the options must
    // outlive the Framework). A second call changes nothing.
    static bool StartUp(IMorphAllocator* allocator, const Options* options = nullptr);
    static void Initialize();
    static void Dispose();

    // For a program started again in one process: forgets the start and the
    // allocator and options it kept (the program's shutdown deletes both), so
    // that the next StartUp takes the new ones. Nothing while initialised.
    static void ForgetStart();

    static bool IsStarted();
    static bool IsInitialized();
    static int32_t GetLoggingLevel();
    static MorphIdRegistry* GetIdRegistry();
    static IMorphAllocator* GetAllocator();
};

void* MorphAllocate(uint32_t size);
void MorphDeallocate(void* memory);
// Frees a block whose object never finished construction.
void MorphDeleteTagged(void* memory);
void* MorphAllocateAligned(uint32_t size, uint32_t alignment);
void MorphDeallocateAligned(void* memory);

void MorphLogPrint(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MorphLogOut(const char* text);

#define MORPH_LOG_DEBUG(...) MorphLogPrint(MorphLogLevel_Debug, "[MPH][D]" __VA_ARGS__)
#define MORPH_LOG_INFO(...) MorphLogPrint(MorphLogLevel_Info, "[MPH][I]" __VA_ARGS__)
#define MORPH_LOG_WARNING(...) MorphLogPrint(MorphLogLevel_Warning, "[MPH][W]" __VA_ARGS__)
#define MORPH_LOG_ERROR(...) MorphLogPrint(MorphLogLevel_Error, "[MPH][E]" __VA_ARGS__)

// Creates an object in a block of the Framework allocator.
template <class T, class... A>
T* MorphNew(A&&... args) {
    void* memory = MorphAllocate(static_cast<uint32_t>(sizeof(T)));
    return ::new (memory) T(std::forward<A>(args)...);
}

// Runs the destructor (the most derived one) and frees the object's block.
template <class T>
void MorphDelete(T* object) {
    if (!object) return;
    void* block = object;
    if constexpr (std::is_polymorphic_v<T>) block = dynamic_cast<void*>(object);
    object->~T();
    MorphDeallocate(block);
}
