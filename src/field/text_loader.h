// The keyword text loader under the material extension file and the field
// settings file: it reads a whole file, cuts it into tokens (", \t\r\n"
// separate them, double quotes keep separators inside one, "//" comments out
// the rest of its line), offers one token of push-back, classifies tokens
// and writes error lines that name the loader, the file and the line.
//
// A derived class supplies the grammar in `Parse`, which receives the first
// token and pulls the rest with `NextToken`. Error lines go to the log as
// text: "<name>: error: file(<path>): line(<n>): <message>", the message in
// the system code page. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dunvel::field {

// A message of the loaders in the system code page (they are written here as
// UTF-16 and converted once); the returned text lives as long as the process.
const char* AnsiMessage(const char16_t* text);

class CTextLoader {
public:
    // `name` is the derived class's own name, the first item of its error lines.
    explicit CTextLoader(const char* name);
    CTextLoader(const CTextLoader&) = delete;
    CTextLoader& operator=(const CTextLoader&) = delete;

    virtual void PrintLine(const char* line);
    virtual const char* Separators() const;
    virtual bool IsComment(const char* token) const;
    virtual bool IsKeyword(const char* token) const;
    // A decimal digit, '+' or '-' first.
    virtual bool IsInteger(const char* token) const;
    // An integer's first character, or '.'.
    virtual bool IsNumber(const char* token) const;
    // The grammar; true when the whole text was accepted. `first` is null for
    // a text without tokens.
    virtual bool Parse(const char* first) = 0;
    virtual ~CTextLoader() = 0;
    // Reads the file (a loose file first, else the archives; the path is in
    // the system code page) and parses it; false when it is missing, empty or
    // refused by the grammar.
    virtual bool Load(const char* path);

    bool LoadFromMemory(const void* bytes, size_t size);
    // The next token (the current one again after a push-back); null at the end.
    const char* NextToken();
    // Skips comment lines from the current token; the token afterwards.
    const char* SkipComments();
    // One error line: the loader's header, then the message formatted in the
    // runtime's printf dialect.
    void PrintError(const char* format, ...);

    // A decimal integer with an optional sign; what follows the digits is
    // ignored ("12abc" reads 12); saturates at the 32-bit range.
    static int32_t ToInteger(const char* token);
    // The longest prefix that is a decimal real number ("1.5x" reads 1.5); 0
    // when there is none.
    static float ToReal(const char* token);

    const std::string& Path() const { return path; }

protected:
    // Value readers of the grammars. A required value is the next token and
    // must be of its kind (false otherwise, the offending token current). An
    // optional value ends early, answering 0, at the end of the text or at a
    // keyword, which is pushed back; 1 when read, -1 when present but of the
    // wrong kind.
    bool RequireInteger(int32_t& out);
    bool RequireReal(float& out);
    bool RequireName(std::string& out);  // any token but a keyword
    int OptionalInteger(int32_t& out);
    int OptionalReal(float& out);
    // Prints `message` (a format ending in "%s") with the current token, or
    // "null" when there is none; answers false for the grammar to return.
    bool Fail(const char16_t* message);

    std::string name;
    std::string path = "*";
    std::vector<char> text;   // the file's bytes and two zeros, for counting lines
    char* workBase = nullptr;  // the copy being cut up, during a parse only
    char* token = nullptr;
    int32_t pushBack = 0;

private:
    // Cuts the next token out of the working copy; a non-null `start` restarts
    // the cursor there.
    char* TokenizeQuoted(char* start, const char* separators);
    int32_t LineOfToken() const;

    char* cursor_ = nullptr;
};

}  // namespace dunvel::field
