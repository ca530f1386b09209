#include "device/d3d_object.h"

#include "platform/xfile_fixture.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using soundtest::constant16;
using soundtest::wave;

class D3DObjectSound : public soundtest::sound_device_test {};

TEST_F(D3DObjectSound, AKindZeroKeyPlaysItsNumberedSoundEffect) {
    write("sound/se007.wav", wave(1, 44100, 16, constant16(4000, 9)));
    write("model.x", std::vector<uint8_t>(kTwoBoneModel, kTwoBoneModel + sizeof kTwoBoneModel - 1));
    D3DObject* object = nullptr;
    ASSERT_EQ(D3DObject::Create(&object, path("model.x").c_str(), D3DXMESH_SYSTEMMEM), S_OK);
    const D3DAnimationKeyBlock& walk = object->key_lists->at("Walk");
    ASSERT_NE(walk.sounds[0], nullptr);  // beside the key of value 7
    EXPECT_EQ(walk.keys[0].value, 7u);
    EXPECT_EQ(walk.sounds[1], nullptr);  // kind 3: no sound
    std::vector<uint32_t> told;
    object->callback = [](D3DObject*, const char*, const D3DAnimationKey* key, void* user) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(key ? key->value : 0xFFFFFFFF);
    };
    object->user_data = &told;
    ASSERT_EQ(object->SetAnimation(0, 0), S_OK);
    object->UpdateTransform(1.0 / 30);
    // Both keys lie in the first step: the sound plays, the other key (and
    // only it) reaches the owner.
    EXPECT_EQ(told, std::vector<uint32_t>{42});
    const std::vector<int16_t> out = mix(8);
    EXPECT_EQ(out[0], 9);
    object->Release();
}

}  // namespace
