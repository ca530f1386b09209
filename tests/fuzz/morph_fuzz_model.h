// What the fuzz targets of the Morph2D files share: the Framework started once
// with a plain allocator and no log, a writer model whose parameters and parts
// carry the ids the seed files use, made afresh for every input, and frame
// times drawn from the input.
//
// Inline on purpose: fuzz targets link the module libraries and the writer.
#pragma once

#include "mdl3write/mdl3_writer.h"
#include "morph2d/framework/morph_framework.h"
#include "morph2d/framework/morph_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

class plain_allocator : public IMorphAllocator {
public:
    void* Allocate(uint32_t size) override { return std::malloc(size ? size : 1); }
    void Deallocate(void* memory) override { std::free(memory); }
    void* AllocateAligned(uint32_t size, uint32_t alignment) override {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(std::malloc(size + alignment + sizeof(void*)));
        const uintptr_t aligned = (raw + sizeof(void*) + alignment - 1) / alignment * alignment;
        reinterpret_cast<void**>(aligned)[-1] = reinterpret_cast<void*>(raw);
        return reinterpret_cast<void*>(aligned);
    }
    void DeallocateAligned(void* memory) override { std::free(static_cast<void**>(memory)[-1]); }
};

// The ids of the seed files: parameters first, then parts (pose parts also
// have parameters of their own id).
inline const std::vector<std::string>& fuzz_parameter_ids() {
    static const std::vector<std::string> ids = {"ParamA", "ParamB", "EyeL", "EyeR", "Mouth", "PhysIn", "PhysOut",
                                                 "PoseA1", "PoseA2", "PoseB1", "PoseB2"};
    return ids;
}
inline const std::vector<std::string>& fuzz_part_ids() {
    static const std::vector<std::string> ids = {"Root", "PoseA1", "PoseA2", "PoseB1", "PoseB2", "PoseLink"};
    return ids;
}

inline MorphMdl* fuzz_mdl() {
    static MorphMdl* mdl = [] {
        static plain_allocator allocator;
        static MorphFramework::Options options{nullptr, MorphLogLevel_Off};
        MorphFramework::StartUp(&allocator, &options);
        MorphFramework::Initialize();
        mdl3w::model m;
        m.canvas.pixels_per_unit = 100;
        m.canvas.width = 200;
        m.canvas.height = 200;
        for (const std::string& id : fuzz_parameter_ids()) {
            mdl3w::parameter p;
            p.id = id;
            p.minimum = -10;
            p.maximum = 10;
            m.parameters.push_back(p);
        }
        m.keyform_bindings = {{}};
        for (const std::string& id : fuzz_part_ids()) {
            mdl3w::part part;
            part.id = id;
            part.draw_orders = {500};
            m.parts.push_back(part);
        }
        mdl3w::mesh mesh;
        mesh.id = "Mesh";
        mesh.parent_part = 0;
        mesh.uvs = {0, 0, 1, 0, 0, 1};
        mesh.indices = {0, 1, 2};
        mesh.keyforms = {mdl3w::mesh_keyform{1, 500, {0, 0, 1, 0, 0, 1}, {}}};
        m.meshes.push_back(mesh);
        m.groups = {mdl3w::group{}};
        m.groups[0].objects.push_back({0, 0, -1});
        m.groups[0].slots = 1;
        const mdl3w::image image = mdl3w::write(m, 4, false);
        MorphMdl* made = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
        if (!made) std::abort();
        return made;
    }();
    return mdl;
}

// A model for one input, deleted with the object.
struct fuzz_model {
    MorphModel* model = fuzz_mdl()->CreateModel();
    fuzz_model() {
        if (!model) std::abort();
    }
    ~fuzz_model() { fuzz_mdl()->DeleteModel(model); }
    fuzz_model(const fuzz_model&) = delete;
    fuzz_model& operator=(const fuzz_model&) = delete;
};

// Frame times from the input's last bytes: ordinary frames, none, negative,
// a long stall and very short ones.
inline std::vector<float> frame_times(const uint8_t* data, size_t size) {
    static const float choices[] = {1.0f / 60, 1.0f / 30, 0.0f, -0.5f, 0.1f, 6.0f, 1e-4f, 0.75f};
    std::vector<float> times;
    for (size_t i = 0; i < 6; ++i) times.push_back(choices[size > i ? data[size - 1 - i] % 8 : i % 8]);
    return times;
}

}  // namespace fuzzsupport
