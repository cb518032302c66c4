#pragma once

// Typed reads of the JSON that arrives from the engine and from the other
// process. A value of the wrong type reads as absent, so that a message
// which does not fit is dropped by its reader instead of throwing: JsonCpp's
// own accessors throw on a type they cannot convert.

#include <json/json.h>

#include <cstdint>
#include <string>

namespace engine {
namespace json {

// The member `key` of `v` when `v` is an object that has it, else null.
inline const Json::Value* Member(const Json::Value& v, const char* key) {
    return v.isObject() ? v.find(key, key + std::char_traits<char>::length(key)) : nullptr;
}

inline bool Int(const Json::Value& v, const char* key, int& out) {
    const Json::Value* m = Member(v, key);
    if (!m || !m->isInt()) return false;
    out = m->asInt();
    return true;
}

inline bool Int64(const Json::Value& v, const char* key, int64_t& out) {
    const Json::Value* m = Member(v, key);
    if (!m || !m->isInt64()) return false;
    out = m->asInt64();
    return true;
}

inline bool Bool(const Json::Value& v, const char* key, bool& out) {
    const Json::Value* m = Member(v, key);
    if (!m || !m->isBool()) return false;
    out = m->asBool();
    return true;
}

inline bool String(const Json::Value& v, const char* key, std::string& out) {
    const Json::Value* m = Member(v, key);
    if (!m || !m->isString()) return false;
    out = m->asString();
    return true;
}

// The text of a string member without a copy; false when it is absent or
// not a string.
inline bool StringView(const Json::Value& v, const char* key, const char*& begin, const char*& end) {
    const Json::Value* m = Member(v, key);
    return m && m->isString() && m->getString(&begin, &end);
}

// Reads for members that may be missing: absent gives `fallback`, a member
// of another type gives false.
inline bool OptionalString(const Json::Value& v, const char* key, std::string& out,
                           const std::string& fallback = std::string()) {
    const Json::Value* m = Member(v, key);
    if (!m || m->isNull()) {
        out = fallback;
        return true;
    }
    if (!m->isString()) return false;
    out = m->asString();
    return true;
}

inline bool OptionalInt(const Json::Value& v, const char* key, int& out, int fallback = 0) {
    const Json::Value* m = Member(v, key);
    if (!m || m->isNull()) {
        out = fallback;
        return true;
    }
    if (!m->isInt()) return false;
    out = m->asInt();
    return true;
}

inline bool OptionalBool(const Json::Value& v, const char* key, bool& out, bool fallback = false) {
    const Json::Value* m = Member(v, key);
    if (!m || m->isNull()) {
        out = fallback;
        return true;
    }
    if (!m->isBool()) return false;
    out = m->asBool();
    return true;
}

// The member when it is an object (or an array), else null.
inline const Json::Value* Object(const Json::Value& v, const char* key) {
    const Json::Value* m = Member(v, key);
    return m && m->isObject() ? m : nullptr;
}

inline const Json::Value* Array(const Json::Value& v, const char* key) {
    const Json::Value* m = Member(v, key);
    return m && m->isArray() ? m : nullptr;
}

// An object member that may be missing: absent reads as an empty object.
inline const Json::Value* OptionalObject(const Json::Value& v, const char* key) {
    static const Json::Value* empty = new Json::Value(Json::objectValue);
    const Json::Value* m = Member(v, key);
    if (!m || m->isNull()) return empty;
    return m->isObject() ? m : nullptr;
}

}  // namespace json

// One line on standard error about a message that was dropped. Lines are
// bounded: the first few of a process are written whole (cut at 200 bytes),
// then one in every 1000 with the count so far, so that a peer that floods
// bad messages cannot flood the log.
void NoteDropped(const char* where, const std::string& why);

}  // namespace engine
