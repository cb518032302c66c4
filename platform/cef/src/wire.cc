#include "wire.h"

#include "json_read.h"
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

bool ListFromJson(const Json::Value& json, CefRefPtr<CefListValue> list) {
    if (!json.isArray()) return false;
    for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
        const Json::Value& item = json[i];
        if (item.isNull()) {
            list->SetNull(i);
            continue;
        }
        if (!item.isObject() || item.size() != 1) return false;
        const Json::Value* v;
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

namespace {

// Length of the well-formed UTF-8 sequence at `p`, 0 when ill-formed.
size_t SequenceLength(const unsigned char* p, size_t left) {
    unsigned char b = p[0];
    size_t n;
    unsigned cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0)
        n = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        n = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        n = 4, cp = b & 0x07;
    else
        return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsString(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0, size = text.size();
    while (i < size) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            size_t n = SequenceLength(p + i, size - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD, as it is
                ++i;
            } else if (n == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
                out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
                i += 3;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '\'';
    return out;
}

}  // namespace engine
