// The wind, fire and ice numbers of the catalogue through the program's own
// creators: each ends in time at 60 and at 15 fps, plays the same sounds in
// the same order at both, and leaves no texture or mesh held after
// ReleaseAllEffects. An effect handed back unregistered is driven the way
// the figures drive it: registered and kept.
#include "element_harness.h"

#include "effect/catalogue/effect_catalogue.h"

#include <algorithm>

namespace element_catalogue_test {

using namespace effecttest;
using namespace efEffect;

using ElementCatalogue = element_harness;

struct Case {
    int number;
    double seconds;  // it ends within this
};

const Case kCases[] = {
    {57, 1.4},  {58, 1.4},  {59, 1.0},  {341, 3.5}, {97, 1.2},  {126, 1.2}, {143, 1.2}, {96, 1.5},  {114, 1.5},
    {115, 1.5}, {116, 2.5}, {117, 1.5}, {158, 1.5}, {110, 1.5}, {118, 3.2}, {119, 1.5}, {121, 2.5}, {462, 1.0},
    {99, 1.5},  {149, 1.5}, {49, 2.6},  {101, 3.3}, {146, 3.3}, {338, 3.3}, {564, 2.6}, {665, 4.4}, {535, 1.0},
    {536, 1.0}, {537, 1.0}, {336, 1.0}, {337, 1.0}, {663, 1.6}, {664, 1.6}, {682, 1.2}, {488, 1.0}};

EffectParam Record(int number) {
    EffectParam record;
    record.number = number;
    record.position = D3DXVECTOR3(0.0f, 3.0f, 0.0f);
    record.target = D3DXVECTOR3(0.0f, 3.0f, 30.0f);
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    record.rotation.x = 1.0f;
    record.value = EffectValue::FromFloat(number == 462 ? 0.3f : 2.0f);
    record.value2 = EffectValue::FromFloat(number >= 114 && number <= 117 ? 8.0f : 1.0f);
    return record;
}

// Sounds in the order first played, each once.
std::vector<std::string> order(const std::vector<std::string>& played) {
    std::vector<std::string> out;
    for (const auto& s : played)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

TEST_F(ElementCatalogue, EveryNumberEndsInTimeWithItsSoundsInOrderAndLetsGoOfEverything) {
    for (const Case& c : kCases) {
        std::vector<std::string> heard[2];
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(testing::Message() << c.number << " at " << fps << " fps");
            seed(7);
            sounds().clear();
            if (CEffect* kept = play_effect_by_number(Record(c.number)); kept && !(kept->flags & CEffect::flag_registered))
                kept->Register(1);
            EXPECT_GT(effect_count(), 0);
            int frames = 0;
            while (effect_count() > 0 && frames <= static_cast<int>(c.seconds * fps) + 1) {
                step(1.0 / fps);
                ++frames;
            }
            EXPECT_EQ(effect_count(), 0);
            ReleaseAllEffects();
            EXPECT_EQ(texture_refs(), 0);
            EXPECT_EQ(mesh_count(), 0u);
            heard[fps == 60.0 ? 0 : 1] = order(sounds());
        }
        EXPECT_EQ(heard[0], heard[1]) << c.number;
        EXPECT_FALSE(heard[0].empty()) << c.number;
    }
}

}  // namespace element_catalogue_test
