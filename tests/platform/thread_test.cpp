/*
 * Exercises events, threads, waits on one or several handles, critical sections and the two heap
 * interfaces. The blocking tests share one pattern: an argument struct on the test's stack goes to
 * a worker, the worker waits, and the test sets events and then waits on the thread's handle
 * before reading the result. That last wait also keeps the struct alive for as long as the worker
 * uses it. Waits of 0 ms poll a state, and waits of 10 or 20 ms check that something stays
 * blocked.
 */
#include "platform/win32/win32_memory.h"
#include "platform/win32/win32_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

TEST(Thread, ManualEventsStaySignalledAutoEventsResetOnAWait) {
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    // Polling with a timeout of 0 reads the state without blocking, but it still consumes an
    // auto-reset event that is set.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

    // Any: the lowest signalled index; all: only when every one is.
    HANDLE both[2] = {manual, autoReset};
    // The manual event is unset here, so the wait for any can only report index 1. That wait
    // resets the auto event, which is why it is set again before the next one.
    SetEvent(autoReset);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(autoReset);
    // A wait for all that times out must consume nothing. The auto event is not set again before
    // the next wait, which succeeds only if this one left it signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // the wait for all consumed it
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(autoReset));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Shared between the test and its worker. The value is atomic because both threads touch it.
struct worker_args {
    HANDLE go;
    std::atomic<int> value{0};
};

DWORD worker(LPVOID p) {
    auto* args = static_cast<worker_args*>(p);
    WaitForSingleObject(args->go, INFINITE);
    args->value = 7;
    return 0;
}

TEST(Thread, ThreadHandlesAreSignalledWhenTheRoutineReturns) {
    worker_args args;
    args.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, worker, &args, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // The worker is still held at its event, so the thread's handle cannot be signalled yet.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    // Threads and events can be mixed in one wait. The event is manual-reset, so it is still
    // signalled for this wait even after the worker has passed it.
    HANDLE both[2] = {t, args.go};
    SetEvent(args.go);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.value, 7);
    // A finished thread stays signalled; the wait above did not use it up.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    CloseHandle(t);
    CloseHandle(args.go);
}

struct waiting_args {
    HANDLE handles[2];
    DWORD count;
    BOOL all;
    // WAIT_OBJECT_0 is 0, so starting from WAIT_FAILED keeps a wait that never returned from
    // looking like a success.
    DWORD result = WAIT_FAILED;
};

DWORD wait_worker(LPVOID p) {
    auto* args = static_cast<waiting_args*>(p);
    args->result = WaitForMultipleObjects(args->count, args->handles, args->all, INFINITE);
    return 0;
}

TEST(Thread, EachSetOfAnAutoResetEventReleasesOneBlockedWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Each worker waits on one handle. The second slot of the array is null and is not looked at,
    // because the count is 1.
    waiting_args a{{event}, 1, TRUE}, b{{event}, 1, TRUE};
    HANDLE threads[2] = {CreateThread(nullptr, 0, wait_worker, &a, 0, nullptr),
                         CreateThread(nullptr, 0, wait_worker, &b, 0, nullptr)};
    // It does not matter whether a worker is blocked yet: the event stays signalled until one of
    // them takes it.
    SetEvent(event);
    const DWORD first = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
    // The result doubles as an index, since WAIT_OBJECT_0 is 0. It must be 0 or 1 before 1 - first
    // can pick the thread that is still waiting.
    ASSERT_LT(first, 2u);
    EXPECT_EQ(WaitForSingleObject(threads[1 - first], 20), WAIT_TIMEOUT);  // the set was consumed
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(a.result, WAIT_OBJECT_0);
    EXPECT_EQ(b.result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(event);
}

TEST(Thread, ABlockedWaitForAllTakesEveryObjectAtOnce) {
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    waiting_args args{{first, second}, 2, TRUE};
    HANDLE t = CreateThread(nullptr, 0, wait_worker, &args, 0, nullptr);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);  // one of two is not enough
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.result, WAIT_OBJECT_0);
    // Both were consumed by the one wait.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    CloseHandle(t);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Thread, ABlockedWaitForAnyReportsTheObjectThatWasSet) {
    // This one is never set, so the worker's result can only name index 1.
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    waiting_args args{{first, second}, 2, FALSE};
    HANDLE t = CreateThread(nullptr, 0, wait_worker, &args, 0, nullptr);
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    CloseHandle(t);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Thread, CriticalSectionsAreReentrant) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // Entered twice by the same thread without blocking; it takes two leaves to let another thread
    // in.
    EnterCriticalSection(&cs);
    std::atomic<bool> entered{false};
    // Signalled by the other thread just before its Enter, so the check below does not run before
    // that thread has started.
    HANDLE trying = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        SetEvent(trying);
        EnterCriticalSection(&cs);
        entered = true;
        LeaveCriticalSection(&cs);
    });
    LeaveCriticalSection(&cs);
    // The other thread is at its Enter (or in it) while this one holds the
    // section once more: it cannot be inside.
    EXPECT_EQ(WaitForSingleObject(trying, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(entered);  // still held once
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(entered);
    CloseHandle(trying);
    DeleteCriticalSection(&cs);
}

TEST(Thread, LocalBlocksAreFixedAndMayBeZeroed) {
    // LPTR asks for fixed, zeroed memory. With a fixed block the returned handle is the pointer
    // itself, so it can be used without locking.
    auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    // LocalFree reports success with null.
    EXPECT_EQ(LocalFree(p), nullptr);
    // A block of size zero still has an address of its own and still has to be freed.
    void* empty = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    LocalFree(empty);
}

TEST(Thread, TheProcessHeapGivesBlocksAndRefusesOtherHeaps) {
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(GetProcessHeap(), heap);
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 32));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, empty));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    // Its address stands for a heap that is not the process heap. Freeing null succeeded above, so
    // the refusal below is due to the heap alone.
    int other = 0;
    EXPECT_EQ(HeapAlloc(&other, 0, 8), nullptr);
    EXPECT_FALSE(HeapFree(&other, 0, nullptr));
}

}  // namespace
