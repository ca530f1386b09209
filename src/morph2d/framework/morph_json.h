// The Framework's JSON reader: a tolerant single-pass parser into a tree of
// Utils::Value objects. It skips what it does not recognise between tokens,
// checks only the length of the literals, and gives up the whole document on
// the first error. Lookups never fail: a miss gives the shared null value, a
// wrong type the shared error value, whose conversions give the caller's
// defaults.
#pragma once

#include "morph2d/framework/mph_containers.h"
#include "morph2d/framework/mph_string.h"

#include <cstdint>

namespace Utils {

class Value {
public:
    Value() = default;
    virtual ~Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    virtual mphString ToText(const mphString& defaultValue = "", const mphString& indent = "") = 0;
    const char* ToRawText(const mphString& defaultValue = "", const mphString& indent = "");
    virtual int32_t ToInt(int32_t defaultValue = 0) { return defaultValue; }
    virtual float ToFloat(float defaultValue = 0.0f) { return defaultValue; }
    virtual bool ToBoolean(bool defaultValue = false) { return defaultValue; }
    virtual int32_t GetSize() { return 0; }
    // A non-array without a default list answers the shared empty list.
    virtual mphVector<Value*>* GetArray(mphVector<Value*>* defaultValue = nullptr);
    virtual mphMap<mphString, Value*>* GetMap(mphMap<mphString, Value*>* defaultValue = nullptr) {
        return defaultValue;
    }
    virtual Value& At(const char* key);
    virtual Value& At(const mphString& key);
    virtual Value& At(int32_t index);
    virtual const mphVector<mphString>* GetKeys();
    virtual bool IsError() { return false; }
    virtual bool IsNull() { return false; }
    virtual bool IsBoolean() { return false; }
    virtual bool IsFloat() { return false; }
    virtual bool IsString() { return false; }
    virtual bool IsArray() { return false; }
    virtual bool IsMap() { return false; }
    virtual bool Equals(bool) const { return false; }
    virtual bool Equals(float) const { return false; }
    virtual bool Equals(const char*) const { return false; }
    virtual bool Equals(const mphString&) const { return false; }
    virtual bool IsShared() const { return false; }
    virtual Value* SetError(const char* text);

    Value& operator[](const char* key) { return At(key); }
    Value& operator[](int32_t index) { return At(index); }

    static Value* True;
    static Value* False;
    static Value* ErrorValue;
    static Value* Null;
    static mphVector<mphString>* EmptyKeys;
    static mphVector<Value*>* EmptyArray;

    // Made by MorphFramework::Initialize, released by MorphFramework::Dispose.
    static void CreateSharedValues();
    static void ReleaseSharedValues();

protected:
    mphString _stringBuffer;
};

class String : public Value {
public:
    explicit String(const mphString& text) { _stringBuffer = text; }
    mphString ToText(const mphString&, const mphString&) override { return _stringBuffer; }
    bool IsString() override { return true; }
    bool Equals(const char* text) const override { return _stringBuffer == text; }
    bool Equals(const mphString& text) const override { return _stringBuffer == text; }
};

class Error : public String {
public:
    Error(const mphString& text, bool shared) : String(text), _shared(shared) {}
    bool IsError() override { return true; }
    bool IsShared() const override { return _shared; }
    Value* SetError(const char* text) override {
        _stringBuffer = text;
        return this;
    }

private:
    bool _shared;
};

class NullValue : public Value {
public:
    NullValue() { _stringBuffer = "NullValue"; }
    mphString ToText(const mphString&, const mphString&) override { return _stringBuffer; }
    bool IsNull() override { return true; }
    bool IsShared() const override { return true; }
};

class Boolean : public Value {
public:
    explicit Boolean(bool value) : _value(value) { _stringBuffer = value ? "true" : "false"; }
    mphString ToText(const mphString&, const mphString&) override { return _stringBuffer; }
    bool ToBoolean(bool) override { return _value; }
    bool IsBoolean() override { return true; }
    bool Equals(bool value) const override { return _value == value; }
    bool IsShared() const override { return true; }

private:
    bool _value;
};

class Float : public Value {
public:
    explicit Float(float value) : _value(value) {}
    mphString ToText(const mphString&, const mphString&) override;
    // Truncates toward zero; beyond the 32-bit range it saturates, NaN gives 0.
    int32_t ToInt(int32_t) override;
    float ToFloat(float) override { return _value; }
    bool IsFloat() override { return true; }
    bool Equals(float value) const override { return _value == value; }

private:
    float _value;
};

class Array : public Value {
public:
    Array() = default;
    ~Array() override;
    mphString ToText(const mphString& defaultValue, const mphString& indent) override;
    int32_t GetSize() override { return _array.GetSize(); }
    mphVector<Value*>* GetArray(mphVector<Value*>*) override { return &_array; }
    Value& At(int32_t index) override;
    using Value::At;
    bool IsArray() override { return true; }
    void Add(Value* value) { _array.Add(value); }

private:
    mphVector<Value*> _array;
};

class Map : public Value {
public:
    Map() = default;
    ~Map() override;
    mphString ToText(const mphString& defaultValue, const mphString& indent) override;
    int32_t GetSize() override { return GetKeys()->GetSize(); }
    mphMap<mphString, Value*>* GetMap(mphMap<mphString, Value*>*) override { return &_map; }
    Value& At(const char* key) override;
    Value& At(const mphString& key) override;
    using Value::At;
    const mphVector<mphString>* GetKeys() override;
    bool IsMap() override { return true; }
    // Stores under the key: a repeated key keeps its place and takes the new
    // value (the old one is deleted).
    void Put(const mphString& key, Value* value);

private:
    mphMap<mphString, Value*> _map;
    mphVector<mphString>* _keys = nullptr;
};

}  // namespace Utils

class MorphJson {
public:
    // Null after any parse error.
    static MorphJson* Create(const uint8_t* buffer, uint32_t size);
    static void Delete(MorphJson* json);

    MorphJson() = default;
    virtual ~MorphJson();
    MorphJson(const MorphJson&) = delete;
    MorphJson& operator=(const MorphJson&) = delete;

    // Parses the bytes into the root; false on an error, when the root holds
    // the error line text (or an empty error value).
    bool ParseBytes(const uint8_t* buffer, uint32_t size);
    Utils::Value& GetRoot() const { return *_root; }
    // The specific message of the last parse, or null.
    const char* GetParseError() const { return _error; }

    // Nesting deeper than this fails the document.
    static constexpr int32_t kMaxDepth = 256;

private:
    Utils::Value* ParseValue(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth);
    mphString ParseString(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd);
    Utils::Value* ParseArray(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth);
    Utils::Value* ParseObject(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd, int32_t depth);
    Utils::Value* ParseNumber(const char* buffer, uint32_t length, uint32_t begin, uint32_t* outEnd);

    const char* _error = nullptr;
    int32_t _lineCount = 0;
    Utils::Value* _root = nullptr;
};
