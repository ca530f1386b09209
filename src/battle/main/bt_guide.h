// Names of keys and pad buttons for operation guides.
//
// The names of keys and the kind of pad in use come from the input device
// layer, which registers an input_names_i at start-up; until then keys have
// no name and pads are taken to be XInput pads.
#pragma once

#include <cstdint>
#include <string>

namespace dunvel::btText {

class input_names_i {
public:
    // The display name of a virtual key (GetKeyDisplayName), engine text.
    virtual std::string key_display_name(uint32_t virtual_key) = 0;
    // The device manager exists, has a DirectInput pad open and no XInput pad.
    [[nodiscard]] virtual bool generic_pad_in_use() = 0;

protected:
    ~input_names_i() = default;
};

// Registers (null: none) and returns the previous registration; a registered
// object must outlive its registration.
input_names_i* set_input_names(input_names_i* names);

// The key's display name with every white-space character removed.
std::string expand_key_guide(uint32_t virtual_key);

// The guide name of pad button index: device kind 1 the generic pad's
// numbered buttons, 2 the XInput buttons, 0 whichever pad is in use. An index
// past the list (or any other device kind) gives the index in decimal; -1
// gives the empty string.
std::string input_name(int32_t index, int32_t device_kind);

}  // namespace dunvel::btText
