// The texts a model's user data file attaches to targets of the model, each
// addressed by a target kind and an id. Entries aimed at art meshes are also
// listed apart for quick access.
//
// Promises: a file that does not parse gives no user data; a count beyond
// the entries the file holds reads only the entries present. Main thread
// only.
#pragma once

#include "morph2d/framework/morph_json_holder.h"
#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

class MorphId;

struct MorphModelUserDataNode {
    MorphId* TargetType = nullptr;
    MorphId* TargetId = nullptr;
    mphString Value;
};

// The reader of a user data file.
class MorphModelUserDataJson : public MorphJsonHolder {
public:
    MorphModelUserDataJson(const uint8_t* bytes, uint32_t size) : MorphJsonHolder(bytes, size) {}

    // The count the file states, bounded by the entries it holds.
    int32_t GetUserDataCount() const;
    MorphId* GetUserDataTargetType(int32_t i) const;
    MorphId* GetUserDataId(int32_t i) const;
    const char* GetUserDataValue(int32_t i) const;
};

class MorphModelUserData {
public:
    // Null when the bytes do not parse.
    static MorphModelUserData* Create(const uint8_t* bytes, uint32_t size);
    static void Delete(MorphModelUserData* userData);

    MorphModelUserData() = default;
    virtual ~MorphModelUserData();
    MorphModelUserData(const MorphModelUserData&) = delete;
    MorphModelUserData& operator=(const MorphModelUserData&) = delete;

    const mphVector<const MorphModelUserDataNode*>& GetArtMeshUserDatas() const { return _artMeshUserDataNodes; }
    const mphVector<MorphModelUserDataNode*>& GetUserDatas() const { return _userDataNodes; }

private:
    bool ParseUserData(const uint8_t* bytes, uint32_t size);

    mphVector<MorphModelUserDataNode*> _userDataNodes;
    mphVector<const MorphModelUserDataNode*> _artMeshUserDataNodes;
};
