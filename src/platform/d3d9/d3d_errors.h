// Result codes of the Direct3D 9 and D3DX 9 stand-ins, with their standard
// values: facility 0x876, the code in the low word; errors have the top bit
// set, status codes not. Log texts name them (GetErrorText), so the values
// must be the ones callers and logs have always seen.
#pragma once

#include "platform/win32/win32_base.h"

namespace platform::d3d_detail {
// The code is ORed into the low word, so it must fit in 16 bits or it would spill into the
// facility. For example 2156 is 0x86C and gives 0x8876086C, which is negative as an HRESULT and so
// counts as failed.
constexpr HRESULT error(DWORD code) { return static_cast<HRESULT>(0x88760000u | code); }
// The same without the top bit: 2159 is 0x86F and gives 0x0876086F, a positive value that
// SUCCEEDED() accepts.
constexpr HRESULT status(DWORD code) { return static_cast<HRESULT>(0x08760000u | code); }
}  // namespace platform::d3d_detail

// Plain zero, without the facility, so it compares equal to S_OK everywhere.
constexpr HRESULT D3D_OK = S_OK;

// These codes count as success but differ from D3D_OK, so a test for equality with D3D_OK treats
// them as something else than SUCCEEDED() does.
constexpr HRESULT D3DOK_NOAUTOGEN = platform::d3d_detail::status(2159);
constexpr HRESULT S_NOT_RESIDENT = platform::d3d_detail::status(2165);
constexpr HRESULT S_RESIDENT_IN_SHARED_MEMORY = platform::d3d_detail::status(2166);
constexpr HRESULT S_PRESENT_MODE_CHANGED = platform::d3d_detail::status(2167);
constexpr HRESULT S_PRESENT_OCCLUDED = platform::d3d_detail::status(2168);

// From here on the codes have the top bit set and FAILED() is true for them. The numbers are
// decimal: 380 is 0x17C, so a log shows 0x8876017C.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = platform::d3d_detail::error(380);
constexpr HRESULT D3DERR_WASSTILLDRAWING = platform::d3d_detail::error(540);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = platform::d3d_detail::error(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = platform::d3d_detail::error(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = platform::d3d_detail::error(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = platform::d3d_detail::error(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = platform::d3d_detail::error(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = platform::d3d_detail::error(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = platform::d3d_detail::error(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = platform::d3d_detail::error(2079);
// The numbering has gaps, here at 2080, so a value cannot be worked out from its place in the
// list.
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = platform::d3d_detail::error(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = platform::d3d_detail::error(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = platform::d3d_detail::error(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = platform::d3d_detail::error(2087);
// Not the same as D3DXFERR_NOTFOUND: this one is 0x88760866, that one 0x88760387.
constexpr HRESULT D3DERR_NOTFOUND = platform::d3d_detail::error(2150);
constexpr HRESULT D3DERR_MOREDATA = platform::d3d_detail::error(2151);
// Lost and not reset are neighbours, 0x88760868 and 0x88760869, but ask for different handling: a
// lost device has to be waited for, while one that is not reset can be reset now.
constexpr HRESULT D3DERR_DEVICELOST = platform::d3d_detail::error(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = platform::d3d_detail::error(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = platform::d3d_detail::error(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = platform::d3d_detail::error(2155);
// The general answer to a bad argument or state; the resources return it for refused locks, levels
// out of range and unmatched unlocks.
constexpr HRESULT D3DERR_INVALIDCALL = platform::d3d_detail::error(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = platform::d3d_detail::error(2157);
constexpr HRESULT D3DERR_DEVICEREMOVED = platform::d3d_detail::error(2160);
constexpr HRESULT D3DERR_DEVICEHUNG = platform::d3d_detail::error(2164);
constexpr HRESULT D3DERR_UNSUPPORTEDOVERLAY = platform::d3d_detail::error(2171);
constexpr HRESULT D3DERR_UNSUPPORTEDOVERLAYFORMAT = platform::d3d_detail::error(2172);
constexpr HRESULT D3DERR_CANNOTPROTECTCONTENT = platform::d3d_detail::error(2173);
constexpr HRESULT D3DERR_UNSUPPORTEDCRYPTO = platform::d3d_detail::error(2174);
constexpr HRESULT D3DERR_PRESENT_STATISTICS_DISJOINT = platform::d3d_detail::error(2180);

// X-file reader.
constexpr HRESULT D3DXFERR_BADOBJECT = platform::d3d_detail::error(900);
// The reader's codes share the facility with the device's and are kept apart by number alone: they
// run from 900 to 917, or 0x88760384 to 0x88760395.
constexpr HRESULT D3DXFERR_BADVALUE = platform::d3d_detail::error(901);
constexpr HRESULT D3DXFERR_BADTYPE = platform::d3d_detail::error(902);
constexpr HRESULT D3DXFERR_NOTFOUND = platform::d3d_detail::error(903);
constexpr HRESULT D3DXFERR_NOTDONEYET = platform::d3d_detail::error(904);
constexpr HRESULT D3DXFERR_FILENOTFOUND = platform::d3d_detail::error(905);
constexpr HRESULT D3DXFERR_RESOURCENOTFOUND = platform::d3d_detail::error(906);
constexpr HRESULT D3DXFERR_BADRESOURCE = platform::d3d_detail::error(907);
constexpr HRESULT D3DXFERR_BADFILETYPE = platform::d3d_detail::error(908);
constexpr HRESULT D3DXFERR_BADFILEVERSION = platform::d3d_detail::error(909);
constexpr HRESULT D3DXFERR_BADFILEFLOATSIZE = platform::d3d_detail::error(910);
constexpr HRESULT D3DXFERR_BADFILE = platform::d3d_detail::error(911);
constexpr HRESULT D3DXFERR_PARSEERROR = platform::d3d_detail::error(912);
constexpr HRESULT D3DXFERR_BADARRAYSIZE = platform::d3d_detail::error(913);
constexpr HRESULT D3DXFERR_BADDATAREFERENCE = platform::d3d_detail::error(914);
// Marks the normal end of a walk over the objects, yet it has the error bit set, so a loop has to
// compare with it before treating FAILED() as a real failure.
constexpr HRESULT D3DXFERR_NOMOREOBJECTS = platform::d3d_detail::error(915);
constexpr HRESULT D3DXFERR_NOMOREDATA = platform::d3d_detail::error(916);
constexpr HRESULT D3DXFERR_BADCACHEFILE = platform::d3d_detail::error(917);

// Meshes.
constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = platform::d3d_detail::error(2900);
// Mesh codes run from 2900 to 2908, clear of both ranges above; this one is 0x88760B55.
constexpr HRESULT D3DXERR_INVALIDMESH = platform::d3d_detail::error(2901);
constexpr HRESULT D3DXERR_CANNOTATTRSORT = platform::d3d_detail::error(2902);
constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = platform::d3d_detail::error(2903);
constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = platform::d3d_detail::error(2904);
constexpr HRESULT D3DXERR_INVALIDDATA = platform::d3d_detail::error(2905);
constexpr HRESULT D3DXERR_LOADEDMESHASNODATA = platform::d3d_detail::error(2906);
constexpr HRESULT D3DXERR_DUPLICATENAMEDFRAGMENT = platform::d3d_detail::error(2907);
constexpr HRESULT D3DXERR_CANNOTREMOVELASTITEM = platform::d3d_detail::error(2908);
