// The shell's narrow path helpers beside PathIsRelativeA and
// PathFindExtensionA (platform/win32/win32_folders.h).
#pragma once

#include "platform/win32/win32_base.h"

// The narrow helpers below walk code-page 932 text by characters, take '\'
// and '/' alike and limit results to MAX_PATH characters with the zero.
// Resolves "." and ".." (never above the root; leading ".." of a relative
// path stay); FALSE, and `out` empty, when the result does not fit.
BOOL PathCanonicalizeA(LPSTR out, LPCSTR path);
// `file` when it is rooted (keeping the folder's drive), else `folder`, a
// separator and `file`; then canonicalised. Null, and `out` empty, when the
// result does not fit.
LPSTR PathCombineA(LPSTR out, LPCSTR folder, LPCSTR file);
// Appends '\' unless the text is empty or ends with a separator; the new end,
// or null when the buffer of MAX_PATH would overflow.
LPSTR PathAddBackslashA(LPSTR path);
// The last component (a trailing separator stays with it).
LPSTR PathFindFileNameA(LPCSTR path);
void PathRemoveExtensionA(LPSTR path);
// Cuts the last component and the separator before it ("a\b" -> "a", "\b" -> "\").
BOOL PathRemoveFileSpecA(LPSTR path);
