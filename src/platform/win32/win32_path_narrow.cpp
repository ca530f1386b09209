// The shell's narrow path helpers (code page 932 text, walked by characters so
// that a trail byte is never taken for a separator or a dot). '\' and '/' are
// both separators; the helpers insert '\'. Results are limited to MAX_PATH
// characters with the terminating zero.
#include "platform/win32/win32_path_narrow.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_text.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

size_t char_size(const char* p) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(*p)) && p[1] ? 2 : 1; }

// Whether the text's last character (walked by characters) is a separator.
bool ends_with_separator(const std::string& text) {
    const char* last = nullptr;
    for (const char* p = text.c_str(); *p; p += char_size(p)) last = p;
    return last && separator(*last) && last + 1 == text.c_str() + text.size();
}

// The root a path keeps through canonicalisation: a drive ("C:" with its
// separator) or a leading separator (two for a network path).
size_t root_length(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && !IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(path[0])))
        return path.size() >= 3 && separator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return 2;
    if (!path.empty() && separator(path[0])) return 1;
    return 0;
}

// Resolves "." and ".." segments; ".." never climbs above the root, and
// leading ".." segments of a relative path stay. A trailing separator stays.
std::string canonical(const std::string& path) {
    const size_t root = root_length(path);
    std::vector<std::string> parts;
    std::string piece;
    bool trailing = false;
    const char* p = path.c_str() + root;
    auto flush = [&] {
        if (piece == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (root == 0) parts.push_back(piece);
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        piece.clear();
    };
    while (*p) {
        if (separator(*p)) {
            flush();
            trailing = true;
            ++p;
            continue;
        }
        trailing = false;
        const size_t n = char_size(p);
        piece.append(p, n);
        p += n;
    }
    const bool ends_in_dots = piece == "." || piece == "..";
    flush();
    std::string out = path.substr(0, root);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('\\');
        out += parts[i];
    }
    if ((trailing || ends_in_dots) && !parts.empty()) out.push_back('\\');
    return out;
}

bool put(LPSTR out, const std::string& text) {
    if (text.size() >= MAX_PATH) {
        out[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

BOOL PathCanonicalizeA(LPSTR out, LPCSTR path) {
    if (!out || !path) return FALSE;
    return put(out, canonical(path)) ? TRUE : FALSE;
}

LPSTR PathCombineA(LPSTR out, LPCSTR folder, LPCSTR file) {
    if (!out || (!folder && !file)) return nullptr;
    const std::string dir = folder ? folder : "";
    const std::string name = file ? file : "";
    std::string joined;
    if (!name.empty() && !PathIsRelativeA(name.c_str())) {
        // A rooted name keeps the folder's drive, if it has one.
        const bool drive = dir.size() >= 2 && dir[1] == ':' && separator(name[0]) && !(name.size() > 1 && separator(name[1]));
        joined = drive ? dir.substr(0, 2) + name : name;
    } else {
        joined = dir;
        if (!name.empty()) {
            if (!joined.empty() && !ends_with_separator(joined)) joined.push_back('\\');
            joined += name;
        }
    }
    return put(out, canonical(joined)) ? out : nullptr;
}

LPSTR PathAddBackslashA(LPSTR path) {
    if (!path) return nullptr;
    const size_t n = std::strlen(path);
    if (n == 0 || ends_with_separator(path)) return path + n;
    if (n + 1 >= MAX_PATH) return nullptr;
    path[n] = '\\';
    path[n + 1] = 0;
    return path + n + 1;
}

LPSTR PathFindFileNameA(LPCSTR path) {
    if (!path) return nullptr;
    const char* name = path;
    for (const char* p = path; *p; p += char_size(p))
        if (separator(*p) && p[1]) name = p + 1;
    return const_cast<LPSTR>(name);
}

void PathRemoveExtensionA(LPSTR path) {
    if (!path) return;
    char* dot = PathFindExtensionA(path);
    if (dot) *dot = 0;
}

BOOL PathRemoveFileSpecA(LPSTR path) {
    if (!path) return FALSE;
    char* cut = nullptr;
    char* p = path;
    for (; *p; p += char_size(p))
        if (separator(*p)) cut = p;
    if (!cut) {
        if (p == path) return FALSE;
        path[0] = 0;
        return TRUE;
    }
    // The root keeps its separator.
    if (cut == path) cut[1] = 0;
    else *cut = 0;
    return TRUE;
}
