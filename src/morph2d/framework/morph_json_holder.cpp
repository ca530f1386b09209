/*
 * Parses in the constructor and keeps the document until destruction; check IsValid before using
 * Root.
 */
#include "morph2d/framework/morph_json_holder.h"

#include "morph2d/framework/morph_framework.h"

MorphJsonHolder::MorphJsonHolder(const uint8_t* bytes, uint32_t size) : _json(MorphJson::Create(bytes, size)) {
    if (!_json) MORPH_LOG_ERROR("[MorphJsonHolder] Invalid Json document.\n");
}

MorphJsonHolder::~MorphJsonHolder() { MorphJson::Delete(_json); }
