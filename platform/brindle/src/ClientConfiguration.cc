/*
 * Reads and writes single text values in an XML tree held in memory. SplitKey turns a key into
 * element names, Get and Set walk the tree along them, and Set ends in Save, which writes out the
 * whole document. Load must have named a file before Set can work, even if reading that file
 * failed.
 */
#include "ClientConfiguration.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace brindle {

std::vector<std::string> ClientConfiguration::SplitKey(const std::string& key) {
    std::vector<std::string> parts;
    if (key.empty() || key[0] != '/') return {};
    size_t pos = 1;
    // With "/configuration/Exhibition" the names end at 14 and 25, and pos 26 stops the loop. The
    // test is <= so that a trailing slash counts: "/a/" comes round with pos 3, finds an empty
    // name and is malformed.
    while (pos <= key.size()) {
        size_t end = key.find('/', pos);
        if (end == std::string::npos) end = key.size();
        std::string name = key.substr(pos, end - pos);
        if (name.empty()) return {};
        // The character functions are undefined for negative values, which a plain char may hold
        // for bytes above 127.
        unsigned char first = static_cast<unsigned char>(name[0]);
        if (!(std::isalpha(first) || first == '_')) return {};
        for (unsigned char c : name)
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return {};
        parts.push_back(name);
        pos = end + 1;
    }
    return parts;
}

bool ClientConfiguration::Load(const std::string& file) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept even when loading fails, as Set needs the path to create the file.
    m_file = file;
    m_doc = TiXmlDocument();
    if (m_doc.LoadFile(file.c_str())) return true;
    // A failed parse can leave part of a tree behind, so the document is replaced.
    m_doc = TiXmlDocument();
    return false;
}

std::string ClientConfiguration::Get(const std::string& key, const std::string& defaultValue) {
    std::vector<std::string> parts = SplitKey(key);
    std::lock_guard<std::mutex> lock(m_lock);
    TiXmlElement* e = m_doc.RootElement();
    if (parts.empty() || !e || parts[0] != e->Value()) return defaultValue;
    // The first child of each name is followed when several share it.
    for (size_t i = 1; i < parts.size() && e; ++i) e = e->FirstChildElement(parts[i].c_str());
    if (!e) return defaultValue;
    const char* text = e->GetText();
    // An element that exists without text gives an empty string, not the default.
    return text ? text : "";
}

bool ClientConfiguration::Set(const std::string& key, const std::string& value) {
    std::vector<std::string> parts = SplitKey(key);
    std::lock_guard<std::mutex> lock(m_lock);
    if (parts.empty() || m_file.empty()) return false;
    TiXmlElement* e = m_doc.RootElement();
    if (!e) {
        // A document without a root can still hold comments; the declaration is added only when
        // there is nothing at all, as it must come first.
        if (!m_doc.FirstChild()) m_doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        e = static_cast<TiXmlElement*>(m_doc.LinkEndChild(new TiXmlElement(parts[0].c_str())));
    } else if (parts[0] != e->Value()) {
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        TiXmlElement* child = e->FirstChildElement(parts[i].c_str());
        if (!child) child = static_cast<TiXmlElement*>(e->LinkEndChild(new TiXmlElement(parts[i].c_str())));
        e = child;
    }
    // Everything inside the element goes, nested elements included; its attributes stay.
    e->Clear();
    e->LinkEndChild(new TiXmlText(value.c_str()));
    return Save();
}

// Runs with m_lock held by Set. The mutex is not recursive, so locking it here would deadlock.
bool ClientConfiguration::Save() {
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    m_doc.Accept(&printer);
    const std::string& text = printer.Str();
    std::string tmp = m_file + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        // A write may take fewer bytes than offered; the next round continues from done.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // mkstemp creates the file readable by its owner alone, hence the mode change. The data is
    // synced before the rename so that a crash cannot put an incomplete file under the real name.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // The close stands first in the condition so that it happens after a failure too.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), m_file.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}

}  // namespace brindle
