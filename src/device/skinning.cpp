#include "device/skinning.h"

#include "engine/system_report.h"
#include "platform/win32.h"

#include <algorithm>
#include <map>
#include <set>

std::atomic<int32_t> ThreadedSkinningDepth{0};
std::atomic<bool> SkinningPending{false};

namespace {


CRITICAL_SECTION* SkinningLock() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
    return section;
}

CRITICAL_SECTION* SkinUpdateLock() {
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        InitializeCriticalSection(s);
        return s;
    }();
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

// Guarded by SkinningLock.
std::map<D3DMesh*, D3DObject*> jobs;  // each holds one reference to its object
std::set<D3DMesh*> in_progress;
std::vector<HANDLE> threads;
std::vector<HANDLE> idle_events;
std::vector<HANDLE> wake_events;
int32_t last_woken = -1;
std::atomic<bool> stop{false};
std::vector<D3DXMATRIX> shared_matrices;  // under SkinUpdateLock

void wait_all_idle() {
    if (!idle_events.empty()) {
        WaitForMultipleObjects(static_cast<DWORD>(idle_events.size()), idle_events.data(), TRUE, INFINITE);
    }
}

DWORD SkinningWorkerMain(LPVOID parameter) {
    const size_t i = reinterpret_cast<uintptr_t>(parameter);
    std::vector<D3DXMATRIX> matrices;
    for (;;) {
        {
            held lock(SkinningLock());
            ResetEvent(idle_events[i]);
        }
        // A finished job is handed back and the next one taken under one
        // hold of the lock, so a busy worker goes through it once a mesh.
        D3DMesh* container = nullptr;
        D3DObject* object = nullptr;
        for (;;) {
            bool empty;
            {
                held lock(SkinningLock());
                if (container) {
                    in_progress.erase(container);
                    object->Release();
                    container = nullptr;
                    object = nullptr;
                }
                empty = jobs.empty();
                for (auto it = jobs.begin(); it != jobs.end(); ++it) {
                    if (in_progress.insert(it->first).second) {
                        container = it->first;
                        object = it->second;
                        jobs.erase(it);
                        break;
                    }
                }
            }
            if (empty) break;
            if (!container) {
                Sleep(16);
                continue;
            }
            ComputeSkinnedVertices(container, matrices);  // a failure is skinned again next frame
        }
        if (stop) {
            held lock(SkinningLock());
            SetEvent(idle_events[i]);
            return 0;
        }
        Sleep(0);
        EnterCriticalSection(SkinningLock());
        if (WaitForSingleObject(wake_events[i], 0) != WAIT_OBJECT_0) {
            SetEvent(idle_events[i]);
            LeaveCriticalSection(SkinningLock());
            WaitForSingleObject(wake_events[i], INFINITE);
        } else {
            ResetEvent(wake_events[i]);
            LeaveCriticalSection(SkinningLock());
        }
    }
}

}  // namespace

int SkinningPoolSize(uint32_t processors) {
    const int n = static_cast<int>(std::max<uint32_t>(processors, 1)) - 1;
    return std::clamp(n, 2, 8);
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
    stop = false;
    SkinningPending = true;
    if (threads.empty()) {
        const int n = SkinningPoolSize(GetSystemReport().affinity_processors);
        for (int i = 0; i < n; ++i) {
            idle_events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            wake_events.push_back(CreateEventW(nullptr, FALSE, TRUE, nullptr));
        }
        for (int i = 0; i < n; ++i) {
            threads.push_back(CreateThread(nullptr, 0, SkinningWorkerMain,
                                           reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)), 0, nullptr));
        }
    }
    const int n = static_cast<int>(threads.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (last_woken + k) % n;
        if (WaitForSingleObject(idle_events[static_cast<size_t>(i)], 0) == WAIT_OBJECT_0) {
            ResetEvent(idle_events[static_cast<size_t>(i)]);
            SetEvent(wake_events[static_cast<size_t>(i)]);
            last_woken = i;
            break;
        }
    }
    return S_OK;
}

void WaitForSkinningWorkers() {
    {
        held lock(SkinningLock());
        for (size_t i = 0; i < threads.size(); ++i) {
            ResetEvent(idle_events[i]);
            SetEvent(wake_events[i]);
        }
    }
    wait_all_idle();
    SkinningPending = false;
}

void PassSkinningLock() { held lock(SkinningLock()); }

void ReleaseAllMeshes() {
    {
        held lock(SkinningLock());
        stop = true;
        for (size_t i = 0; i < threads.size(); ++i) {
            ResetEvent(idle_events[i]);
            SetEvent(wake_events[i]);
        }
    }
    wait_all_idle();
    if (!threads.empty()) {
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    }
    {
        held lock(SkinningLock());
        for (HANDLE h : threads) CloseHandle(h);
        for (HANDLE h : wake_events) CloseHandle(h);
        for (HANDLE h : idle_events) CloseHandle(h);
        threads.clear();
        wake_events.clear();
        idle_events.clear();
        last_woken = -1;
    }
    SkinningPending = false;
    EnterCriticalSection(MeshLock());
    while (!D3DObject::List().empty()) D3DObject::List().front()->Release();
    while (!D3DMesh::List().empty()) D3DMesh::List().front()->Release();
    LeaveCriticalSection(MeshLock());
}
