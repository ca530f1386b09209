// The base of the readers of the Morph2D files: it owns the parsed document
// of one file, or none when the bytes did not parse (which it logs once).
#pragma once

#include "morph2d/framework/morph_json.h"

#include <cstdint>

class MorphJsonHolder {
public:
    MorphJsonHolder(const uint8_t* bytes, uint32_t size);
    virtual ~MorphJsonHolder();
    MorphJsonHolder(const MorphJsonHolder&) = delete;
    MorphJsonHolder& operator=(const MorphJsonHolder&) = delete;

    bool IsValid() const { return _json != nullptr; }
    MorphJson* GetJson() const { return _json; }

protected:
    // Only for a valid holder.
    Utils::Value& Root() const { return _json->GetRoot(); }
    // Absent keys and lookups through a value of the wrong kind both count
    // as missing.
    static bool IsMissing(Utils::Value& value) { return value.IsNull() || value.IsError(); }

    MorphJson* _json;
};
