#pragma once

// The application's named browser windows. Every call is made on the main
// thread (the message loop's).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brindle/WindowFeature.h"
#include "cef/cef_browser.h"
#include "cef/cef_rect.h"

namespace brindle {

// What Open does once the window exists; only 0 (nothing more) is used.
typedef int AfterBehaviorOpenWindow;

// The view that shows one browser; opaque to callers, valid while its window
// is open.
class BrowserView;

// The window object of a view.
class BrowserWindow {
public:
    // Window states as GetWindowState reports them.
    enum State {
        kStateClosed = 0,   // the window is gone
        kStateOpening = 1,  // opened, its browser not yet created
        kStateHidden = 3,   // created, hidden or minimised
        kStateVisible = 4,  // shown, not the key window
        kStateKey = 5,      // shown, the key window in front
    };

    virtual ~BrowserWindow() {}
    virtual std::wstring GetName() const = 0;
    virtual int GetWindowState() const = 0;
    virtual bool isVisible() const = 0;
    // Shows the window, puts it in front of the others and gives it the focus.
    virtual void makeKeyAndOrderFront() = 0;
    // Shows a hidden or minimised window.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Asks the window to close; the window manager forgets it once closed.
    virtual void Close() = 0;
    // The content size as given at Open (and the window's rectangle once the
    // engine reports it).
    virtual CefRect GetFrame() const = 0;
    // The window's browser; null until it is created.
    virtual CefRefPtr<CefBrowser> GetBrowser() const = 0;
};

class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Opens a window named `name` on `url`: a relative URL ("index.htm",
    // "zarle/html/record-tip.html") is one of the application bundle's
    // resources, served under "client://javascript/"; other URLs are taken
    // as they are. A window of the same name that is still open is shown and
    // brought to the front instead. `parent`, `behavior`, `modal` and `owner`
    // are kept with the window. False when the engine cannot open it.
    bool Open(BrowserView* parent, const std::wstring& url, const std::wstring& name,
              const WindowFeature& feature, AfterBehaviorOpenWindow behavior, bool modal,
              const std::wstring& owner);

    // The view of the open window `name`, or null.
    BrowserView* GetWindowHwnd(const std::wstring& name);
    // The window object of `view`, or null for null or a closed view.
    BrowserWindow* GetWindow(BrowserView* view);

    // Closes every window (Quit and Shutdown use it).
    void CloseAll();
    // The browsers of the open windows and of their pop-ups.
    std::vector<CefRefPtr<CefBrowser>> GetAllBrowsers();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    friend class BrowserClient;
};

}  // namespace brindle
