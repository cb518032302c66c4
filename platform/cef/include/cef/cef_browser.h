#pragma once

// A browser is one page with its frames, in a window of its own. The same
// CefBrowser object type serves the browser process (with a host, which owns
// the window) and the renderer process (without one).

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_frame.h"
#include "cef/cef_process_message.h"
#include "cef/cef_rect.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"
#include "cef/cef_values.h"

class CefBrowserHost;
class CefClient;

class CefBrowser : public virtual CefBaseRefCounted {
public:
    // Browser process only; null in a renderer process.
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;

    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    // True for a browser that a page opened (window.open, a link's target).
    virtual bool IsPopup() = 0;
    virtual bool IsLoading() = 0;
    virtual bool HasDocument() = 0;

    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
    virtual size_t GetFrameCount() = 0;
    virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;

    virtual void Reload() = 0;
    virtual void StopLoad() = 0;

    // Sends `message` to the other process of this browser: from a renderer
    // to PID_BROWSER, from the browser process to PID_RENDERER. It arrives in
    // order on the receiver's main thread. False when the other end is gone.
    virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

// The window and inputs of one browser. Browser process only.
struct CefWindowInfo {
    // Content size and position in screen pixels; 0 takes the engine's default.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The window's title until the page sets one.
    CefString window_name;
    // Created hidden (a window can be shown later through its host).
    bool hidden = false;
};

struct CefBrowserSettings {
    CefString default_encoding;
};

// Receives a finished screenshot: PNG bytes, empty on failure.
class CefScreenshotCallback : public virtual CefBaseRefCounted {
public:
    virtual void OnScreenshot(const std::vector<unsigned char>& png) = 0;
};

class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Opens a browser on `url` (a registered scheme's URL, http(s), file or
    // about). Asynchronous: the client's life span handler hears
    // OnAfterCreated on TID_UI once the browser exists. False when the
    // engine is not running.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              CefRefPtr<CefListValue> extra_info = nullptr);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;

    // Closes the window; OnBeforeClose follows. `force_close` skips the
    // page's beforeunload handlers.
    virtual void CloseBrowser(bool force_close) = 0;

    // The window's content rectangle in screen pixels, as last known.
    virtual CefRect GetWindowRect() = 0;
    virtual void SetWindowRect(const CefRect& rect) = 0;
    // Shown: mapped and not minimised. Hide minimises the window.
    virtual bool IsWindowVisible() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Raises the window above the others and gives it the input focus.
    virtual void BringToFront() = 0;
    virtual bool HasFocus() = 0;
    virtual void SetFocus(bool focus) = 0;

    // The page's rendered content as PNG, to `callback` on TID_UI.
    virtual void CaptureScreenshot(CefRefPtr<CefScreenshotCallback> callback) = 0;

    // Process ids of the engine's own processes, for reports of their memory.
    static std::vector<int> GetEngineProcessIds();
};
