/*
 * Answers drive and volume queries for a single drive, C:, from the Linux root file system. Roots
 * are first checked by is_drive_c; sizes then come from statvfs and the file system type from the
 * process's mount table. The path functions work on text alone and never touch the disk.
 */
#include "platform/win32/win32_volume.h"

#include "platform/win32/system_facts.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// "C:", "C:\", "c:/" and the like; a null root is the current drive.
bool is_drive_c(LPCSTR root) {
    if (!root) return true;
    // The tests run left to right and stop at the first mismatch, so a short string such as "C" is
    // never read past its zero. "C:\dir" is refused, since only a bare root counts.
    if ((root[0] != 'C' && root[0] != 'c') || root[1] != ':') return false;
    return root[2] == '\0' || ((root[2] == '\\' || root[2] == '/') && root[3] == '\0');
}

bool copy_cut(const std::string& text, LPSTR out, DWORD size) {
    // A null buffer means the text is not wanted and succeeds; a real buffer of size 0 fails,
    // having no room for the zero. With size 5, "overlay" becomes "over".
    if (!out || size == 0) return !out;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return true;
}

}  // namespace

DWORD GetLogicalDrives() { return 1u << 2; }

UINT GetDriveTypeA(LPCSTR root) { return is_drive_c(root) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR; }

BOOL GetDiskFreeSpaceExA(LPCSTR root, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes) {
    if (!is_drive_c(root)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The struct keyword is needed because a function of the same name hides the type.
    struct statvfs fs{};
    if (statvfs(platform::facts::root_path().c_str(), &fs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize is used only when that is 0.
    const ULONGLONG unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * unit;
    if (totalBytes) totalBytes->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * unit;
    if (totalFreeBytes) totalFreeBytes->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * unit;
    return TRUE;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    if (!is_drive_c(root)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const auto table = platform::facts::parse_mount_table(platform::facts::read_file("/proc/self/mounts"));
    const platform::facts::mount_entry* entry = platform::facts::find_mount(table, "/");
    const std::string type = entry && !entry->type.empty() ? entry->type : "unknown";
    // The label is copied first, so it may already be written when the second buffer makes the
    // call fail.
    if (!copy_cut("", label, labelSize) || !copy_cut(type, fileSystemName, fileSystemNameSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (serialNumber) *serialNumber = 0;
    if (maxComponentLength) *maxComponentLength = 255;
    if (fileSystemFlags) *fileSystemFlags = 0;
    return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR out, UINT size) {
    static constexpr char kFolder[] = "C:\\Windows";
    constexpr UINT length = sizeof kFolder - 1;
    // The text has 10 characters: a size of 10 returns 11, the size needed, and a size of 11
    // copies it and returns 10.
    if (!out || size <= length) return length + 1;
    std::memcpy(out, kFolder, sizeof kFolder);
    return length;
}

BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR out, DWORD size) {
    if (!path || !out || size < 4) {
        // A null pointer is a bad parameter; with both pointers given, only the buffer can be too
        // small for three characters and the zero.
        SetLastError(path && out ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only a drive letter other than C is refused: "D:\x" fails, while "x\y" has no drive and
    // counts as C:.
    const bool other_drive = path[0] && path[1] == u':' && path[0] != u'C' && path[0] != u'c';
    if (!path[0] || other_drive) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    out[0] = u'C';
    out[1] = u':';
    out[2] = u'\\';
    out[3] = u'\0';
    return TRUE;
}

namespace platform {

std::string drive_mount_point(int index) { return index == 2 ? facts::root_path() : std::string(); }

}  // namespace platform
