// Drawing the field models pass by pass. Every material record of every
// model belongs to one of 32 draw passes and has an order within it; a pass
// is drawn either model by model and order by order, or, for blended passes,
// as one list of records of all models sorted far to near per order.
//
// A record takes part when its flags share a bit with the draw mask. It is
// drawn by its draw callback, or, when it has none or the callback answers 0,
// the plain way: its material and texture on stage 0 and its subset drawn.
//
// A model's draw hook (the `part_callback` of its base, called with the
// phase flag, the pass and `part_user`) runs before (phase 1) and after
// (phase 0) the model's records; a nonzero answer before skips the model.
//
// Before any drawing the skinning workers are waited for, so that no worker
// writes a vertex buffer being drawn. Main thread only.
#pragma once

#include "field/model.h"

#include <cstdint>

namespace dunvel::field {

// Draws `pass` of every drawable model in list order: for kAllOrders, order
// 0 of every model, then order 1, up to the pass table's entry. Returns 0.
int DrawModelsPass(int pass, int32_t order, uint32_t mask, void* context);
// Draws `pass` as a list sorted by view depth, far first, per order; equal
// depths keep model-list order. `listOrder` false draws the list reversed.
// Returns 0.
int DrawModelsSorted(bool listOrder, int pass, int32_t order, uint32_t mask, void* context);

// Swaps clockwise and counter-clockwise culling for a mirrored model while it
// lives; other cull modes stay and nothing is restored for them.
class CullFlipGuard {
public:
    explicit CullFlipGuard(bool mirrored);
    ~CullFlipGuard();
    CullFlipGuard(const CullFlipGuard&) = delete;
    CullFlipGuard& operator=(const CullFlipGuard&) = delete;

private:
    bool restore_ = false;
    DWORD mode_ = 0;
};

// Waits for the skinning workers, or passes their lock once when none is due.
void WaitForMeshWork();

}  // namespace dunvel::field
