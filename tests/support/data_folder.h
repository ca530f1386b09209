// A content folder for one test: the program folder points at a fresh
// temporary folder, so that data files (path kind 4, "data\<name>.dat") are
// read from there, and the log is captured for the test to read.
#pragma once

#include "support/temp_folder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class data_folder {
public:
    data_folder();
    ~data_folder();
    data_folder(const data_folder&) = delete;
    data_folder& operator=(const data_folder&) = delete;

    // Writes data\<name>.dat.
    void write(std::string_view name, const std::vector<uint8_t>& bytes) const;
    void remove(std::string_view name) const;
    // The log text written since the last call, as UTF-8.
    std::string take_log() const;

    const temp_folder& folder() const { return program_; }

private:
    temp_folder program_;
    temp_folder user_;
};

}  // namespace testsupport
