/*
 * Parses JSON bytes into a tree of Value objects and answers lookups in it. ParseBytes starts the
 * descent: ParseValue hands the next known character to the string, number, array or object
 * parser, and each reports through outEnd where it stopped, so its caller can go on from there.
 * Failure travels in _error, which the container parsers test after each nested call. Literals,
 * misses and wrong-type lookups answer shared static objects, so CreateSharedValues has to run
 * before the first parse.
 */
#include "morph2d/framework/morph_json.h"

#include "morph2d/framework/morph_framework.h"
#include "platform/win32/crt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Utils {

Value* Value::True = nullptr;
Value* Value::False = nullptr;
Value* Value::ErrorValue = nullptr;
Value* Value::Null = nullptr;
mphVector<mphString>* Value::EmptyKeys = nullptr;
mphVector<Value*>* Value::EmptyArray = nullptr;

namespace {
// The same literal can sit in many trees, so a container frees only the values that deny IsShared.
void delete_owned(Value* value) {
    if (value && !value->IsShared()) MorphDelete(value);
}
}  // namespace

void Value::CreateSharedValues() {
    True = MorphNew<Boolean>(true);
    False = MorphNew<Boolean>(false);
    ErrorValue = MorphNew<Error>("ERROR", true);
    Null = MorphNew<NullValue>();
    EmptyKeys = MorphNew<mphVector<mphString>>();
    EmptyArray = MorphNew<mphVector<Value*>>();
}

// Parsed trees must be gone by now: deleting one later would call IsShared on a freed literal.
void Value::ReleaseSharedValues() {
    MorphDelete(True);
    MorphDelete(False);
    MorphDelete(ErrorValue);
    MorphDelete(Null);
    MorphDelete(EmptyKeys);
    MorphDelete(EmptyArray);
    True = False = ErrorValue = Null = nullptr;
    EmptyKeys = nullptr;
    EmptyArray = nullptr;
}

const char* Value::ToRawText(const mphString& defaultValue, const mphString& indent) {
    mphString text = ToText(defaultValue, indent);
    // The returned pointer leads into this buffer, so it holds only until the text is rewritten or
    // the value is deleted.
    _stringBuffer = text;
    return _stringBuffer.GetText();
}

// Values of different trees answer the same EmptyArray, so callers must not add to it.
mphVector<Value*>* Value::GetArray(mphVector<Value*>* defaultValue) {
    return defaultValue ? defaultValue : EmptyArray;
}

// Keeps chained lookups going: if a map has no "a", root["a"] gives Null, and ["b"] on that gives
// ErrorValue. The next failed lookup overwrites the text, so it has to be read at once.
Value& Value::At(const char*) { return *ErrorValue->SetError("Error:type mismatch"); }
Value& Value::At(const mphString&) { return *ErrorValue->SetError("Error:type mismatch"); }
Value& Value::At(int32_t) { return *ErrorValue->SetError("Error:type mismatch"); }

const mphVector<mphString>* Value::GetKeys() { return EmptyKeys; }

Value* Value::SetError(const char* text) {
    _stringBuffer = text;
    return Null;
}

mphString Float::ToText(const mphString&, const mphString&) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(_value));
    if (buffer[sizeof buffer - 2] != '\0') {
        // Only the largest magnitudes need more than the buffer.
        int needed = std::snprintf(nullptr, 0, "%f", static_cast<double>(_value));
        char* block = static_cast<char*>(MorphAllocate(static_cast<uint32_t>(needed) + 1));
        std::snprintf(block, static_cast<size_t>(needed) + 1, "%f", static_cast<double>(_value));
        _stringBuffer = mphString(block, needed, true);
        return _stringBuffer;
    }
    _stringBuffer = buffer;
    return _stringBuffer;
}

int32_t Float::ToInt(int32_t) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(_value)) return 0;
    // A float holds 2^31 exactly but not INT32_MAX, so this bound catches the first value too
    // large for the cast.
    if (_value >= 2147483648.0f) return INT32_MAX;
    if (_value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(_value);
}

Array::~Array() {
    for (int32_t i = 0; i < _array.GetSize(); ++i) delete_owned(_array[i]);
}

mphString Array::ToText(const mphString&, const mphString& indent) {
    mphString text = indent + "[\n";
    for (int32_t i = 0; i < _array.GetSize(); ++i) {
        Value* element = _array[i] ? _array[i] : Null;
        text += indent + "\t" + element->ToText(indent + "\t", "") + "\n";
    }
    text += indent + "]\n";
    _stringBuffer = text;
    return _stringBuffer;
}

// A bad index gives the shared error, but a null slot within range gives Null, so IsError and
// IsNull tell the two apart.
Value& Array::At(int32_t index) {
    if (index < 0 || index >= _array.GetSize()) return *ErrorValue->SetError("Error:index out of bounds");
    Value* value = _array[index];
    return value ? *value : *Null;
}

Map::~Map() {
    for (int32_t i = 0; i < _map.GetSize(); ++i) delete_owned(_map.GetPair(i).Second);
    MorphDelete(_keys);
}

// Keys are written without quotes, so in general the text does not parse back.
mphString Map::ToText(const mphString&, const mphString& indent) {
    mphString text = indent + "{\n";
    for (int32_t i = 0; i < _map.GetSize(); ++i) {
        const mphPair<mphString, Value*>& pair = _map.GetPair(i);
        Value* value = pair.Second ? pair.Second : Null;
        text += indent + "\t" + pair.First + " : " + value->ToText(indent + "\t", "") + "\n";
    }
    text += indent + "}\n";
    _stringBuffer = text;
    return _stringBuffer;
}

Value& Map::At(const char* key) {
    for (int32_t i = 0; i < _map.GetSize(); ++i) {
        const mphPair<mphString, Value*>& pair = _map.GetPair(i);
        if (pair.First == key) return pair.Second ? *pair.Second : *Null;
    }
    return *Null;
}

Value& Map::At(const mphString& key) {
    Value* value = _map[key];
    return value ? *value : *Null;
}

const mphVector<mphString>* Map::GetKeys() {
    // Built on the first call and then kept. Later keys are not added and GetSize counts this
    // list, so fill the map before asking for either.
    if (!_keys) {
        _keys = MorphNew<mphVector<mphString>>();
        for (int32_t i = 0; i < _map.GetSize(); ++i) _keys->Add(_map.GetPair(i).First);
    }
    return _keys;
}

void Map::Put(const mphString& key, Value* value) {
    Value*& slot = _map[key];
    // A new key's slot has to start as null, because it is read here before it is assigned. The
    // comparison keeps a value that is put again under its own key from being deleted and then
    // stored.
    if (slot != value) delete_owned(slot);
    slot = value;
}

}  // namespace Utils

using Utils::Value;

// On failure the error message goes away with the object; a caller that needs GetParseError has to
// run ParseBytes on its own MorphJson.
MorphJson* MorphJson::Create(const uint8_t* buffer, uint32_t size) {
    MorphJson* json = MorphNew<MorphJson>();
    if (!json->ParseBytes(buffer, size)) {
        MorphDelete(json);
        return nullptr;
    }
    return json;
}

void MorphJson::Delete(MorphJson* json) { MorphDelete(json); }

MorphJson::~MorphJson() {
    if (_root && !_root->IsShared()) MorphDelete(_root);
}

// Can be called again on the same object, which deletes the old tree and ends all references into
// it. Only the first value is read, so 1 followed by other text still parses as 1.
bool MorphJson::ParseBytes(const uint8_t* buffer, uint32_t size) {
    if (_root && !_root->IsShared()) MorphDelete(_root);
    _root = nullptr;
    _error = nullptr;
    _lineCount = 0;
    uint32_t end = 0;
    const char* text = reinterpret_cast<const char*>(buffer);
    _root = buffer ? ParseValue(text, size, 0, &end, 0) : nullptr;
    if (!buffer && !_error) _error = "illegal end of value";
    if (_error) {
        if (_root && !_root->IsShared()) MorphDelete(_root);
        char line[256];
        std::snprintf(line, sizeof line, "Json parse error : @line %d\n", _lineCount + 1);
        _root = MorphNew<Utils::String>(line);
        MORPH_LOG_INFO("%s\n", _root->ToRawText());
        return false;
    }
    // No value and no error means that the first known character was a closing bracket. This Error
    // is not shared, so it is freed with the document.
    if (!_root) {
        _root = MorphNew<Utils::Error>("", false);
        return false;
    }
    return true;
}

Value* MorphJson::ParseValue(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth) {
    if (_error) return nullptr;
    // Bounds the recursion. The root has depth 0 and each container adds one, so 256 nested arrays
    // pass and 257 fail.
    if (depth > kMaxDepth) {
        _error = "nesting too deep";
        return nullptr;
    }
    for (uint32_t i = begin; i < length; ++i) {
        switch (buffer[i]) {
            case '\n':
                ++_lineCount;
                break;
            case '"': {
                mphString text = ParseString(buffer, length, i + 1, outEnd);
                if (_error) return nullptr;
                return MorphNew<Utils::String>(text);
            }
            // The container parsers consume separating commas themselves, so one found here stands
            // where a value should be, as in [1,,2].
            case ',':
                _error = "illegal ',' position";
                return nullptr;
            case '-':
            case '.':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return ParseNumber(buffer, length, i, outEnd);
            case '[':
                return ParseArray(buffer, length, i + 1, outEnd, depth + 1);
            // Left for the scan in ParseArray to consume. For [] the value is null and outEnd is
            // 1, the index of the bracket, so the array ends empty; in [1,] the trailing comma
            // adds no element.
            case ']':
                *outEnd = i;
                return nullptr;
            case 'f':
                if (i + 4 < length) {
                    *outEnd = i + 5;
                    return Value::False;
                }
                _error = "parse false";
                return nullptr;
            case 'n':
                if (i + 3 < length) {
                    *outEnd = i + 4;
                    // A null answers IsShared, so no container would ever
                    // delete one of its own: every null is the shared one.
                    return Value::Null;
                }
                _error = "parse null";
                return nullptr;
            case 't':
                if (i + 3 < length) {
                    *outEnd = i + 4;
                    return Value::True;
                }
                _error = "parse true";
                return nullptr;
            case '{':
                return ParseObject(buffer, length, i + 1, outEnd, depth + 1);
            default:
                break;
        }
    }
    _error = "illegal end of value";
    return nullptr;
}

// Converts the longest run of number characters, copied out first so that the
// conversion can never read past the end of the data.
Value* MorphJson::ParseNumber(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd) {
    uint32_t stop = begin;
    while (stop < length) {
        const char c = buffer[stop];
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
            ++stop;
        } else {
            break;
        }
    }
    const uint32_t span = stop - begin;
    char local[128];
    // Up to 127 characters fit in the local array with their terminator.
    char* copy = span < sizeof local ? local : static_cast<char*>(MorphAllocate(span + 1));
    for (uint32_t k = 0; k < span; ++k) copy[k] = buffer[begin + k];
    copy[span] = '\0';
    char* converted = nullptr;
    // The conversion may stop before the run does, and outEnd follows the conversion: 1-2 gives 1
    // and ends at the minus sign. A lone minus gives 0 and ends where it began, and the
    // container's scan then skips it.
    const double value = std::strtod(copy, &converted);
    *outEnd = begin + static_cast<uint32_t>(converted - copy);
    // Has to come after outEnd is set, since converted points into the copy.
    if (copy != local) MorphDeallocate(copy);
    // Narrowing to float loses digits: 16777217 is stored as 16777216.
    return MorphNew<Utils::Float>(static_cast<float>(value));
}

mphString MorphJson::ParseString(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd) {
    mphString result;
    if (_error) {
        *outEnd = begin;
        return result;
    }
    // Start of the text seen but not yet copied. Plain runs are appended whole when an escape or
    // the closing quote is met.
    uint32_t pending = begin;
    for (uint32_t i = begin; i < length; ++i) {
        const char c = buffer[i];
        if (c == '"') {
            result.Append(buffer + pending, static_cast<int32_t>(i - pending));
            *outEnd = i + 1;
            return result;
        }
        if (c != '\\') continue;
        result.Append(buffer + pending, static_cast<int32_t>(i - pending));
        if (i + 1 >= length) {
            _error = "parse string/escape error";
            pending = length;
            break;
        }
        // Stepping over the escaped character keeps an escaped quote from ending the string.
        const char escaped = buffer[++i];
        switch (escaped) {
            case '"':
            case '/':
            case '\\': result.Append(1, escaped); break;
            case 'b': result.Append(1, '\b'); break;
            case 'f': result.Append(1, '\f'); break;
            case 'n': result.Append(1, '\n'); break;
            case 'r': result.Append(1, '\r'); break;
            case 't': result.Append(1, '\t'); break;
            // The scan still goes on; callers test _error before they use the text.
            case 'u': _error = "parse string/unicode escape not supported"; break;
            default: break;
        }
        pending = i + 1;
    }
    _error = "parse string/illegal end";
    *outEnd = length;
    return mphString();
}

// Expects begin just past the opening bracket. The array owns the elements added so far, so
// deleting it on failure frees them too.
Value* MorphJson::ParseArray(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth) {
    auto* array = MorphNew<Utils::Array>();
    uint32_t i = begin;
    while (i < length) {
        uint32_t valueEnd = i;
        Value* value = ParseValue(buffer, length, i, &valueEnd, depth);
        if (_error) {
            if (value && !value->IsShared()) MorphDelete(value);
            MorphDelete(array);
            return nullptr;
        }
        if (value) array->Add(value);
        bool next = false;
        // Text other than a newline, comma or closing bracket is skipped, so [1 2] yields the
        // single element 1.
        for (uint32_t j = valueEnd; j < length; ++j) {
            const char c = buffer[j];
            if (c == '\n') {
                ++_lineCount;
            } else if (c == ',') {
                i = j + 1;
                next = true;
                break;
            } else if (c == ']') {
                *outEnd = j + 1;
                return array;
            }
        }
        if (!next) break;
    }
    MorphDelete(array);
    _error = "illegal end of parseObject";
    return nullptr;
}

// Each round reads a key, a colon and a value, then a comma or the closing brace. The map owns the
// values stored so far, so the error exits only have to delete the map.
Value* MorphJson::ParseObject(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth) {
    auto* map = MorphNew<Utils::Map>();
    if (begin >= length) {
        _error = "illegal end of parseObject";
        MorphDelete(map);
        return nullptr;
    }
    bool pairRead = false;
    uint32_t i = begin;
    for (;;) {
        // Look for a key (or the end of the object).
        bool keyFound = false;
        // A closing brace is accepted here too, which covers both {} and a trailing comma, as in
        // {"a":1,}.
        for (; i < length; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                ++_lineCount;
            } else if (c == ':') {
                _error = "illegal ':' position";
            } else if (c == '}') {
                *outEnd = i + 1;
                if (_error) break;
                return map;
            } else if (c == '"') {
                keyFound = true;
                break;
            }
        }
        if (_error) {
            MorphDelete(map);
            return nullptr;
        }
        if (!keyFound) {
            _error = pairRead ? "':' not found" : "key not found";
            MorphDelete(map);
            return nullptr;
        }
        uint32_t keyEnd = i + 1;
        mphString key = ParseString(buffer, length, i + 1, &keyEnd);
        if (_error) {
            MorphDelete(map);
            return nullptr;
        }
        uint32_t colon = keyEnd;
        bool colonFound = false;
        for (; colon < length; ++colon) {
            const char c = buffer[colon];
            if (c == '\n') {
                ++_lineCount;
            } else if (c == '}') {
                // The scan runs on. If a colon follows, ParseValue returns at once because _error
                // is set; either way the map is deleted below.
                _error = "illegal '}' position";
            } else if (c == ':') {
                colonFound = true;
                break;
            }
        }
        if (!colonFound) {
            _error = "':' not found";
            MorphDelete(map);
            return nullptr;
        }
        uint32_t valueEnd = colon + 1;
        Value* value = ParseValue(buffer, length, colon + 1, &valueEnd, depth);
        if (_error) {
            if (value && !value->IsShared()) MorphDelete(value);
            MorphDelete(map);
            return nullptr;
        }
        // Ownership passes to the map, and a repeated key drops its earlier value. A null left by
        // a stray closing bracket is stored and reads as Null.
        map->Put(key, value);
        pairRead = true;
        bool next = false;
        for (uint32_t j = valueEnd; j < length; ++j) {
            const char c = buffer[j];
            if (c == '\n') {
                ++_lineCount;
            } else if (c == ',') {
                i = j + 1;
                next = true;
                break;
            } else if (c == '}') {
                *outEnd = j + 1;
                return map;
            }
        }
        if (!next) {
            _error = "illegal end of parseObject";
            MorphDelete(map);
            return nullptr;
        }
    }
}
