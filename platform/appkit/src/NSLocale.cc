/*
 * Reads the session's locale from the environment and splits it into identifier and country code.
 */
#include "AppKit/NSLocale.h"

#include <cstdlib>

NSLocale* NSLocale::currentLocale() {
    // Read anew on each call: the environment holds the session's setting.
    static thread_local NSLocale current("C");
    std::string identifier = "C";
    // The first variable that is set and not empty wins; with none, the identifier stays C.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            identifier = value;
            break;
        }
    }
    current.m_identifier = identifier;
    return &current;
}

std::string NSLocale::localeIdentifier() const {
    // language[_territory][.codeset][@modifier]
    return m_identifier.substr(0, m_identifier.find_first_of(".@"));
}

std::string NSLocale::countryCode() const {
    // de_DE.UTF-8 is cut to de_DE and gives DE, while C has no underscore and gives an empty
    // string.
    const std::string id = localeIdentifier();
    const size_t underscore = id.find('_');
    return underscore == std::string::npos ? std::string() : id.substr(underscore + 1);
}
