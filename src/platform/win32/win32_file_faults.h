// A test hook of the file stand-in: failures injected per path and per kind
// of call, after a number of calls that go through, for a number of calls
// (a sharing violation that clears after three tries, the third copy onto a
// file failing). Rules are checked in the order added; the first that
// covers a call decides. Calls with two paths (copy, move) match on either.
// Nothing is injected in a normal run.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::testing {

enum class file_call { any, create, copy, move, remove, attributes };

struct file_fault {
    uint32_t error = 0;
    std::u16string_view path_part;  // without regard to case; empty: every path
    file_call call = file_call::any;
    int pass_first = 0;  // matching calls that go through first
    int times = -1;      // failures after them; -1: every later call
};

void add_file_fault(const file_fault& fault);
// Forgets every rule and the count.
void clear_file_faults();
// Calls failed by the rules so far.
int file_faults_injected();

}  // namespace platform::testing
