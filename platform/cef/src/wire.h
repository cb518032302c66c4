#pragma once

// Argument lists on the renderer channel: a JSON array of null, {"b":bool},
// {"i":int}, {"d":double} and {"s":text}.

#include <json/json.h>

#include "cef/cef_values.h"

namespace engine {

Json::Value ListToJson(CefRefPtr<CefListValue> list);
// False when `json` is not such an array; `list` then holds the items
// before the first that did not fit.
bool ListFromJson(const Json::Value& json, CefRefPtr<CefListValue> list);

// A script string literal of `text` in single quotes: the quote, the
// backslash, the line ends and the other controls escaped, everything else
// as it is (an ill-formed UTF-8 sequence becomes U+FFFD). Agent texts are
// mostly JSON: in single quotes their double quotes cost nothing here and
// one byte more in the command that carries the script.
std::string JsString(const std::string& text);

}  // namespace engine
