#pragma once

// The client configuration: an XML file read and written with TinyXML. A
// key is an element path from the root: "/configuration/Exhibition" is the
// text of <Exhibition> inside the root element <configuration>. Writes go
// to a temporary file in the same folder that is then renamed over the old
// one, so a reader (or the next start) sees the old file or the new one
// whole. Thread-safe.

#include <tinyxml.h>

#include <mutex>
#include <string>
#include <vector>

namespace brindle {

class ClientConfiguration {
public:
    // False when the file is missing or not XML; the configuration is then
    // empty and the next Set creates the file.
    bool Load(const std::string& file);
    std::string Get(const std::string& key, const std::string& defaultValue);
    // False for a malformed key, a key whose root differs from the file's
    // root element, no loaded file, or a failed write.
    bool Set(const std::string& key, const std::string& value);

    // The element names of `key`, empty when it is malformed.
    static std::vector<std::string> SplitKey(const std::string& key);

private:
    bool Save();

    std::mutex m_lock;
    std::string m_file;
    TiXmlDocument m_doc;
};

}  // namespace brindle
