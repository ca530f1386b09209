/*
 * Answers questions about a model setting file from its parsed JSON tree. The constructor looks up
 * the sections used most and keeps pointers to them in a list; the getters reach them by number
 * through GetFrequentNode and walk on by key and index. Those pointers lead into the tree held by
 * _json and are good only as long as it is. Optional keys that are missing are turned into
 * defaults such as empty text, 0, 1 or -1, and ids are fetched from the framework's registry,
 * which must therefore exist before an id is asked for.
 */
#include "morph2d/app/model_setting_json_ex.h"

#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_id.h"

#include <cstring>

namespace {

const char* const kEmpty = "";

}  // namespace

// When there is no parsed tree the list stays empty, and GetFrequentNode then answers with the
// null value instead of reading past the end.
ModelSettingJsonEx::ModelSettingJsonEx(const uint8_t* bytes, uint32_t size) : MorphJsonHolder(bytes, size) {
    if (!_json) return;
    Utils::Value& root = _json->GetRoot();
    Utils::Value& files = root["FileReferences"];
    _jsonFrequencyNodes.Clear();
    // The order is the numbering of FrequentNode: Groups is 0, Motions 2, HitAreas 9. An entry put
    // in the middle shifts all later ones, so the enum has to change with it.
    _jsonFrequencyNodes.Add(&root["Groups"]);
    _jsonFrequencyNodes.Add(&files["Mdl"]);
    _jsonFrequencyNodes.Add(&files["Motions"]);
    _jsonFrequencyNodes.Add(&files["DisplayInfo"]);
    _jsonFrequencyNodes.Add(&files["Expressions"]);
    _jsonFrequencyNodes.Add(&files["Textures"]);
    _jsonFrequencyNodes.Add(&files["Physics"]);
    _jsonFrequencyNodes.Add(&files["Pose"]);
    _jsonFrequencyNodes.Add(&files["Layout"]);
    _jsonFrequencyNodes.Add(&root["HitAreas"]);
}

ModelSettingJsonEx::~ModelSettingJsonEx() = default;

// Gives a reference even for a number out of range, so callers can go on without a pointer test.
// The null value is shared and must not be written to.
Utils::Value& ModelSettingJsonEx::GetFrequentNode(FrequentNode node) {
    if (node < 0 || node >= _jsonFrequencyNodes.GetSize()) return *Utils::Value::Null;
    return *_jsonFrequencyNodes[node];
}

// Missing text comes back as an empty string rather than null, so callers can measure or compare
// it directly.
const char* ModelSettingJsonEx::TextOrEmpty(Utils::Value& value) {
    return IsMissing(value) ? kEmpty : value.ToRawText();
}

const char* ModelSettingJsonEx::GetMdlFileName() { return TextOrEmpty(GetFrequentNode(FrequentNode_Mdl)); }

int32_t ModelSettingJsonEx::GetTextureCount() {
    Utils::Value& textures = GetFrequentNode(FrequentNode_Textures);
    return IsMissing(textures) ? 0 : textures.GetSize();
}

// Only the first texture's path is looked at, so the answer fits the others only if they share its
// folder. The text lives in a member, and the pointer is good until the next call rewrites it.
const char* ModelSettingJsonEx::GetTextureDirectory() {
    Utils::Value& textures = GetFrequentNode(FrequentNode_Textures);
    _textureDirectory = "";
    if (IsMissing(textures)) return _textureDirectory.GetText();
    // Every part closed by a "/" is kept; the name after the last one is not.
    const char* path = textures[0].ToRawText();
    const int32_t length = static_cast<int32_t>(std::strlen(path));
    int32_t lastSeparator = -1;
    for (int32_t i = 0; i < length; ++i) {
        if (path[i] == '/') lastSeparator = i;
    }
    // The separator itself is left out: "a/b/c.png" gives "a/b". A path with no "/", or with its
    // only one in front, gives an empty directory.
    if (lastSeparator > 0) _textureDirectory.Append(path, lastSeparator);
    return _textureDirectory.GetText();
}

// The index is not checked here; callers keep it below GetTextureCount.
const char* ModelSettingJsonEx::GetTextureFileName(int32_t index) {
    return GetFrequentNode(FrequentNode_Textures)[index].ToRawText();
}

int32_t ModelSettingJsonEx::GetHitAreasCount() {
    Utils::Value& areas = GetFrequentNode(FrequentNode_HitAreas);
    return IsMissing(areas) ? 0 : areas.GetSize();
}

Utils::Value& ModelSettingJsonEx::HitArea(int32_t index) { return GetFrequentNode(FrequentNode_HitAreas)[index]; }

// Returns the registry's id for the text in the file, which is what GetHitAreaRect hands to the
// model to find the drawable.
MorphId* ModelSettingJsonEx::GetHitAreaId(int32_t index) {
    return MorphFramework::GetIdRegistry()->GetId(HitArea(index)["Id"].ToRawText());
}

const char* ModelSettingJsonEx::GetHitAreaName(int32_t index) { return HitArea(index)["Name"].ToRawText(); }

const char* ModelSettingJsonEx::GetPhysicsFileName() { return TextOrEmpty(GetFrequentNode(FrequentNode_Physics)); }

const char* ModelSettingJsonEx::GetPoseFileName() { return TextOrEmpty(GetFrequentNode(FrequentNode_Pose)); }

const char* ModelSettingJsonEx::GetDisplayInfoFileName() {
    return TextOrEmpty(GetFrequentNode(FrequentNode_DisplayInfo));
}

int32_t ModelSettingJsonEx::GetExpressionCount() {
    Utils::Value& expressions = GetFrequentNode(FrequentNode_Expressions);
    return IsMissing(expressions) ? 0 : expressions.GetSize();
}

Utils::Value& ModelSettingJsonEx::Expression(int32_t index) {
    return GetFrequentNode(FrequentNode_Expressions)[index];
}

const char* ModelSettingJsonEx::GetExpressionName(int32_t index) { return Expression(index)["Name"].ToRawText(); }

const char* ModelSettingJsonEx::GetExpressionFileName(int32_t index) {
    return Expression(index)["File"].ToRawText();
}

// Motions is an object keyed by group name, not an array as Expressions is, so its keys are
// counted.
int32_t ModelSettingJsonEx::GetMotionGroupCount() {
    Utils::Value& motions = GetFrequentNode(FrequentNode_Motions);
    return IsMissing(motions) ? 0 : motions.GetKeys()->GetSize();
}

// The index is a position among the keys. Unlike the file name getters, this one answers null when
// there is no such group, so the caller has to test the result.
const char* ModelSettingJsonEx::GetMotionGroupName(int32_t index) {
    Utils::Value& motions = GetFrequentNode(FrequentNode_Motions);
    if (IsMissing(motions)) return nullptr;
    const mphVector<mphString>* keys = motions.GetKeys();
    if (index < 0 || index >= keys->GetSize()) return nullptr;
    return (*keys)[index].GetText();
}

int32_t ModelSettingJsonEx::GetMotionCount(const char* groupName) {
    Utils::Value& group = MotionGroup(groupName);
    return IsMissing(group) ? 0 : group.GetSize();
}

Utils::Value& ModelSettingJsonEx::MotionGroup(const char* groupName) {
    // A null name is looked up as the empty key, so the lookup is not handed a null pointer.
    return GetFrequentNode(FrequentNode_Motions)[groupName ? groupName : kEmpty];
}

// The group is not tested before it is indexed; the getters built on this test the value at the
// end of the chain instead.
Utils::Value& ModelSettingJsonEx::Motion(const char* groupName, int32_t index) {
    return MotionGroup(groupName)[index];
}

const char* ModelSettingJsonEx::GetMotionFileName(const char* groupName, int32_t index) {
    Utils::Value& group = MotionGroup(groupName);
    if (IsMissing(group)) return kEmpty;
    return group[index]["File"].ToRawText();
}

const char* ModelSettingJsonEx::GetMotionSoundFileName(const char* groupName, int32_t index) {
    return TextOrEmpty(Motion(groupName, index)["Sound"]);
}

// -1 says that the setting gives no time, which keeps it apart from a stated fade of 0. The
// fade-out getter uses the same mark.
float ModelSettingJsonEx::GetMotionFadeInTime(const char* groupName, int32_t index) {
    Utils::Value& value = Motion(groupName, index)["FadeInTime"];
    return IsMissing(value) ? -1.0f : value.ToFloat();
}

float ModelSettingJsonEx::GetMotionFadeOutTime(const char* groupName, int32_t index) {
    Utils::Value& value = Motion(groupName, index)["FadeOutTime"];
    return IsMissing(value) ? -1.0f : value.ToFloat();
}

// UserData is not among the kept nodes and is looked up from the root on each call, so the check
// for a missing tree has to be made here.
const char* ModelSettingJsonEx::GetUserDataFile() {
    if (!_json) return kEmpty;
    Utils::Value& value = _json->GetRoot()["FileReferences"]["UserData"];
    return value.IsNull() ? kEmpty : value.ToRawText();
}

// Entries are added to the caller's map or overwrite those of the same name; the map is not
// cleared first. On false it is left as it was.
bool ModelSettingJsonEx::GetLayoutMap(mphMap<mphString, float>& outLayoutMap) {
    Utils::Value& layout = GetFrequentNode(FrequentNode_Layout);
    if (IsMissing(layout)) return false;
    mphMap<mphString, Utils::Value*>* members = layout.GetMap();
    if (!members || members->GetSize() == 0) return false;
    for (int32_t i = 0; i < members->GetSize(); ++i) {
        const mphPair<mphString, Utils::Value*>& member = members->GetPair(i);
        // A member without a value is stored as 0 rather than skipped, so its key still appears in
        // the map.
        outLayoutMap[member.First] = member.Second ? member.Second->ToFloat() : 0.0f;
    }
    return true;
}

// Searches from the front, so the first of two groups with the same name is used. The name must
// not be null.
Utils::Value* ModelSettingJsonEx::FindGroup(const char* name) {
    Utils::Value& groups = GetFrequentNode(FrequentNode_Groups);
    if (IsMissing(groups)) return nullptr;
    mphVector<Utils::Value*>* elements = groups.GetArray();
    for (int32_t i = 0; i < elements->GetSize(); ++i) {
        Utils::Value* group = (*elements)[i];
        if (!group || IsMissing(*group)) continue;
        if (std::strcmp((*group)["Name"].ToRawText(), name) == 0) return group;
    }
    return nullptr;
}

bool ModelSettingJsonEx::HasGroup(const char* name) { return FindGroup(name) != nullptr; }

// A group that exists but has no "Ids" array counts 0, so HasGroup can be true while there is
// nothing to loop over.
int32_t ModelSettingJsonEx::GroupIdCount(const char* name) {
    Utils::Value* group = FindGroup(name);
    if (!group) return 0;
    Utils::Value& ids = (*group)["Ids"];
    return ids.IsArray() ? ids.GetSize() : 0;
}

// Null means only that the group is absent; the index is not checked and should stay below
// GroupIdCount.
MorphId* ModelSettingJsonEx::GroupId(const char* name, int32_t index) {
    Utils::Value* group = FindGroup(name);
    if (!group) return nullptr;
    return MorphFramework::GetIdRegistry()->GetId((*group)["Ids"][index].ToRawText());
}

bool ModelSettingJsonEx::HasEyeBlinkGroup() { return HasGroup("EyeBlink"); }
bool ModelSettingJsonEx::HasLipSyncGroup() { return HasGroup("LipSync"); }
int32_t ModelSettingJsonEx::GetEyeBlinkParameterCount() { return GroupIdCount("EyeBlink"); }
MorphId* ModelSettingJsonEx::GetEyeBlinkParameterId(int32_t index) { return GroupId("EyeBlink", index); }
int32_t ModelSettingJsonEx::GetLipSyncParameterCount() { return GroupIdCount("LipSync"); }
MorphId* ModelSettingJsonEx::GetLipSyncParameterId(int32_t index) { return GroupId("LipSync", index); }

// 0 is itself a valid motion index, so -1 has to mean that no jump was given.
int32_t ModelSettingJsonEx::GetMotionJumpIndex(const char* groupName, int32_t index) {
    Utils::Value& value = Motion(groupName, index)["JumpIndex"];
    return IsMissing(value) ? -1 : value.ToInt();
}

float ModelSettingJsonEx::GetMotionEndDelay(const char* groupName, int32_t index) {
    Utils::Value& value = Motion(groupName, index)["EndDelay"];
    return IsMissing(value) ? 0.0f : value.ToFloat();
}

// Clears the list first, so a motion without the key does not leave the ids of the previous one
// behind.
int32_t ModelSettingJsonEx::ReadIds(Utils::Value& list, mphVector<MorphId*>& ids) {
    ids.Clear();
    if (IsMissing(list)) return 0;
    mphVector<Utils::Value*>* elements = list.GetArray();
    for (int32_t i = 0; i < elements->GetSize(); ++i) {
        // An empty element still adds an entry, which keeps positions in step with the weights and
        // timers: in a list of three whose second is empty, the third id stays at index 2.
        Utils::Value& element = (*elements)[i] ? *(*elements)[i] : *Utils::Value::Null;
        ids.Add(MorphFramework::GetIdRegistry()->GetId(element.ToRawText()));
    }
    return ids.GetSize();
}

// The default fills in element by element: weights of 0.5 and an empty element give 0.5 and 1.0.
// The list is not padded to the number of ids, so the returned count is that of this list alone.
int32_t ModelSettingJsonEx::ReadFloats(Utils::Value& list, float defaultValue, mphVector<float>& values) {
    values.Clear();
    mphVector<Utils::Value*>* elements = list.GetArray();
    for (int32_t i = 0; i < elements->GetSize(); ++i) {
        Utils::Value* element = (*elements)[i];
        values.Add(element ? element->ToFloat(defaultValue) : defaultValue);
    }
    return values.GetSize();
}

// Ids, weights and timers are separate lists in the file, each read on its own and each replacing
// the caller's list.
int32_t ModelSettingJsonEx::GetMotionLipIds(const char* groupName, int32_t index, mphVector<MorphId*>& ids) {
    return ReadIds(Motion(groupName, index)["LipId"], ids);
}

int32_t ModelSettingJsonEx::GetMotionLipWeights(const char* groupName, int32_t index, mphVector<float>& weights) {
    return ReadFloats(Motion(groupName, index)["LipWeight"], 1.0f, weights);
}

// -1 marks a time that was not given, as 0 would be a real moment.
int32_t ModelSettingJsonEx::GetMotionLipTimers(const char* groupName, int32_t index, mphVector<float>& timers) {
    return ReadFloats(Motion(groupName, index)["LipTimer"], -1.0f, timers);
}

// The expression getters use the same readers and defaults as those for motions, but find their
// entry by index alone, without a group.
int32_t ModelSettingJsonEx::GetExpressionLipIds(int32_t index, mphVector<MorphId*>& ids) {
    return ReadIds(Expression(index)["LipId"], ids);
}

int32_t ModelSettingJsonEx::GetExpressionLipWeights(int32_t index, mphVector<float>& weights) {
    return ReadFloats(Expression(index)["LipWeight"], 1.0f, weights);
}

int32_t ModelSettingJsonEx::GetExpressionLipTimers(int32_t index, mphVector<float>& timers) {
    return ReadFloats(Expression(index)["LipTimer"], -1.0f, timers);
}

// The number is passed on as written, negative or too large values included; no range is applied
// here.
int32_t ModelSettingJsonEx::GetExpressionPartsNo(int32_t index) {
    Utils::Value& value = Expression(index)["PartsNo"];
    return IsMissing(value) ? 0 : value.ToInt();
}

// Without the key, breath keeps its full weight of 1.
float ModelSettingJsonEx::GetMotionBreathWeight(const char* groupName, int32_t index) {
    Utils::Value& value = Motion(groupName, index)["BreathWeight"];
    return IsMissing(value) ? 1.0f : value.ToFloat();
}

const char* ModelSettingJsonEx::GetMotionMemo(const char* groupName, int32_t index) {
    return TextOrEmpty(Motion(groupName, index)["Memo"]);
}

// Absent offsets become 0 and absent scales 1, which leaves the rectangle of GetHitAreaRect
// unchanged: edges 100 and 200 give centre 150 and half width 50, and so 100 and 200 again.
float ModelSettingJsonEx::HitAreaNumber(Utils::Value& value, float absent) {
    return value.IsNull() ? absent : value.ToFloat();
}

float ModelSettingJsonEx::GetHitAreaOffsetX(int32_t index) { return HitAreaNumber(HitArea(index)["OffsetX"], 0.0f); }
float ModelSettingJsonEx::GetHitAreaOffsetY(int32_t index) { return HitAreaNumber(HitArea(index)["OffsetY"], 0.0f); }
float ModelSettingJsonEx::GetHitAreaScaleX(int32_t index) { return HitAreaNumber(HitArea(index)["ScaleX"], 1.0f); }
float ModelSettingJsonEx::GetHitAreaScaleY(int32_t index) { return HitAreaNumber(HitArea(index)["ScaleY"], 1.0f); }
