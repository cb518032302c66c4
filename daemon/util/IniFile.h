#pragma once

// One INI-style text file, read afresh on every call (nothing is cached).
//
// Sections start at a "[" at the start of a line; a body runs to the next
// line that starts with "[". Inside it, lines starting with ";" are comments,
// empty lines are skipped, and "key=value" lines are taken byte for byte (no
// trimming, no quotes). Section and key names match whole. The first matching
// key in any matching section wins. Files of 16384 bytes or more read as
// missing.

#include <string>

class IniFile {
public:
    explicit IniFile(const std::string& fileName);
    virtual ~IniFile();

    const std::string& getFileName() const { return m_fileName; }
    const std::string& getSection() const { return m_section; }
    void setSection(const std::string& section) { m_section = section; }

    // The value of `key` in the current section, cut to 4095 bytes;
    // `defaultValue` (cut the same way) when the file, section or key is missing.
    std::string readStr(const std::string& key, const std::string& defaultValue) const;
    // The value read as atoi reads it (an empty value gives 0); `defaultValue`
    // when the file, section or key is missing.
    int readInt(const std::string& key, int defaultValue) const;

    // Sets `key` in the current section and rewrites the file; true when it
    // was written. A file that exists but cannot be read whole is left alone.
    bool write(const std::string& key, const std::string& value) const;
    bool write(const std::string& key, int value) const;

private:
    std::string m_fileName;
    std::string m_section;
};
