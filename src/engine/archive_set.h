// The version of the set of mounted archives, for those who keep what they
// read from an archive entry: a count that moves whenever the set changes (a
// mount, a reset). What was read under one value may be used again while the
// value stays the same; the entry found under another value may be another
// archive's.
#pragma once

#include <cstdint>

uint64_t GetArchiveSetVersion();
