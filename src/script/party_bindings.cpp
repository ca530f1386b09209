#include "script/script_api.h"

#include "data/script_ops.h"
#include "data/sections.h"
#include "script/binding.h"

namespace {

namespace data = dunvel::data;

bool is_exist_player(int32_t id) { return data::is_party_member(id); }

bool enter_player(int32_t id) {
    if (id == 0) return false;
    auto& party = data::kdl_party_get();
    party.value.insert(id);
    party.blob_valid = 0;
    return true;
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("BTL_IsExistPlayer", &is_exist_player),
    DV_BINDING("BTL_EnterPlayer", &enter_player),
};

}  // namespace

std::span<const script_api::row_t> PartyBindings() { return kRows; }
