// Built only by the layering test: the engine's own headers resolve for a
// target that links dv_engine, a header of the data module above must not.
#include "engine/log.h"
#include "data/item.h"
