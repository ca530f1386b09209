// One model frame of the Framework on a synthetic model (40 art meshes of 60
// vertices under four 4 x 4 warps, 24 parameters): two looping motions on
// their managers, an expression, physics with two strands and a pose of two
// parts, then the Core update; against the Core update alone (after the same
// one-parameter change) in the same run, so the figure is the share the
// Framework adds to a frame.
#include "mdl3write/mdl3_writer.h"
#include "mdl3write/morph_files.h"
#include "morph2d/framework/morph_expression_motion.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_model.h"
#include "morph2d/framework/morph_motion.h"
#include "morph2d/framework/morph_physics.h"
#include "morph2d/framework/morph_pose.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kMeshes = 40, kVertices = 60, kBoundParameters = 20, kWarps = 4, kCells = 4;

class malloc_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    // aligned_alloc may demand a size that is a multiple of the alignment, so the size is rounded
    // up: 100 bytes at alignment 64 become 163 / 64 * 64 = 128. Memory from it goes back through
    // plain free.
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void DeallocateAligned(void* memory) override { std::free(memory); }
};

std::string param(int p) { return "Param" + std::to_string(p); }

mdl3w::model synthetic_model() {
    mdl3w::model m;
    m.canvas.width = m.canvas.height = 1024;
    m.canvas.pixels_per_unit = 100;
    // Binding 0 is the empty one; parameter p pushes its own after it and so gets index p + 1,
    // which the sums starting with 1 for warps and meshes rely on.
    m.keyform_bindings = {{}};
    for (int p = 0; p < kBoundParameters; ++p) {
        mdl3w::parameter parameter;
        parameter.id = param(p);
        parameter.minimum = -1, parameter.maximum = 1;
        // Three keys, so whatever is bound to the parameter has to supply three keyforms; the key
        // loops below run to 3 for that reason.
        parameter.bindings = {{-1, 0, 1}};
        m.parameters.push_back(parameter);
        m.keyform_bindings.push_back({p});
    }
    for (const char* id : {"PoseA", "PoseB", "PhysOut0", "PhysOut1"}) {
        mdl3w::parameter parameter;
        parameter.id = id;
        parameter.minimum = -30, parameter.maximum = 30;
        m.parameters.push_back(parameter);
    }
    // The order fixes the part indices: PartRoot is 0, PoseA 1 and PoseB 2, and a % 3 below deals
    // the meshes out over them, 14, 13 and 13.
    for (const char* id : {"PartRoot", "PoseA", "PoseB"}) {
        mdl3w::part part;
        part.id = id;
        part.draw_orders = {500};
        m.parts.push_back(part);
    }
    for (int w = 0; w < kWarps; ++w) {
        mdl3w::deformer d;
        d.id = "Warp" + std::to_string(w);
        // Warp w follows parameter w. A change of parameter 0 alone thus reaches warp 0 with its
        // ten meshes, two of which (0 and 20) are bound to that parameter as well.
        d.binding = 1 + w;
        d.parent_part = 0;
        d.rows = d.columns = kCells;
        for (int key = 0; key < 3; ++key) {
            mdl3w::warp_keyform k;
            for (int r = 0; r <= kCells; ++r) {
                for (int c = 0; c <= kCells; ++c) {
                    k.positions.push_back(static_cast<float>(c) * 100 + static_cast<float>(key * r));
                    k.positions.push_back(static_cast<float>(r) * 100 + static_cast<float>(key * c));
                }
            }
            d.warp_keyforms.push_back(k);
        }
        m.deformers.push_back(d);
    }
    mdl3w::group top;
    for (int a = 0; a < kMeshes; ++a) {
        mdl3w::mesh mesh;
        mesh.id = "Mesh" + std::to_string(a);
        mesh.binding = 1 + a % kBoundParameters;
        mesh.parent_part = a % 3;
        mesh.parent_deformer = a % kWarps;
        for (int v = 0; v < kVertices; ++v) {
            mesh.uvs.push_back(static_cast<float>(v % 10) / 10);
            mesh.uvs.push_back(static_cast<float>(v / 10) / 6);
        }
        for (int v = 0; v + 2 < kVertices; v += 3) {
            for (int j = 0; j < 3; ++j) mesh.indices.push_back(static_cast<uint16_t>(v + j));
        }
        for (int key = 0; key < 3; ++key) {
            mdl3w::mesh_keyform k;
            k.draw_order = 400 + static_cast<float>(a + 10 * key);
            for (size_t i = 0; i < mesh.uvs.size(); ++i) k.positions.push_back(mesh.uvs[i] * 0.9f + 0.01f * static_cast<float>(key));
            mesh.keyforms.push_back(k);
        }
        m.meshes.push_back(mesh);
        top.objects.push_back({0, a, -1});
    }
    top.slots = kMeshes;
    m.groups = {top};
    return m;
}

// A looping motion of two seconds over ten parameters from the first one,
// each curve two Bezier segments.
std::string motion_text(int first) {
    mdl3w::motion_file file;
    file.duration = 2;
    file.loop = true;
    for (int p = first; p < first + 10; ++p) {
        mdl3w::motion_curve curve;
        curve.id = param(p);
        // A start point (time 0, value -1), then twice a 1 followed by two control points and an
        // end point: up to 1 at time 1, back to -1 at time 2. Ending on the start value lets the
        // loop close without a jump.
        curve.segments = {0, -1, 1, 0.3f, -1, 0.7f, 1, 1, 1, 1, 1.3f, 1, 1.7f, -1, 2, -1};
        file.curves.push_back(curve);
    }
    mdl3w::motion_curve pose;
    pose.id = "PoseB";
    pose.segments = {0, 0, 2, 1, 1, 3, 2, 0};
    file.curves.push_back(pose);
    return mdl3w::to_json(file);
}

std::string expression_text() {
    mdl3w::expression_file file;
    // Parameters 10 to 14 lie in the second motion's range, so the expression works on values a
    // motion has just set; 11 and 13 multiply, 10, 12 and 14 add.
    for (int p = 10; p < 15; ++p) file.parameters.push_back({param(p), 0.3f, p % 2 ? "Multiply" : "Add"});
    return mdl3w::to_json(file);
}

std::string physics_text() {
    mdl3w::physics_file file;
    for (int s = 0; s < 2; ++s) {
        mdl3w::physics_setting setting;
        // Strand s reads parameters s and s + 2, hence 0 to 3 in all, which the first motion keeps
        // moving; both outputs of a strand go to the same PhysOut id.
        setting.inputs = {{param(s), 60, "X", false}, {param(s + 2), 40, "Angle", false}};
        setting.outputs = {{"PhysOut" + std::to_string(s), 1, 20, 100, "Angle", false},
                           {"PhysOut" + std::to_string(s), 2, 10, 50, "Angle", false}};
        setting.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.95f, 0.9f, 1.5f, 3}, {0, 8, 0.9f, 0.9f, 1, 5}};
        file.settings.push_back(setting);
    }
    return mdl3w::to_json(file);
}

std::string pose_text() {
    mdl3w::pose_file file;
    file.groups = {{{"PoseA", {}}, {"PoseB", {}}}};
    return mdl3w::to_json(file);
}

const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
uint32_t size(const std::string& text) { return static_cast<uint32_t>(text.size()); }

struct fixture {
    MorphMdl* mdl = nullptr;
    MorphModel* model = nullptr;
    MorphMotion* motions[2] = {};
    MorphMotionManager* managers[2] = {};
    MorphExpressionMotion* expression = nullptr;
    MorphMotionManager* expressions = nullptr;
    MorphPhysics* physics = nullptr;
    MorphPose* pose = nullptr;

    fixture() {
        // StartUp gets the addresses of both, and the framework stays up after a fixture is gone,
        // so they are static; a later fixture finds it started and goes straight on to its model.
        static malloc_allocator allocator;
        static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
        if (!MorphFramework::IsStarted()) MorphFramework::StartUp(&allocator, &options);
        if (!MorphFramework::IsInitialized()) MorphFramework::Initialize();
        const std::vector<uint8_t> image = mdl3w::write(synthetic_model(), 4, false).bytes;
        mdl = MorphMdl::Create(image.data(), static_cast<uint32_t>(image.size()), true);
        if (!mdl) return;
        model = mdl->CreateModel();
        for (int i = 0; i < 2; ++i) {
            const std::string text = motion_text(i * 10);
            motions[i] = MorphMotion::Create(bytes(text), size(text));
            // At 1/60 s a frame the two seconds last 120 frames; looping keeps the curves at work
            // however many iterations the benchmark asks for.
            motions[i]->SetIsLoop(true);
            managers[i] = MorphNew<MorphMotionManager>();
            managers[i]->StartWithPriority(motions[i], false, 1);
        }
        const std::string e = expression_text(), p = physics_text(), q = pose_text();
        expression = MorphExpressionMotion::Create(bytes(e), size(e));
        expressions = MorphNew<MorphMotionManager>();
        expressions->StartMotion(expression, false, 0);
        physics = MorphPhysics::Create(bytes(p), size(p));
        pose = MorphPose::Create(bytes(q), size(q));
    }
    ~fixture() {
        for (int i = 0; i < 2; ++i) {
            // Managers go before the motions they were handed, and further down the model goes
            // before the mdl that made it.
            MorphDelete(managers[i]);
            MorphDelete(motions[i]);
        }
        MorphDelete(expressions);
        MorphDelete(expression);
        MorphPhysics::Delete(physics);
        MorphPose::Delete(pose);
        if (mdl) {
            mdl->DeleteModel(model);
            MorphMdl::Delete(mdl);
        }
    }
    bool ready() const { return model && motions[0] && motions[1] && expression && physics && pose; }
};

constexpr float kFrame = 1.0f / 60;

void BM_CoreUpdateOnly(benchmark::State& state) {
    fixture f;
    if (!f.ready()) {
        state.SkipWithError("the synthetic model or its files were refused");
        return;
    }
    float phase = 0.25f;
    for (auto _ : state) {
        // Alternating between two values gives Update a changed parameter in each pass; they lie
        // on either side of the key at 0, so the pair of keys around the value changes too. Both
        // are exact in binary, which makes the == test reliable.
        phase = phase == 0.25f ? -0.5f : 0.25f;
        f.model->SetParameter(0, phase);
        f.model->Update();
        benchmark::ClobberMemory();
    }
}

void BM_ModelFrame(benchmark::State& state) {
    fixture f;
    if (!f.ready()) {
        state.SkipWithError("the synthetic model or its files were refused");
        return;
    }
    for (auto _ : state) {
        // Starts from the values stored by SaveParameters, taken after the motions and before the
        // expression, so that what expression, physics and pose change in one frame does not carry
        // into the next.
        f.model->LoadParameters();
        for (MorphMotionManager* manager : f.managers) manager->Advance(f.model, kFrame);
        f.model->SaveParameters();
        f.expressions->Advance(f.model, kFrame);
        // Physics runs after the motions because its inputs are parameters they drive, and Update
        // comes last so that the Core works on this frame's values.
        f.physics->Step(f.model, kFrame);
        f.pose->Step(f.model, kFrame);
        f.model->Update();
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_CoreUpdateOnly);
BENCHMARK(BM_ModelFrame);

}  // namespace
