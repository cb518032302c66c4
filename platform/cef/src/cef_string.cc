/*
 * Converts between wide strings and the UTF-8 that CefString stores, with a null pointer becoming
 * empty.
 */
#include "cef/cef_string.h"

#include "utf.h"

CefString::CefString(const wchar_t* wide) : m_utf8(wide ? engine::WideToUtf8(wide) : std::string()) {}
CefString::CefString(const std::wstring& wide) : m_utf8(engine::WideToUtf8(wide)) {}

std::wstring CefString::ToWString() const { return engine::Utf8ToWide(m_utf8); }
