/*
 * Reads a user data file into nodes that each hold a target type, a target id and a text. Create
 * builds the object and lets ParseUserData fill it through a temporary json reader, so a failed
 * parse leaves nothing behind. The full node list owns the nodes, while the art mesh list only
 * points at some of them.
 */
#include "morph2d/framework/morph_model_user_data.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_json.h"

namespace {

// Does no range check of its own, so the index must be below GetUserDataCount.
Utils::Value& Entry(Utils::Value& root, int32_t i) { return root["UserData"][i]; }

}  // namespace

int32_t MorphModelUserDataJson::GetUserDataCount() const {
    if (!IsValid()) return 0;
    const int32_t stated = Root()["Meta"]["UserDataCount"].ToInt(0);
    // The entries are read by index: a count beyond the array would read
    // past it.
    const int32_t present = Root()["UserData"].GetSize();
    // A file that states 5 entries but holds 3 gives 3, and one that states 2 but holds 3 gives 2.
    return stated < present ? stated : present;
}

MorphId* MorphModelUserDataJson::GetUserDataTargetType(int32_t i) const {
    return MorphFramework::GetIdRegistry()->GetId(Entry(Root(), i)["Target"].ToRawText());
}

MorphId* MorphModelUserDataJson::GetUserDataId(int32_t i) const {
    return MorphFramework::GetIdRegistry()->GetId(Entry(Root(), i)["Id"].ToRawText());
}

const char* MorphModelUserDataJson::GetUserDataValue(int32_t i) const {
    return Entry(Root(), i)["Value"].ToRawText();
}

MorphModelUserData* MorphModelUserData::Create(const uint8_t* bytes, uint32_t size) {
    MorphModelUserData* userData = MorphNew<MorphModelUserData>();
    if (!userData->ParseUserData(bytes, size)) {
        MorphDelete(userData);
        return nullptr;
    }
    return userData;
}

void MorphModelUserData::Delete(MorphModelUserData* userData) { MorphDelete(userData); }

MorphModelUserData::~MorphModelUserData() {
    // Only this list is walked: the art mesh list shares its nodes, and deleting through both
    // would free them twice.
    for (int32_t i = 0; i < _userDataNodes.GetSize(); ++i) MorphDelete(_userDataNodes[i]);
}

bool MorphModelUserData::ParseUserData(const uint8_t* bytes, uint32_t size) {
    auto* json = MorphNew<MorphModelUserDataJson>(bytes, size);
    if (!json->IsValid()) {
        MorphDelete(json);
        return false;
    }
    // Interned once before the loop, so each entry's type is tested with a pointer comparison.
    MorphId* artMesh = MorphFramework::GetIdRegistry()->GetId("ArtMesh");
    const int32_t count = json->GetUserDataCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* node = MorphNew<MorphModelUserDataNode>();
        node->TargetId = json->GetUserDataId(i);
        node->TargetType = json->GetUserDataTargetType(i);
        node->Value = json->GetUserDataValue(i);
        _userDataNodes.Add(node);
        if (node->TargetType == artMesh) _artMeshUserDataNodes.Add(node);
    }
    // The raw texts come from the reader, so it is released only after the last entry has been
    // read.
    MorphDelete(json);
    return true;
}
