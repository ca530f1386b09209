#include "device/skinning.h"

#include "engine/system_report.h"
#include "platform/scheduling.h"
#include "platform/win32.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

std::atomic<int32_t> ThreadedSkinningDepth{0};
std::atomic<bool> SkinningPending{false};

namespace {

CRITICAL_SECTION* new_section() {
    auto* s = new CRITICAL_SECTION;
    InitializeCriticalSection(s);
    return s;
}

CRITICAL_SECTION* SkinningLock() {
    static CRITICAL_SECTION* section = new_section();
    return section;
}

CRITICAL_SECTION* SkinUpdateLock() {
    static CRITICAL_SECTION* section = new_section();
    return section;
}

// Held by the thread that skins a batch, so one batch runs at a time; taken
// before SkinningLock.
CRITICAL_SECTION* BatchLock() {
    static CRITICAL_SECTION* section = new_section();
    return section;
}

class held {
public:
    explicit held(CRITICAL_SECTION* s) : s_(s) { EnterCriticalSection(s_); }
    ~held() { LeaveCriticalSection(s_); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;

private:
    CRITICAL_SECTION* s_;
};

struct skin_job {
    D3DMesh* container;
    D3DObject* object;  // the job's reference
};

// Guarded by SkinningLock.
std::map<D3DMesh*, D3DObject*> jobs;  // each holds one reference to its object
std::vector<HANDLE> threads;
std::vector<HANDLE> wake_events;  // auto-reset, one a worker
HANDLE finished_event = nullptr;  // auto-reset: a worker skinned a batch's last job
int runnable = 1;                 // processors the pool's threads can run on
std::atomic<bool> stop{false};
std::vector<D3DXMATRIX> shared_matrices;  // under SkinUpdateLock

// The batch being skinned. The thread that runs it fills `batch` under
// BatchLock and then publishes its size in `claim`; a thread skins a job
// only after it took the job's index from `claim`, so a worker that wakes
// late finds nothing to take and touches nothing.
std::vector<skin_job> batch;
std::vector<D3DXMATRIX> batch_matrices;  // the running thread's share, under BatchLock
std::atomic<uint64_t> claim{0};          // size << 32 | next index
std::atomic<uint32_t> finished{0};       // jobs of the batch skinned

// Skins jobs of the batch until none is left to take; true when this thread
// skinned its last one.
bool skin_share(std::vector<D3DXMATRIX>& matrices) {
    uint64_t word = claim.load(std::memory_order_acquire);
    bool last = false;
    for (;;) {
        const auto next = static_cast<uint32_t>(word);
        const auto size = static_cast<uint32_t>(word >> 32);
        if (next >= size) return last;
        if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            continue;
        }
        ComputeSkinnedVertices(batch[next].container, matrices);  // a failure is skinned again next frame
        last = finished.fetch_add(1, std::memory_order_acq_rel) + 1 == size;
        ++word;
    }
}

DWORD SkinningWorkerMain(LPVOID parameter) {
    const size_t i = reinterpret_cast<uintptr_t>(parameter);
    std::vector<D3DXMATRIX> matrices;
    // The handles stay open until every worker has ended.
    const HANDLE wake = wake_events[i];
    const HANDLE done = finished_event;
    for (;;) {
        WaitForSingleObject(wake, INFINITE);
        if (stop) return 0;
        if (skin_share(matrices)) SetEvent(done);
    }
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Skins every queued job: the workers are woken once each and the calling
// thread takes jobs beside them; then the jobs' references are dropped, in
// the batch's order, with no lock held.
void run_queued_jobs() {
    std::vector<D3DObject*> references;
    {
        held run(BatchLock());
        int workers = 0;
        {
            held lock(SkinningLock());
            batch.clear();
            for (const auto& [container, object] : jobs) batch.push_back({container, object});
            jobs.clear();
            workers = SkinningBatchWorkers(static_cast<int>(threads.size()), runnable, batch.size());
        }
        if (batch.empty()) return;
        const auto size = static_cast<uint32_t>(batch.size());
        finished.store(0, std::memory_order_relaxed);
        claim.store(uint64_t{size} << 32, std::memory_order_release);
        for (int w = 0; w < workers; ++w) SetEvent(wake_events[static_cast<size_t>(w)]);
        skin_share(batch_matrices);
        // The workers' last jobs are a few microseconds from done: wait for
        // them briefly before sleeping on the event.
        for (int spin = 0; spin < 2000 && finished.load(std::memory_order_acquire) < size; ++spin) spin_pause();
        while (finished.load(std::memory_order_acquire) < size) WaitForSingleObject(finished_event, INFINITE);
        references.reserve(batch.size());
        for (const skin_job& job : batch) references.push_back(job.object);
    }
    // A dying object may wait for skinning itself: nothing is held here.
    for (D3DObject* object : references) object->Release();
}

}  // namespace

int SkinningPoolSize(uint32_t processors) {
    const int n = static_cast<int>(std::max<uint32_t>(processors, 1)) - 1;
    return std::clamp(n, 2, 8);
}

int SkinningBatchWorkers(int pool, int processors, size_t jobs) {
    if (jobs < 2) return 0;
    const int beside_caller = std::max(processors, 1) - 1;
    const size_t others = jobs - 1;
    return static_cast<int>(std::min<size_t>({static_cast<size_t>(std::max(pool, 0)),
                                               static_cast<size_t>(beside_caller), others}));
}

int SkinningWorkerCount() {
    held lock(SkinningLock());
    return static_cast<int>(threads.size());
}

HRESULT ComputeSkinnedVertices(D3DMesh* container, std::vector<D3DXMATRIX>& matrices) {
    ID3DXSkinInfo* skin = container->pSkinInfo;
    const DWORD bones = skin->GetNumBones();
    if (matrices.size() < bones) matrices.resize(size_t{bones} + 64);
    for (DWORD b = 0; b < bones; ++b) {
        const D3DXMATRIX* combined = b < container->bone_matrices.size() ? container->bone_matrices[b] : nullptr;
        if (!combined) return E_FAIL;
        D3DXMatrixMultiply(&matrices[b], skin->GetBoneOffsetMatrix(b), combined);
    }
    void* source = nullptr;
    void* dest = nullptr;
    HRESULT hr = container->unskinned_mesh->LockVertexBuffer(D3DLOCK_READONLY, &source);
    if (FAILED(hr)) return hr;
    ID3DXMesh* drawn = container->MeshData.pMesh;
    hr = drawn->LockVertexBuffer((drawn->GetOptions() & D3DXMESH_VB_DYNAMIC) ? D3DLOCK_DISCARD : 0, &dest);
    if (FAILED(hr)) {
        container->unskinned_mesh->UnlockVertexBuffer();
        return hr;
    }
    hr = skin->UpdateSkinnedMesh(matrices.data(), nullptr, source, dest);
    drawn->UnlockVertexBuffer();
    container->unskinned_mesh->UnlockVertexBuffer();
    return hr;
}

HRESULT SkinMeshContainer(D3DMesh* container) {
    if (SkinningPending) WaitForSkinningWorkers();
    if (!container || !container->pSkinInfo || !container->unskinned_mesh) return S_OK;
    held lock(SkinUpdateLock());
    return ComputeSkinnedVertices(container, shared_matrices);
}

HRESULT QueueSkinning(D3DObject* object, D3DMesh* container) {
    if (ThreadedSkinningDepth < 1) return SkinMeshContainer(container);
    if (!container || !container->pSkinInfo || !container->unskinned_mesh) return S_OK;
    held lock(SkinningLock());
    object->AddRef();
    auto [it, inserted] = jobs.emplace(container, object);
    if (!inserted) {
        it->second->Release();
        it->second = object;
    }
    SkinningPending = true;
    if (threads.empty()) {
        stop = false;
        const int n = SkinningPoolSize(GetSystemReport().affinity_processors);
        runnable = static_cast<int>(platform::runnable_processors());
        finished_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        for (int i = 0; i < n; ++i) wake_events.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        for (int i = 0; i < n; ++i) {
            HANDLE thread = CreateThread(nullptr, 0, SkinningWorkerMain,
                                         reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)), 0, nullptr);
            if (!thread) break;  // the batch runs on the threads there are, the caller's at least
            threads.push_back(thread);
        }
    }
    return S_OK;
}

void WaitForSkinningWorkers() {
    run_queued_jobs();
    held lock(SkinningLock());
    if (jobs.empty()) SkinningPending = false;
}

void PassSkinningLock() {
    held run(BatchLock());
    held lock(SkinningLock());
}

void ReleaseAllMeshes() {
    run_queued_jobs();
    std::vector<HANDLE> ended;
    {
        held lock(SkinningLock());
        stop = true;
        for (HANDLE wake : wake_events) SetEvent(wake);
        ended = threads;
    }
    if (!ended.empty()) WaitForMultipleObjects(static_cast<DWORD>(ended.size()), ended.data(), TRUE, INFINITE);
    {
        held lock(SkinningLock());
        for (HANDLE h : threads) CloseHandle(h);
        for (HANDLE h : wake_events) CloseHandle(h);
        if (finished_event) CloseHandle(finished_event);
        threads.clear();
        wake_events.clear();
        finished_event = nullptr;
        stop = false;
    }
    SkinningPending = false;
    EnterCriticalSection(MeshLock());
    while (!D3DObject::List().empty()) D3DObject::List().front()->Release();
    while (!D3DMesh::List().empty()) D3DMesh::List().front()->Release();
    LeaveCriticalSection(MeshLock());
}
