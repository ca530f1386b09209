/*
 * Makes a uniquely named folder on construction, resolves each relative name against it for reads
 * and writes, and deletes the tree on destruction.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testsupport {

std::u16string windows_text(const std::filesystem::path& p) {
    std::u16string out = p.u16string();
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvtest-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `path_` is taken from `pattern` only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing filesystem_error out of the
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

std::u16string temp_folder::wide(std::string_view relative) const {
    // Appending an empty path would leave a trailing separator, so the folder itself is passed as
    // is.
    return windows_text(relative.empty() ? path_ : path_ / relative);
}

void temp_folder::write(std::string_view relative, std::string_view bytes) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void temp_folder::write(std::string_view relative, const std::vector<uint8_t>& bytes) const {
    write(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string temp_folder::read(std::string_view relative) const {
    // A missing file gives an empty string, the same as an empty file.
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
