#include "wire.h"

#include "link.h"

namespace engine {

Json::Value ListToJson(CefRefPtr<CefListValue> list) {
    Json::Value out(Json::arrayValue);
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

void ListFromJson(const Json::Value& json, CefRefPtr<CefListValue> list) {
    if (!json.isArray()) return;
    for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
        const Json::Value& item = json[i];
        if (item.isMember("b"))
            list->SetBool(i, item["b"].asBool());
        else if (item.isMember("i"))
            list->SetInt(i, item["i"].asInt());
        else if (item.isMember("d"))
            list->SetDouble(i, item["d"].asDouble());
        else if (item.isMember("s"))
            list->SetString(i, item["s"].asString());
        else
            list->SetNull(i);
    }
}

std::string JsString(const std::string& text) {
    std::string quoted = ToJson(Json::Value(text));
    std::string out;
    out.reserve(quoted.size());
    for (size_t i = 0; i < quoted.size(); ++i) {
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
        if (static_cast<unsigned char>(quoted[i]) == 0xE2 && i + 2 < quoted.size() &&
            static_cast<unsigned char>(quoted[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(quoted[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(quoted[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(quoted[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out += quoted[i];
    }
    return out;
}

}  // namespace engine
