// X files: the reader of the text and binary encodings ("xof 0303" with
// "txt ", "bin ", "tzip" or "bzip" and a float size of "0032" or "0064"),
// the templates that describe their data, and the object API that walks
// them.
//
// Promises:
//   - Every count and size is checked against the bytes: an array longer
//     than the values that follow, a list running past the end, a reference
//     to an object that does not exist or an unknown template gives an
//     error, never a read outside the data.
//   - Lock gives a data object's members packed in template order, little
//     byte order, no padding: WORD 2 bytes, DWORD/SDWORD/FLOAT 4 (FLOAT
//     always 32-bit, whatever the file's float size), DOUBLE 8, CHAR/UCHAR
//     1; strings inline as their bytes with a terminating zero.
//   - The compressed encodings are deflate blocks of at most 32 KiB each,
//     every block primed with the output of the one before.
//   - Objects handed out keep what they need alive on their own: a data
//     object outlives the enumeration and the file object that made it.
#pragma once

#include "platform/com.h"
#include "platform/d3d9/d3d_errors.h"

#include <cstddef>


using D3DXF_FILELOADOPTIONS = DWORD;
constexpr D3DXF_FILELOADOPTIONS D3DXF_FILELOAD_FROMFILE = 0;
constexpr D3DXF_FILELOADOPTIONS D3DXF_FILELOAD_FROMMEMORY = 2;

struct D3DXF_FILELOADMEMORY {
    LPCVOID lpMemory;
    SIZE_T dSize;
};

inline constexpr IID IID_ID3DXFile = platform::com::layer_guid(0x00000d3f, 1);
inline constexpr IID IID_ID3DXFileEnumObject = platform::com::layer_guid(0x00000d3f, 2);
inline constexpr IID IID_ID3DXFileData = platform::com::layer_guid(0x00000d3f, 3);

// The standard templates' identifiers, as files declare them.
inline constexpr GUID TID_D3DRMHeader{0x3D82AB43, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMMesh{0x3D82AB44, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMFrame{0x3D82AB46, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMMaterial{0x3D82AB4D, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMAnimation{0x3D82AB4F, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMAnimationSet{0x3D82AB50, 0x62DA, 0x11CF,
                                             {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMFrameTransformMatrix{0xF6F23F41, 0x7686, 0x11CF,
                                                     {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshMaterialList{0xF6F23F42, 0x7686, 0x11CF,
                                                {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshTextureCoords{0xF6F23F40, 0x7686, 0x11CF,
                                                 {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshNormals{0xF6F23F43, 0x7686, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMTextureFilename{0xA42790E1, 0x7810, 0x11CF,
                                               {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshVertexColors{0x1630B821, 0x7842, 0x11CF,
                                                {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMAnimationKey{0x10DD46A8, 0x775B, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMAnimationOptions{0xE2BF56C0, 0x840F, 0x11CF,
                                                {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID DXFILEOBJ_XSkinMeshHeader{0x3CF169CE, 0xFF7C, 0x44AB, {0x93, 0xC0, 0xF7, 0x8F, 0x62, 0xD1, 0x72, 0xE2}};
inline constexpr GUID DXFILEOBJ_SkinWeights{0x6F0D123B, 0xBAD2, 0x4167, {0xA0, 0xD0, 0x80, 0x22, 0x4F, 0x25, 0xFA, 0xBB}};
inline constexpr GUID DXFILEOBJ_VertexDuplicationIndices{0xB8D65549, 0xD7C9, 0x4995,
                                                         {0x89, 0xCF, 0x53, 0xA9, 0xA8, 0xB0, 0x31, 0xE3}};
inline constexpr GUID DXFILEOBJ_AnimTicksPerSecond{0x9E415A43, 0x7BA6, 0x4A73,
                                                   {0x87, 0x43, 0xB7, 0x3D, 0x47, 0xE8, 0x84, 0x76}};

// The standard templates as a registration text for RegisterTemplates.
extern const char D3DRM_XTEMPLATES[];
extern const SIZE_T D3DRM_XTEMPLATE_BYTES;

class ID3DXFile;
class ID3DXFileEnumObject;

class ID3DXFileData : public IUnknown {
public:
    virtual HRESULT GetEnum(ID3DXFileEnumObject** out) = 0;
    // The object's name with its zero: `size` in, the bytes needed out; a
    // null `name` asks for the size only.
    virtual HRESULT GetName(char* name, SIZE_T* size) = 0;
    virtual HRESULT GetId(GUID* id) = 0;
    virtual HRESULT Lock(SIZE_T* size, const void** data) = 0;
    virtual HRESULT Unlock() = 0;
    // The template's identifier.
    virtual HRESULT GetType(GUID* type) = 0;
    virtual BOOL IsReference() = 0;
    virtual HRESULT GetChildren(SIZE_T* count) = 0;
    // A reference child answers the object it names (IsReference TRUE).
    virtual HRESULT GetChild(SIZE_T index, ID3DXFileData** out) = 0;
};

class ID3DXFileEnumObject : public IUnknown {
public:
    virtual HRESULT GetFile(ID3DXFile** out) = 0;
    virtual HRESULT GetChildren(SIZE_T* count) = 0;
    virtual HRESULT GetChild(SIZE_T index, ID3DXFileData** out) = 0;
    virtual HRESULT GetDataObjectById(REFGUID id, ID3DXFileData** out) = 0;
    virtual HRESULT GetDataObjectByName(const char* name, ID3DXFileData** out) = 0;
};

class ID3DXFile : public IUnknown {
public:
    // FROMMEMORY: `source` is a D3DXF_FILELOADMEMORY; FROMFILE: a path.
    virtual HRESULT CreateEnumObject(LPCVOID source, D3DXF_FILELOADOPTIONS options, ID3DXFileEnumObject** out) = 0;
    // An X file of templates only; later registrations of a name win.
    virtual HRESULT RegisterTemplates(LPCVOID data, SIZE_T size) = 0;
    // Every template the enumeration's file declared.
    virtual HRESULT RegisterEnumTemplates(ID3DXFileEnumObject* enum_object) = 0;
};

HRESULT D3DXFileCreate(ID3DXFile** out);
