#pragma once

// The X-file reader's token stream: both encodings, text and binary (either
// plain or in compressed blocks), become one list of names, strings, numbers,
// GUIDs and punctuation.

#include "platform/d3dx9/d3dx9_xfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::xfile {

enum class Tok { name, string, integer, floating, guid, obrace, cbrace, obracket, cbracket, oangle, cangle,
                 semicolon, comma, dot, kw_template, kw_array, end };

struct Token {
    Tok kind = Tok::end;
    std::string text;  // name, string, or a keyword's type name
    double number = 0;
    uint32_t integer = 0;
    GUID guid{};
};

// The tokens of a file body after its 16-byte header; `doubles` when the
// binary encoding's floating-point numbers are 64-bit.
HRESULT read_tokens(const uint8_t* body, size_t n, bool text, bool doubles, std::vector<Token>* out);

// Inflates the compressed body: after the 16-byte header, a DWORD with the
// whole decompressed size (header included), then blocks of WORD
// decompressed size, WORD compressed size, "CK" and raw deflate data.
HRESULT inflate_blocks(const uint8_t* p, size_t n, std::vector<uint8_t>* out);

}  // namespace platform::xfile
