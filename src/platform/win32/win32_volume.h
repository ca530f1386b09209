// Drives and volumes of the Win32 stand-in. The layer has one drive, C:, a
// fixed disk standing for the root file system; every rooted path ("\x",
// "/x") is on it, so the Windows folder and the temporary folder are too.
//
// Promises:
//   - GetLogicalDrives has only bit 2 (C:) set.
//   - GetDriveTypeA("C:\") is DRIVE_FIXED; any other root is
//     DRIVE_NO_ROOT_DIR; a null root means the root file system's drive.
//   - GetDiskFreeSpaceExA of C: gives the sizes statvfs reports for the root
//     file system (free bytes for the caller: what an unprivileged user may
//     use; total free: all free blocks).
//   - GetVolumeInformationA of C: gives an empty label and the type of the
//     file system mounted on "/" in the mount table ("ext4", "overlay" ...,
//     "unknown" when the table cannot be read); texts are cut to the buffer
//     and always end in a zero. Other roots fail with ERROR_PATH_NOT_FOUND.
//   - GetWindowsDirectoryA is "C:\Windows" (a name only: nothing is kept
//     there). GetVolumePathNameW gives "C:\" for any path but one on another drive.
//   - platform::drive_mount_point names a drive as Linux does, by the place
//     its file system is mounted: the root file system's path for C:.
#pragma once

#include "platform/win32/win32_base.h"

#include <string>

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

DWORD GetLogicalDrives();
UINT GetDriveTypeA(LPCSTR root);
BOOL GetDiskFreeSpaceExA(LPCSTR root, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize);
// Length of the folder without the terminating zero, or the size needed
// (with it) when `size` is too small.
UINT GetWindowsDirectoryA(LPSTR out, UINT size);
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR out, DWORD size);

namespace platform {

// Where the drive of index `index` (0 = A:) is mounted: the root file
// system's path ("/") for C:, empty for a drive the layer does not have.
std::string drive_mount_point(int index);

}  // namespace platform
