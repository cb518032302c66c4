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

}  // namespace engine
