#pragma once

// The engine's text type. It holds UTF-8 and converts to and from wide
// (UTF-32) text; ill-formed input is cut at the first bad sequence.

#include <string>

class CefString {
public:
    CefString() {}
    CefString(const char* utf8) : m_utf8(utf8 ? utf8 : "") {}
    CefString(const std::string& utf8) : m_utf8(utf8) {}
    CefString(std::string&& utf8) : m_utf8(std::move(utf8)) {}
    CefString(const wchar_t* wide);
    CefString(const std::wstring& wide);

    std::string ToString() const { return m_utf8; }
    std::wstring ToWString() const;
    const std::string& utf8() const { return m_utf8; }

    bool empty() const { return m_utf8.empty(); }
    size_t length() const { return m_utf8.size(); }
    void clear() { m_utf8.clear(); }

    bool operator==(const CefString& o) const { return m_utf8 == o.m_utf8; }
    bool operator!=(const CefString& o) const { return m_utf8 != o.m_utf8; }
    bool operator<(const CefString& o) const { return m_utf8 < o.m_utf8; }

private:
    std::string m_utf8;
};
