/*
 * Opens browser windows by name and answers lookups over them. Open adds an entry to one shared
 * list and hands it to a BrowserClient, and later calls read the entry's browser, popups and
 * closed flag. A name finds its entry only while that entry is not closed, so a closed window's
 * name can be opened again. The window methods forward to the browser's host, and without one they
 * leave the window alone.
 */
#include "brindle/WindowManager.h"

#include <memory>

#include "BrowserClient.h"
#include "Log.h"
#include "Text.h"
#include "WindowEntry.h"
#include "cef/cef_browser.h"

namespace brindle {

// The order of the tests matters: closed wins over any browser still held, and a missing browser
// means still opening. isVisible compares the result with >=, so it depends on the numeric order
// of the state constants.
int WindowEntry::GetWindowState() const {
    if (m_closed) return kStateClosed;
    if (!m_browser) return kStateOpening;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    if (!host || !host->IsWindowVisible()) return kStateHidden;
    return host->HasFocus() ? kStateKey : kStateVisible;
}

void WindowEntry::makeKeyAndOrderFront() {
    if (m_browser && m_browser->GetHost()) m_browser->GetHost()->BringToFront();
}

void WindowEntry::Show() {
    if (m_browser && m_browser->GetHost()) m_browser->GetHost()->Show();
}

void WindowEntry::Hide() {
    if (m_browser && m_browser->GetHost()) m_browser->GetHost()->Hide();
}

// The request is recorded even when there is no browser to pass it to. CloseBrowser(false) lets
// the page's unload handling object, so the entry is not marked closed here.
void WindowEntry::Close() {
    m_closeRequested = true;
    if (m_browser && m_browser->GetHost()) m_browser->GetHost()->CloseBrowser(false);
}

// Without a browser the answer is the requested size at the origin.
CefRect WindowEntry::GetFrame() const {
    if (m_browser && m_browser->GetHost()) return m_browser->GetHost()->GetWindowRect();
    return CefRect(0, 0, m_feature.width, m_feature.height);
}

class WindowManager::Impl {
public:
    WindowEntry* Find(const std::wstring& name) {
        for (auto& w : m_all)
            if (!w->closed() && w->m_name == name) return w.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<WindowEntry>> m_all;
};

WindowManager::WindowManager() : m_impl(new Impl) {}
WindowManager::~WindowManager() {}

namespace {

// A URL without a scheme names one of the bundle's resources.
std::string Resolve(const std::string& url) {
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return url;
    std::string path = url;
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
    return "client://javascript/" + path;
}

}  // namespace

bool WindowManager::Open(BrowserView*, const std::wstring& url, const std::wstring& name,
                         const WindowFeature& feature, AfterBehaviorOpenWindow, bool, const std::wstring&) {
    // An open window of this name is only brought forward; the new URL and feature are ignored.
    if (WindowEntry* open = m_impl->Find(name)) {
        open->makeKeyAndOrderFront();
        return true;
    }
    std::string target = Resolve(Utf8(url));
    // Stored before the browser is created, because the client receives a raw pointer. The
    // unique_ptr keeps that address stable when the vector grows.
    m_impl->m_all.emplace_back(new WindowEntry(name, feature));
    WindowEntry* entry = m_impl->m_all.back().get();
    CefWindowInfo info;
    info.width = feature.width;
    info.height = feature.height;
    info.window_name = feature.title;
    CefRefPtr<BrowserClient> client = new BrowserClient(entry);
    bool ok = CefBrowserHost::CreateBrowser(info, client.get(), target, CefBrowserSettings());
    BRINDLE_INFO("Open window:" + Utf8(name) + " url:" + target + " size:" + std::to_string(feature.width) +
                 "x" + std::to_string(feature.height) + " result:" + Bool(ok));
    // The failed entry stays in the list, but marked closed, so Find skips it and the name is free
    // for another try.
    if (!ok) entry->m_closed = true;
    return ok;
}

BrowserView* WindowManager::GetWindowHwnd(const std::wstring& name) {
    WindowEntry* w = m_impl->Find(name);
    return w ? w->view() : nullptr;
}

BrowserWindow* WindowManager::GetWindow(BrowserView* view) {
    // A view outlives its window's closing, so the closed flag has to be tested here.
    if (!view || !view->window() || view->window()->closed()) return nullptr;
    return view->window();
}

void WindowManager::CloseAll() {
    for (auto& w : m_impl->m_all) {
        if (w->closed()) continue;
        // Popups are closed by force, while the window itself gets the ordinary request through
        // Close.
        for (auto& p : w->m_popups)
            if (p->GetHost()) p->GetHost()->CloseBrowser(true);
        w->Close();
    }
}

std::vector<CefRefPtr<CefBrowser>> WindowManager::GetAllBrowsers() {
    std::vector<CefRefPtr<CefBrowser>> all;
    for (auto& w : m_impl->m_all) {
        if (w->closed()) continue;
        if (w->m_browser) all.push_back(w->m_browser);
        for (auto& p : w->m_popups) all.push_back(p);
    }
    return all;
}

}  // namespace brindle
