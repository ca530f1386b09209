// CPU skinning of D3DMesh containers, at once or by a pool of 2 to 8 worker
// threads while a scene advances its models in one pass.
//
// Promises:
//   - With ThreadedSkinningDepth at 0, QueueSkinning skins at once on the
//     calling thread and starts no thread.
//   - A container queued again before a worker takes it is skinned once; a
//     queued job holds a reference to its object, so an object released by
//     its owner meanwhile dies only after its job.
//   - WaitForSkinningWorkers returns when every job queued before it is
//     done (at once when no pool exists).
//   - Lock order: SkinningLock before MeshLock; SkinUpdateLock is never held
//     together with SkinningLock; no lock is held while a worker skins.
#pragma once

#include "device/d3d_object.h"

#include <atomic>
#include <vector>

extern std::atomic<int32_t> ThreadedSkinningDepth;
extern std::atomic<bool> SkinningPending;

// The pool size for `processors` in the affinity mask: n - 1, within 2..8.
int SkinningPoolSize(uint32_t processors);
// The workers running now (0 before the first queued job).
int SkinningWorkerCount();

HRESULT QueueSkinning(D3DObject* object, D3DMesh* container);
HRESULT SkinMeshContainer(D3DMesh* container);
HRESULT ComputeSkinnedVertices(D3DMesh* container, std::vector<D3DXMATRIX>& matrices);
void WaitForSkinningWorkers();
// Takes and releases SkinningLock: a worker finishing a job is past its
// last touch of the container afterwards.
void PassSkinningLock();
// Stops the workers, then drops one reference from every listed object and
// container until both lists are empty.
void ReleaseAllMeshes();
