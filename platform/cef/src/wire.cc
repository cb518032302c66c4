/*
 * Turns argument lists into JSON and back, with the key of a one-member object naming each item's
 * type. The key is needed because a bare number would not tell the int 2 from the double 2.0.
 * ListFromJson checks each item before storing it under its array index.
 */
#include "wire.h"

#include "json_read.h"
#include "link.h"

namespace engine {

Json::Value ListToJson(CefRefPtr<CefListValue> list) {
    Json::Value out(Json::arrayValue);
    // A null list is sent like an empty one.
    if (!list) return out;
    for (size_t i = 0; i < list->GetSize(); ++i) {
        Json::Value item(Json::objectValue);
        switch (list->GetType(i)) {
            case VTYPE_BOOL:
                item["b"] = list->GetBool(i);
                break;
            case VTYPE_INT:
                item["i"] = list->GetInt(i);
                break;
            case VTYPE_DOUBLE:
                item["d"] = list->GetDouble(i);
                break;
            case VTYPE_STRING:
                item["s"] = list->GetString(i).ToString();
                break;
            default:
                item = Json::Value(Json::nullValue);
                break;
        }
        out.append(item);
    }
    return out;
}

bool ListFromJson(const Json::Value& json, CefRefPtr<CefListValue> list) {
    if (!json.isArray()) return false;
    // `list` is not cleared first, so a longer one passed in keeps its items past json.size().
    for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
        const Json::Value& item = json[i];
        if (item.isNull()) {
            list->SetNull(i);
            continue;
        }
        // Both {} and {"b":true,"i":1} end the read here.
        if (!item.isObject() || item.size() != 1) return false;
        const Json::Value* v;
        // A value of the wrong type falls through to the final else: {"b":1} fails, as does
        // {"i":1.5}. {"d":2} passes, since jsoncpp's isDouble accepts whole numbers.
        if ((v = json::Member(item, "b")) && v->isBool())
            list->SetBool(i, v->asBool());
        else if ((v = json::Member(item, "i")) && v->isInt())
            list->SetInt(i, v->asInt());
        else if ((v = json::Member(item, "d")) && v->isDouble())
            list->SetDouble(i, v->asDouble());
        else if ((v = json::Member(item, "s")) && v->isString())
            list->SetString(i, v->asString());
        else
            return false;
    }
    return true;
}

}  // namespace engine
