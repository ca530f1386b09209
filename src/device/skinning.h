// CPU skinning of D3DMesh containers, at once or by a pool of 2 to 8 worker
// threads while a scene advances its models in one pass.
//
// Promises:
//   - With ThreadedSkinningDepth at 0, QueueSkinning skins at once on the
//     calling thread and starts no thread.
//   - Above 0, QueueSkinning only records the container: the pass's queued
//     containers are one batch, skinned when WaitForSkinningWorkers runs it.
//     Each worker is woken once a batch and takes jobs by index, as does the
//     waiting thread; at most as many threads skin at once as the processors
//     the calling thread may run on (see SkinningBatchWorkers).
//   - A container queued again before its batch runs is skinned once; a
//     queued job holds a reference to its object, so an object released by
//     its owner meanwhile dies only after its job. The references are dropped
//     in the batch's order (container order) on the waiting thread.
//   - WaitForSkinningWorkers returns when every job queued before it is
//     done (at once when nothing is queued).
//   - Lock order: BatchLock before SkinningLock before MeshLock;
//     SkinUpdateLock is never held together with SkinningLock; no lock is
//     held while a worker skins, and none while the jobs' references drop.
#pragma once

#include "device/d3d_object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

extern std::atomic<int32_t> ThreadedSkinningDepth;
extern std::atomic<bool> SkinningPending;

// The pool size for `processors` in the affinity mask: n - 1, within 2..8.
int SkinningPoolSize(uint32_t processors);
// The workers running now (0 before the first queued job).
int SkinningWorkerCount();
// The workers woken for a batch of `jobs` containers: the waiting thread
// skins too, so no more than processors - 1 of the pool's, and none that
// would find nothing to take (at most jobs - 1).
int SkinningBatchWorkers(int pool, int processors, size_t jobs);

HRESULT QueueSkinning(D3DObject* object, D3DMesh* container);
HRESULT SkinMeshContainer(D3DMesh* container);
HRESULT ComputeSkinnedVertices(D3DMesh* container, std::vector<D3DXMATRIX>& matrices);
void WaitForSkinningWorkers();
// Takes and releases the batch lock and SkinningLock: a batch being skinned
// is done with its containers afterwards.
void PassSkinningLock();
// Stops the workers, then drops one reference from every listed object and
// container until both lists are empty.
void ReleaseAllMeshes();
