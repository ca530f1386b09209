/*
 * Creates an id the first time a text is asked for, returns that same object afterwards, and owns
 * them all until the registry is destroyed.
 */
#include "morph2d/framework/morph_id.h"

MorphIdRegistry::~MorphIdRegistry() {
    for (int32_t i = 0; i < _ids.GetSize(); ++i) MorphDelete(_ids[i]);
}

MorphId* MorphIdRegistry::GetId(const char* text) {
    if (MorphId* found = FindId(text)) return found;
    MorphId* id = MorphNew<MorphId>(text);
    _ids.Add(id);
    return id;
}

MorphId* MorphIdRegistry::GetId(const mphString& text) { return GetId(text.GetText()); }

// Searches linearly and, unlike GetId, adds nothing.
MorphId* MorphIdRegistry::FindId(const char* text) const {
    for (int32_t i = 0; i < _ids.GetSize(); ++i) {
        if (_ids[i]->GetString() == text) return _ids[i];
    }
    return nullptr;
}
