/*
 * Checks the D3DX X-file reader through its public COM interface: register templates, create an
 * enumeration over bytes in memory, then walk the data objects and compare their packed bytes.
 * Comparisons between encodings go through load(), which uses describe() to flatten a whole object
 * tree into text, so text, binary and compressed inputs can be compared as strings. The remaining
 * tests drive the interface by hand, to check byte offsets, error codes, object lifetimes and
 * which templates a file knows. Templates have to be registered before an enumeration is created,
 * because parsing happens at creation and an unknown type fails there. The objects returned are
 * reference counted, and the tests release a parent early in places to check that its children
 * survive.
 */
#include "platform/d3dx9.h"

#include "xfile_fixture.h"
#include "xfwrite/xfile_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d3dx9_xfile_test {

// Stops at the first zero byte, so it suits text forms only. Binary input with embedded zeros has
// to be built another way, as huge_list is below.
std::vector<uint8_t> bytes_of(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// The whole object tree as text: type, name, data bytes and children, so
// that two encodings of one file compare equal exactly when they read alike.
void describe(ID3DXFileData* d, std::string* out, int depth) {
    GUID type{};
    // ASSERT macros need a function returning void, which is why the text goes out through a
    // pointer. A failure here leaves only this call; the caller carries on with whatever was
    // appended so far.
    ASSERT_EQ(d->GetType(&type), S_OK);
    SIZE_T n = 0;
    // The name is read in two passes: a null buffer asks for the size, then the second call fills
    // a string of that size. Printing through c_str() afterwards drops a trailing terminator if
    // the size counted one.
    ASSERT_EQ(d->GetName(nullptr, &n), S_OK);
    std::string name(n, '\0');
    ASSERT_EQ(d->GetName(name.data(), &n), S_OK);
    const void* data = nullptr;
    SIZE_T size = 0;
    ASSERT_EQ(d->Lock(&size, &data), S_OK);
    char head[64];
    std::snprintf(head, sizeof head, "%*s%08X %s%s [", depth * 2, "", type.Data1, d->IsReference() ? "ref " : "",
                  name.c_str());
    *out += head;
    // Data is dumped as raw hex rather than decoded by type, so a difference in packing or float
    // width between two encodings shows up even where the values would print alike.
    for (SIZE_T i = 0; i < size; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
        *out += b;
    }
    *out += "]\n";
    d->Unlock();
    // A reference answers for the object it names, so descending would list that object's children
    // a second time, and a reference to an enclosing object would recurse without end.
    if (d->IsReference()) return;
    SIZE_T children = 0;
    ASSERT_EQ(d->GetChildren(&children), S_OK);
    for (SIZE_T i = 0; i < children; ++i) {
        ID3DXFileData* c = nullptr;
        ASSERT_EQ(d->GetChild(i, &c), S_OK);
        describe(c, out, depth + 1);
        // GetChild hands out a reference the caller owns, so it is given back once the subtree has
        // been written.
        c->Release();
    }
}

struct Loaded {
    // Starts as a failure, so a result that was never filled in cannot pass for a successful load.
    HRESULT hr = E_FAIL;
    std::string tree;
};

// Reads one file from memory with the standard templates and returns the result code plus the tree
// text. It uses EXPECT rather than ASSERT because it returns a value. On failure the tree stays
// empty, so callers compare hr as well as tree.
Loaded load(const std::vector<uint8_t>& file) {
    Loaded r;
    ID3DXFile* xf = nullptr;
    EXPECT_EQ(D3DXFileCreate(&xf), S_OK);
    EXPECT_EQ(xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
    // This only points at the caller's bytes, so the vector has to stay alive while the
    // enumeration is created.
    D3DXF_FILELOADMEMORY mem{file.data(), file.size()};
    ID3DXFileEnumObject* e = nullptr;
    r.hr = xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e);
    xf->Release();
    if (FAILED(r.hr)) {
        // A failed creation must leave the output pointer null, so each failing case in the bounds
        // test checks this as well as its error code.
        EXPECT_EQ(e, nullptr);
        return r;
    }
    SIZE_T n = 0;
    e->GetChildren(&n);
    for (SIZE_T i = 0; i < n; ++i) {
        ID3DXFileData* d = nullptr;
        EXPECT_EQ(e->GetChild(i, &d), S_OK);
        describe(d, &r.tree, 0);
        d->Release();
    }
    e->Release();
    return r;
}

uint32_t dword_at(const void* p, size_t at) {
    const auto* b = static_cast<const uint8_t*>(p) + at;
    // Assembles the value little-endian one byte at a time, because packed X data has no
    // alignment: the key list below has a DWORD at offset 5. Each byte is widened to unsigned
    // first, so that shifting by 24 cannot run into a sign bit.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
float float_at(const void* p, size_t at) {
    const uint32_t bits = dword_at(p, at);
    float f;
    // Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(XFile, TextModelEnumeratesObjectsWithPackedData) {
    ID3DXFile* xf = nullptr;
    ASSERT_EQ(D3DXFileCreate(&xf), S_OK);
    ASSERT_EQ(xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
    // The array's size includes the literal's terminating zero, which is not part of the file.
    D3DXF_FILELOADMEMORY mem{kTwoBoneModel, sizeof kTwoBoneModel - 1};
    ID3DXFileEnumObject* e = nullptr;
    ASSERT_EQ(xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
    xf->Release();  // the enumeration keeps the file alive

    SIZE_T top = 0;
    ASSERT_EQ(e->GetChildren(&top), S_OK);
    ASSERT_EQ(top, 6u);  // transform, key list, ticks, Root, Walk, Idle

    ID3DXFileData* keys = nullptr;
    ASSERT_EQ(e->GetChild(1, &keys), S_OK);
    GUID type{};
    keys->GetType(&type);
    EXPECT_EQ(type.Data1, 0x46787183u);
    const void* data = nullptr;
    SIZE_T size = 0;
    ASSERT_EQ(keys->Lock(&size, &data), S_OK);
    // 5 bytes for "Walk" and its terminator, 8 for the mode and count DWORDs, then two keys of 12
    // bytes. The keys therefore start at 13 and 25, and the last DWORD of the first is at 21. The
    // size is asserted because the reads below depend on it.
    ASSERT_EQ(size, 5u + 8u + 24u);
    EXPECT_STREQ(static_cast<const char*>(data), "Walk");
    EXPECT_EQ(dword_at(data, 5), 1u);   // mode
    EXPECT_EQ(dword_at(data, 9), 2u);   // count
    EXPECT_EQ(dword_at(data, 21), 7u);  // first key's value
    EXPECT_EQ(dword_at(data, 25), 80u);
    keys->Unlock();
    keys->Release();

    ID3DXFileData* mesh = nullptr;
    ASSERT_EQ(e->GetDataObjectByName("Body", &mesh), S_OK);
    mesh->GetType(&type);
    EXPECT_EQ(type, TID_D3DRMMesh);
    ASSERT_EQ(mesh->Lock(&size, &data), S_OK);
    // 5 vertices of 3 floats, 2 faces of 4 and 3 indices, with counts.
    EXPECT_EQ(size, 4u + 60u + 4u + (4u + 16u) + (4u + 12u));
    // Offsets follow from the layout: the vertex count fills 0 to 3, so the first x is at 4. 60
    // bytes of vertices put the face count at 64 and the first face's own count at 68. Its four
    // indices end at 88, where the second face's count of 3 begins.
    EXPECT_EQ(float_at(data, 4), -1.0f);
    EXPECT_EQ(dword_at(data, 64), 2u);
    EXPECT_EQ(dword_at(data, 68), 4u);
    EXPECT_EQ(dword_at(data, 88), 3u);
    SIZE_T children = 0;
    mesh->GetChildren(&children);
    EXPECT_EQ(children, 7u);
    ID3DXFileData* weights = nullptr;
    ASSERT_EQ(mesh->GetChild(6, &weights), S_OK);
    ASSERT_EQ(weights->Lock(&size, &data), S_OK);
    EXPECT_STREQ(static_cast<const char*>(data), "Bone2");
    // "Bone2" with its terminator takes 6 bytes, then come a count, three indices, three weights
    // and a 4x4 matrix of 64 bytes.
    EXPECT_EQ(size, 6u + 4u + 12u + 12u + 64u);
    // The matrix starts at 34, and element 13 is the second entry of its fourth row, at byte 34 +
    // 52 = 86.
    EXPECT_EQ(float_at(data, 6 + 4 + 12 + 12 + 13 * 4), -2.0f);
    weights->Release();
    mesh->Release();

    // A reference child answers the object it names.
    ID3DXFileData* walk = nullptr;
    ASSERT_EQ(e->GetChild(4, &walk), S_OK);
    ID3DXFileData* anim = nullptr;
    ASSERT_EQ(walk->GetChild(0, &anim), S_OK);
    ID3DXFileData* ref = nullptr;
    ASSERT_EQ(anim->GetChild(0, &ref), S_OK);
    EXPECT_TRUE(ref->IsReference());
    char name[16];
    // Passes the buffer's capacity in.
    SIZE_T n = sizeof name;
    ASSERT_EQ(ref->GetName(name, &n), S_OK);
    EXPECT_STREQ(name, "Bone1");
    ref->GetType(&type);
    EXPECT_EQ(type, TID_D3DRMFrame);
    ref->Release();
    anim->Release();
    e->Release();
    // A data object outlives its enumeration.
    walk->GetName(name, &n);
    EXPECT_STREQ(name, "Walk");
    walk->Release();
}

TEST(XFile, BinaryAndCompressedFormsReadLikeTheText) {
    const Loaded text = load(bytes_of(kTwoBoneModel));
    ASSERT_EQ(text.hr, S_OK);
    const std::vector<uint8_t> bin = xfwrite::to_binary(kTwoBoneModel);
    // This variant has to unpack to the same data bytes as the others, since the trees compare raw
    // hex.
    const std::vector<uint8_t> bin64 = xfwrite::to_binary(kTwoBoneModel, true);
    const struct {
        const char* form;
        std::vector<uint8_t> file;
    } forms[] = {
        {"bin", bin},
        {"bin 64-bit", bin64},
        {"tzip", xfwrite::compress(bytes_of(kTwoBoneModel))},
        {"bzip", xfwrite::compress(bin)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        // Catches a writer that produced nothing, which would otherwise look like a reader
        // failure.
        ASSERT_FALSE(f.file.empty());
        const Loaded other = load(f.file);
        EXPECT_EQ(other.hr, S_OK);
        EXPECT_EQ(other.tree, text.tree);
    }
}

TEST(XFile, CompressedBlocksArePrimedWithTheBlockBefore) {
    // A file over two blocks whose second block repeats the first: only a
    // reader that primes the second block with the first inflates it.
    std::string text = "xof 0303txt 0032\n";
    std::string body;
    // Lines are 20 to 22 bytes long and the number wraps at 997, so the text repeats every 21,824
    // bytes. That is less than the 32 KB of an MSZIP block, so at 40,000 bytes the second block
    // consists of text whose earlier copy lies in the first. The numbers vary so that a match
    // cannot simply be found a line or two back.
    for (int i = 0; body.size() < 40000; ++i) body += "Header { 1; 0; " + std::to_string(i % 997) + "; }\n";
    text += body;
    const std::vector<uint8_t> plain = bytes_of(text.c_str());
    const std::vector<uint8_t> packed = xfwrite::compress(plain);
    const Loaded a = load(plain);
    const Loaded b = load(packed);
    // Asserted first, because two failed loads would have equal, empty trees.
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_EQ(a.tree, b.tree);
}

TEST(XFile, CountsAndSizesAreBoundedByTheData) {
    const std::string head = "xof 0303txt 0032\n";
    const std::vector<uint8_t> bin = xfwrite::to_binary(kTwoBoneModel);
    // Cuts the last 40 bytes, so the input runs out while objects are still open.
    std::vector<uint8_t> short_bin(bin.begin(), bin.end() - 40);
    std::vector<uint8_t> bad_total = xfwrite::compress(bytes_of(kTwoBoneModel));
    // Byte 16 is the first after the 16-character header. Flipping one bit makes the stated size
    // disagree with the data that unpacks.
    bad_total[16] ^= 0x40;
    std::vector<uint8_t> bad_block = xfwrite::compress(bytes_of(kTwoBoneModel));
    bad_block[22] = 'X';  // the block's "CK"
    std::vector<uint8_t> huge_list = bytes_of("xof 0303bin 0032");
    // The stream ends right after a list that claims a huge number of integers, so the count has
    // to be checked against the bytes that remain before it is used to read or allocate.
    for (uint8_t b : std::initializer_list<uint8_t>{1, 0, 6, 0, 0, 0, 'H', 'e', 'a', 'd', 'e', 'r', 10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0x7F})
        huge_list.push_back(b);
    // Each case expects a specific code, not just any failure. "MeshFace { 1000000; 1, 2, 3; }"
    // promises a million indices and gives three, which is a bad array size, while "Header { 1; }"
    // has no array and simply runs out of values.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        HRESULT hr;
    } cases[] = {
        {"array longer than its values", bytes_of((head + "MeshFace { 1000000; 1, 2, 3; }").c_str()),
         D3DXFERR_BADARRAYSIZE},
        {"too few values", bytes_of((head + "Header { 1; }").c_str()), D3DXFERR_BADVALUE},
        {"unknown template", bytes_of((head + "Nothing { 1; }").c_str()), D3DXFERR_BADTYPE},
        {"missing reference", bytes_of((head + "Frame A { { B } }").c_str()), D3DXFERR_BADDATAREFERENCE},
        {"unclosed object", bytes_of((head + "Frame A { Frame B {").c_str()), D3DXFERR_PARSEERROR},
        {"not an X file", bytes_of("xyz 0303txt 0032"), D3DXFERR_BADFILETYPE},
        {"float size", bytes_of("xof 0303txt 0016"), D3DXFERR_BADFILEFLOATSIZE},
        {"truncated binary", short_bin, D3DXFERR_PARSEERROR},
        {"integer list past the end", huge_list, D3DXFERR_PARSEERROR},
        {"compressed size wrong", bad_total, D3DXFERR_BADFILE},
        {"compressed block damaged", bad_block, D3DXFERR_BADFILE},
        {"short header", bytes_of("xof 0303"), D3DXFERR_BADFILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.file).hr, c.hr);
    }
}

TEST(XFile, TemplatesRegisterFromTheFileOrAnEnumeration) {
    // A file's own template serves its objects; a second file sees it only
    // after RegisterEnumTemplates.
    const std::string own = "xof 0303txt 0032\ntemplate Pair { <01234567-89AB-CDEF-0123-456789ABCDEF> "
                            "WORD a; DOUBLE b; }\nPair P { 3; 0.5; }\n";
    ID3DXFile* xf = nullptr;
    ASSERT_EQ(D3DXFileCreate(&xf), S_OK);
    D3DXF_FILELOADMEMORY mem{own.data(), own.size()};
    ID3DXFileEnumObject* e = nullptr;
    ASSERT_EQ(xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
    ID3DXFileData* p = nullptr;
    // Only data objects are enumerated, so child 0 is P even though the template comes before it
    // in the file.
    ASSERT_EQ(e->GetChild(0, &p), S_OK);
    const void* data = nullptr;
    SIZE_T size = 0;
    p->Lock(&size, &data);
    // A WORD and a DOUBLE are packed without padding, 2 + 8 bytes. The double therefore sits
    // unaligned at offset 2 and is copied out rather than read in place.
    ASSERT_EQ(size, 10u);
    double b;
    std::memcpy(&b, static_cast<const uint8_t*>(data) + 2, 8);
    EXPECT_EQ(b, 0.5);
    p->Release();

    const std::string user = "xof 0303txt 0032\nPair Q { 4; 1.5; }\n";
    D3DXF_FILELOADMEMORY mem2{user.data(), user.size()};
    ID3DXFileEnumObject* e2 = nullptr;
    // The same file object has already parsed a file declaring Pair, so this failure shows that
    // parsing alone does not register a file's templates with it.
    EXPECT_EQ(xf->CreateEnumObject(&mem2, D3DXF_FILELOAD_FROMMEMORY, &e2), D3DXFERR_BADTYPE);
    EXPECT_EQ(xf->RegisterEnumTemplates(e), S_OK);
    EXPECT_EQ(xf->CreateEnumObject(&mem2, D3DXF_FILELOAD_FROMMEMORY, &e2), S_OK);
    e2->Release();
    e->Release();
    xf->Release();
}

// A file read again reads as the templates known now say, whatever read
// the same bytes before: the standard ones alone do not know "Ray", two
// registered texts give it different members, and a template the file
// took from an enumeration counts too.
TEST(XFile, AFileReadAgainReadsByTheTemplatesKnownNow) {
    // Both declarations share one name and GUID and differ only in the last member: FLOAT makes
    // the object 12 + 4 = 16 bytes, WORD makes it 12 + 2 = 14. The size alone tells which one was
    // used.
    const std::string floats = "xof 0303txt 0032\ntemplate Ray { <0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0> "
                               "Vector from; FLOAT length; }\n";
    const std::string words = "xof 0303txt 0032\ntemplate Ray { <0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0> "
                              "Vector from; WORD length; }\n";
    const std::string user = "xof 0303txt 0032\nRay R { 1.0; 2.0; 3.0;; 4; }\n";
    // Reads the same user bytes with a new file object each time, adding the given template text
    // to the standard ones, or nothing when own is null. It reports the object's size and last
    // member; after a failed read, size is 0 and last is left as it was.
    const auto read = [&](const std::string* own, SIZE_T* size, uint32_t* last) {
        ID3DXFile* xf = nullptr;
        EXPECT_EQ(D3DXFileCreate(&xf), S_OK);
        EXPECT_EQ(xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
        if (own) {
            EXPECT_EQ(xf->RegisterTemplates(own->data(), own->size()), S_OK);
        }
        D3DXF_FILELOADMEMORY mem{user.data(), user.size()};
        ID3DXFileEnumObject* e = nullptr;
        const HRESULT hr = xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e);
        xf->Release();
        *size = 0;
        if (FAILED(hr)) return hr;
        ID3DXFileData* r = nullptr;
        EXPECT_EQ(e->GetChild(0, &r), S_OK);
        const void* data = nullptr;
        EXPECT_EQ(r->Lock(size, &data), S_OK);
        *last = *size >= 14 ? dword_at(data, 12) & (*size == 14 ? 0xFFFFu : 0xFFFFFFFFu) : 0;
        r->Unlock();
        r->Release();
        e->Release();
        return hr;
    };
    // The second round repeats each read after the other template sets have seen the same bytes,
    // so a result remembered by content alone would come out wrong.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SIZE_T size = 0;
        uint32_t last = 0;
        ASSERT_EQ(read(&floats, &size, &last), S_OK);
        EXPECT_EQ(size, 16u);
        EXPECT_EQ(last, 0x40800000u) << "4.0f";
        // Sits between two successful reads of the same bytes, so a stale success would show here.
        EXPECT_EQ(read(nullptr, &size, &last), D3DXFERR_BADTYPE);
        ASSERT_EQ(read(&words, &size, &last), S_OK);
        EXPECT_EQ(size, 14u);
        EXPECT_EQ(last, 4u);
    }

    // Templates taken from an enumeration.
    ID3DXFile* taker = nullptr;
    ASSERT_EQ(D3DXFileCreate(&taker), S_OK);
    ASSERT_EQ(taker->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
    // The words text already carries the header and the template; appending an object makes one
    // file that holds both.
    const std::string declares = words + "Ray S { 0.0; 0.0; 0.0;; 1; }\n";
    D3DXF_FILELOADMEMORY mem{declares.data(), declares.size()};
    ID3DXFileEnumObject* e = nullptr;
    ASSERT_EQ(taker->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
    ASSERT_EQ(taker->RegisterEnumTemplates(e), S_OK);
    // Releasing the enumeration before the next read shows that the registered templates do not
    // depend on it.
    e->Release();
    D3DXF_FILELOADMEMORY use{user.data(), user.size()};
    ASSERT_EQ(taker->CreateEnumObject(&use, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
    ID3DXFileData* r = nullptr;
    ASSERT_EQ(e->GetChild(0, &r), S_OK);
    const void* data = nullptr;
    SIZE_T size = 0;
    ASSERT_EQ(r->Lock(&size, &data), S_OK);
    // 14 bytes means the WORD version taken from the enumeration was used, not the FLOAT version
    // that read these bytes earlier.
    EXPECT_EQ(size, 14u);
    r->Release();
    e->Release();
    taker->Release();
}

// A registration text is read once and copied after that: each file still
// gets every template it declares (here one built on a standard template),
// a text that fails still fails, and a text with data objects, which reads
// differently by what was registered before it, is read again each time.
TEST(XFile, RegisteredTextsReadAlikeInEveryFile) {
    const std::string own = "xof 0303txt 0032\ntemplate Ray { <0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9> "
                            "Vector from; FLOAT length; }\n";
    // The closing brace is absent, so the text must fail to parse.
    const std::string bad = "xof 0303txt 0032\ntemplate Ray2 { <0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FA> ";
    const std::string mixed = "xof 0303txt 0032\nVector V { 1.0; 2.0; 3.0; }\n";
    const std::string user = "xof 0303txt 0032\nRay R { 1.0; 2.0; 3.0;; 4.0; }\n";
    // Each round starts from a new file object, so the later ones register texts that have been
    // seen before.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ID3DXFile* xf = nullptr;
        ASSERT_EQ(D3DXFileCreate(&xf), S_OK);
        EXPECT_EQ(xf->RegisterTemplates(bad.data(), bad.size()), D3DXFERR_PARSEERROR);
        // The same text fails here and succeeds two calls later: Vector is unknown until the
        // standard templates are registered. The order of these calls is the point, and a
        // remembered result from either one would break the other.
        EXPECT_EQ(xf->RegisterTemplates(mixed.data(), mixed.size()), D3DXFERR_BADTYPE);
        ASSERT_EQ(xf->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
        EXPECT_EQ(xf->RegisterTemplates(mixed.data(), mixed.size()), S_OK);
        // Has to follow the standard templates, since Ray has a Vector member.
        ASSERT_EQ(xf->RegisterTemplates(own.data(), own.size()), S_OK);
        D3DXF_FILELOADMEMORY mem{user.data(), user.size()};
        ID3DXFileEnumObject* e = nullptr;
        ASSERT_EQ(xf->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
        xf->Release();
        ID3DXFileData* r = nullptr;
        ASSERT_EQ(e->GetChild(0, &r), S_OK);
        const void* data = nullptr;
        SIZE_T size = 0;
        ASSERT_EQ(r->Lock(&size, &data), S_OK);
        ASSERT_EQ(size, 16u);
        // The Vector fills bytes 0 to 11, so its z is at 8 and length follows at 12.
        EXPECT_EQ(float_at(data, 8), 3.0f);
        EXPECT_EQ(float_at(data, 12), 4.0f);
        r->Unlock();
        r->Release();
        e->Release();
    }

    // Templates taken from an enumeration stay with the file that took them.
    const std::string pair = "xof 0303txt 0032\ntemplate Pair { <0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FB> WORD a; }\n"
                             "Pair P { 3; }\n";
    const std::string pair_user = "xof 0303txt 0032\nPair Q { 4; }\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ID3DXFile* taker = nullptr;
        ASSERT_EQ(D3DXFileCreate(&taker), S_OK);
        ASSERT_EQ(taker->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
        D3DXF_FILELOADMEMORY mem{pair.data(), pair.size()};
        ID3DXFileEnumObject* e = nullptr;
        ASSERT_EQ(taker->CreateEnumObject(&mem, D3DXF_FILELOAD_FROMMEMORY, &e), S_OK);
        EXPECT_EQ(taker->RegisterEnumTemplates(e), S_OK);
        D3DXF_FILELOADMEMORY use{pair_user.data(), pair_user.size()};
        ID3DXFileEnumObject* e2 = nullptr;
        EXPECT_EQ(taker->CreateEnumObject(&use, D3DXF_FILELOAD_FROMMEMORY, &e2), S_OK);
        // The check above lets the test continue on failure, so the pointer may still be null
        // here.
        if (e2) e2->Release();
        e->Release();
        taker->Release();

        // A second file object with only the standard templates reads the same bytes. It must
        // still reject Pair, although the first one has just accepted it.
        ID3DXFile* other = nullptr;
        ASSERT_EQ(D3DXFileCreate(&other), S_OK);
        ASSERT_EQ(other->RegisterTemplates(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), S_OK);
        ID3DXFileEnumObject* e3 = nullptr;
        EXPECT_EQ(other->CreateEnumObject(&use, D3DXF_FILELOAD_FROMMEMORY, &e3), D3DXFERR_BADTYPE);
        other->Release();
    }
}

}  // namespace
