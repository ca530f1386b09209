// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder, or a path below it, as UTF-16 with backslash separators.
    std::u16string wide(std::string_view relative = {}) const;
    // Writes a file (making its folders); `relative` uses '/'.
    void write(std::string_view relative, std::string_view bytes) const;
    void write(std::string_view relative, const std::vector<uint8_t>& bytes) const;
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// UTF-16 with backslash separators for a native path.
std::u16string windows_text(const std::filesystem::path& p);

}  // namespace testsupport
