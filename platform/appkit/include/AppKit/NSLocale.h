#pragma once

// The user's locale as the session's locale settings give it.

#include <string>

class NSLocale {
public:
    // The locale of the first of LC_ALL, LC_MESSAGES and LANG that is set and
    // not empty ("en_US.UTF-8"); "C" without any.
    static NSLocale* currentLocale();
    explicit NSLocale(const std::string& identifier) : m_identifier(identifier) {}

    // "en_US" (without code set and modifier).
    std::string localeIdentifier() const;
    // The region part ("US"); empty for a locale without one ("C", "POSIX", "en").
    std::string countryCode() const;

private:
    std::string m_identifier;
};
