/*
 * Gets the system version as a float from a property list on disk. plistString loads the XML and
 * looks a key up, and the public function parses the leading number of the text found; a failed
 * lookup gives 0.
 */
#include <tinyxml.h>

#include <charconv>
#include <cstring>

#include "objc/platform_comm.h"
#include "system_path.h"

namespace {

// The text of the <string> that follows <key>name</key> in the top-level <dict>.
bool plistString(const std::string& path, const char* name, std::string* value) {
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) return false;
    TiXmlElement* plist = document.RootElement();
    TiXmlElement* dict = plist != nullptr ? plist->FirstChildElement("dict") : nullptr;
    if (dict == nullptr) return false;
    for (TiXmlElement* key = dict->FirstChildElement("key"); key != nullptr;
         key = key->NextSiblingElement("key")) {
        const char* text = key->GetText();
        if (text == nullptr || strcmp(text, name) != 0) continue;
        // The value is the element right after its key, whatever its type, so a value that is not
        // a string ends the search.
        TiXmlElement* next = key->NextSiblingElement();
        if (next == nullptr || strcmp(next->Value(), "string") != 0) return false;
        *value = next->GetText() != nullptr ? next->GetText() : "";
        return true;
    }
    return false;
}

}  // namespace

float publiccomponent_GetSystemVersion() {
    std::string version;
    if (!plistString(system_path("/System/Library/CoreServices/SystemVersion.plist"), "ProductVersion",
                     &version))
        return 0;
    // The longest decimal number at the start, whatever the locale: "10.13.6" reads as 10.13.
    float value = 0;
    // With no number at the start, from_chars leaves value at 0.
    std::from_chars(version.data(), version.data() + version.size(), value);
    return value;
}
