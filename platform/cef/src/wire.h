#pragma once

// Argument lists on the renderer channel: a JSON array of null, {"b":bool},
// {"i":int}, {"d":double} and {"s":text}.

#include <json/json.h>

#include "cef/cef_values.h"

namespace engine {

Json::Value ListToJson(CefRefPtr<CefListValue> list);
void ListFromJson(const Json::Value& json, CefRefPtr<CefListValue> list);

// A script string literal of `text` (JSON quoting, with the two line
// separators escaped as well).
std::string JsString(const std::string& text);

}  // namespace engine
