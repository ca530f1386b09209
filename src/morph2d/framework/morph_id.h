// Interned names of parameters, parts and drawables: one MorphId per distinct
// text, so ids compare by pointer. The registry lives from Initialize to
// Dispose and is never pruned.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

class MorphId {
public:
    explicit MorphId(const char* text) : _id(text) {}
    virtual ~MorphId() = default;
    MorphId(const MorphId&) = delete;
    MorphId& operator=(const MorphId&) = delete;

    const mphString& GetString() const { return _id; }

private:
    mphString _id;
};

class MorphIdRegistry {
public:
    MorphIdRegistry() = default;
    virtual ~MorphIdRegistry();
    MorphIdRegistry(const MorphIdRegistry&) = delete;
    MorphIdRegistry& operator=(const MorphIdRegistry&) = delete;

    MorphId* GetId(const char* text);
    MorphId* GetId(const mphString& text);
    MorphId* FindId(const char* text) const;
    int32_t GetCount() const { return _ids.GetSize(); }

private:
    mphVector<MorphId*> _ids;
};
