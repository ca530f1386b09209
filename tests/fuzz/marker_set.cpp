// The completed-marker set restored from a battle save document whose
// "marker" value is arbitrary bytes: the restore gives either nothing or a
// set that encodes back to exactly those bytes, and leaves the screen's own
// set empty.
#include "battle/system/script_requests.h"
#include "engine/core.h"
#include "engine/has_3d.h"
#include "engine/pre_shared.h"
#include "interface/implement.h"
#include "interface/actors/markers.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace marker_set_fuzz {

using namespace dunvel;

class battle_core final : public core::has_3d_t, public core::core_t {
public:
    explicit battle_core(const std::shared_ptr<battle_core>& self)
        : core::has_3d_t(), core::core_t(self, this, nullptr) {
        core::has_3d_t::core = this;
    }
};

}  // namespace marker_set_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dunvel;
    static const auto core = pre_shared::make_self<marker_set_fuzz::battle_core>();
    static battle::script_requests_t requests;
    static Interface::interface_t ui(core.get(), core.get(), &requests, nullptr);

    kdl::writer_t map = kdl::writer_t::new_map_document();
    map.put_string("version");
    map.put_int(1);
    map.put_string("marker");
    map.put_binary(data, data + size);
    std::vector<uint8_t> document;
    map.finish(document);
    const kdl::node_t root = kdl::deserialize(document.data(), document.data() + document.size());

    const std::set<uint32_t> restored = ui.restore_markers(root);
    if (!restored.empty() && Interface::encode_marker_set(restored) != std::vector<uint8_t>(data, data + size))
        __builtin_trap();
    if (!ui.implement_raw->decoded_completed().empty()) __builtin_trap();
    return 0;
}
