#include "puppet/implement.h"

namespace dunvel::puppet {

std::unique_ptr<locater_t> implement_t::locater(int number) {
    if (number < 0 || static_cast<size_t>(number) >= locater_names.size() || !holder) return nullptr;
    return holder->locater(weak_from_this().lock(), locater_names[static_cast<size_t>(number)]);
}

}  // namespace dunvel::puppet
