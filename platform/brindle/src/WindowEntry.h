#pragma once

#include <string>
#include <vector>

#include "brindle/WindowManager.h"

namespace brindle {

class WindowEntry;

class BrowserView {
public:
    explicit BrowserView(WindowEntry* window) : m_window(window) {}
    WindowEntry* window() const { return m_window; }

private:
    WindowEntry* m_window;
};

// One window opened through the window manager. Entries are kept until the
// manager goes, so a view a caller still holds never dangles.
class WindowEntry : public BrowserWindow {
public:
    WindowEntry(const std::wstring& name, const WindowFeature& feature)
        : m_name(name), m_feature(feature), m_view(this) {}

    std::wstring GetName() const override { return m_name; }
    int GetWindowState() const override;
    bool isVisible() const override { return GetWindowState() >= kStateVisible; }
    void makeKeyAndOrderFront() override;
    void Show() override;
    void Hide() override;
    void Close() override;
    CefRect GetFrame() const override;
    CefRefPtr<CefBrowser> GetBrowser() const override { return m_browser; }

    BrowserView* view() { return &m_view; }
    bool closed() const { return m_closed; }

    std::wstring m_name;
    WindowFeature m_feature;
    CefRefPtr<CefBrowser> m_browser;
    std::vector<CefRefPtr<CefBrowser>> m_popups;
    bool m_closed = false;
    bool m_closeRequested = false;

private:
    BrowserView m_view;
};

}  // namespace brindle
