// The scene bindings: the story's ambient particle scene (started, switched,
// configured and released) and its camera; and the field test scene's
// bindings, which create the "EffTest" process, place objects in it, bring it
// to the top, switch it and capture it into a picture layer.
#include "script/bindings/script_api.h"

#include "effect/scene_particles.h"
#include "field/field_settings.h"
#include "script/bindings/binding.h"
#include "script/debug/eff_test.h"

namespace scene_bindings {

namespace field = dunvel::field;

bool scene_is_active() {
    const CSceneMgr* scene = GetSceneMgr();
    return scene && scene->active != 0;
}
bool scene_is_visible() {
    const CSceneMgr* scene = GetSceneMgr();
    return scene && scene->visible != 0;
}
void scene_set_active(bool on) {
    if (CSceneMgr* scene = GetSceneMgr()) scene->active = on ? 1 : 0;
}
void scene_set_visible(bool on) {
    if (CSceneMgr* scene = GetSceneMgr()) scene->visible = on ? 1 : 0;
}
// The manager leaves the effect table and forgets itself as it goes.
void scene_release() { delete GetSceneMgr(); }
void scene_exec(bool prewarm) { (void)ExecScene(prewarm); }

// Any texture that begins with "*" asks for the type's own.
void scene_set_info(int32_t type, float a, float b, double rate, const char* texture) {
    const bool own = !texture || texture[0] == '\0' || texture[0] == '*';
    SetSceneInfo(type, a, b, rate, own ? "" : texture);
}
void scene_set_area(float w, float top, float bottom) {
    SceneInfo& info = GetSceneInfo();
    info.box = D3DXVECTOR3(w, top, w);
    info.floor = bottom;
}
void scene_set_camera(double time, float angle1, float angle2, float angle3) {
    SetSceneCamera(angle1, angle2, angle3, time);
}
void scene_set_fov(float degrees) { SceneFieldOfView() = degrees * field::kDegree; }

void eff_test_set_enable(bool on) { field::EffTestSetEnable(on); }
void eff_test_release() { field::EffTestRelease(); }
bool eff_test_create(const char* folder, const char* name) {
    return field::EffTestCreate(folder ? folder : "", name ? name : "");
}
bool eff_test_add_object(const char* mesh, float x, float y, float z, float sx, float sy, float sz, float pitch,
                         float yaw, float roll) {
    return field::EffTestAddObject(mesh ? mesh : "", x, y, z, sx, sy, sz, pitch, yaw, roll);
}
void eff_test_capture() { (void)field::EffTestCapture(); }
bool eff_test_begin() { return field::EffTestBegin(); }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_SceneIsActive", &scene_is_active),
    DV_BINDING("_SceneIsVisible", &scene_is_visible),
    DV_BINDING("_SceneSetActive", &scene_set_active),
    DV_BINDING("_SceneSetVisible", &scene_set_visible),
    DV_BINDING("_SceneRelease", &scene_release),
    DV_BINDING("_SceneExec", &scene_exec),
    DV_BINDING("_SceneSetInfo", &scene_set_info),
    DV_BINDING("_SceneSetArea", &scene_set_area),
    DV_BINDING("_SceneSetCamera", &scene_set_camera),
    DV_BINDING("_SceneSetFov", &scene_set_fov),
    DV_BINDING("EFFTEST_SetEnable", &eff_test_set_enable),
    DV_BINDING("EFFTEST_Release", &eff_test_release),
    DV_BINDING("EFFTEST_Create", &eff_test_create),
    DV_BINDING("_EFFTEST_AddObject", &eff_test_add_object),
    DV_BINDING("EFFTEST_Capture", &eff_test_capture),
    DV_BINDING("EFFTEST_Begin", &eff_test_begin),
};

}  // namespace scene_bindings

std::span<const script_api::row_t> SceneBindings() { return scene_bindings::kRows; }
