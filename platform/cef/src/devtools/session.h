#pragma once

// Typed calls and events of one DevTools session: the browser's own session
// (id "") or one page target's. Callbacks run on the connection's loop.

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "devtools/connection.h"

namespace devtools {

typedef std::function<void(bool ok)> Done;

struct TargetInfo {
    std::string targetId;
    std::string type;
    std::string url;
    std::string openerId;
    std::string title;
};

struct ContextInfo {
    int id = 0;
    // Unique across the engine's processes, where `id` is reused after a
    // navigation moves the page to another process: the id to aim at.
    std::string uniqueId;
    std::string origin;
    std::string frameId;
    bool isDefault = false;
};

struct FrameInfo {
    std::string id;
    std::string parentId;
    std::string url;
    std::string name;
    std::string origin;  // the document's security origin
};

struct ExceptionInfo {
    int contextId = 0;
    std::string text;
    std::string url;
    int line = 0;
    int column = 0;
};

typedef std::vector<std::pair<std::string, std::string>> Headers;

// Requests to hold for the browser process: a URL pattern and, when not
// empty, one resource type ("Document" holds every navigation).
struct FetchPattern {
    std::string url;
    std::string resourceType;
};

// An argument of a function called in a page.
typedef std::variant<bool, int, std::string> Argument;

struct PausedRequest {
    std::string requestId;
    std::string url;
    std::string method;
    Headers headers;
    std::string frameId;
    std::string resourceType;    // "Document" for a navigation
    std::string redirectedFrom;  // the request whose redirect this is, or empty
};

struct WindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string windowState;  // "normal", "minimized", "maximized", "fullscreen"; empty: unchanged
};

struct SessionEvents {
    // Browser session.
    std::function<void(const TargetInfo&, const std::string& sessionId, bool waiting)> attachedToTarget;
    std::function<void(const std::string& sessionId)> detachedFromTarget;
    std::function<void(const std::string& targetId)> targetDestroyed;
    std::function<void(const PausedRequest&)> requestPaused;
    // Page sessions.
    std::function<void(const ContextInfo&)> contextCreated;
    // `uniqueId` is empty when the engine does not give it.
    std::function<void(int contextId, const std::string& uniqueId)> contextDestroyed;
    std::function<void()> contextsCleared;
    std::function<void(const std::string& name, const std::string& payload, int contextId)> bindingCalled;
    std::function<void(const FrameInfo&)> frameNavigated;
    std::function<void(const std::string& frameId, const std::string& parentId)> frameAttached;
    std::function<void(const std::string& frameId)> frameDetached;
    // A page asked to navigate a frame (`reason` as the protocol names it).
    std::function<void(const std::string& frameId, const std::string& reason, const std::string& url)>
        navigationRequested;
    std::function<void()> loadEventFired;
    std::function<void(const ExceptionInfo&)> exceptionThrown;
    std::function<void(const std::string& targetId, const std::string& title)> titleChanged;
};

class Session {
public:
    Session(Connection& connection, std::string id) : m_connection(connection), m_id(std::move(id)) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return m_id; }
    void Listen(SessionEvents events);

    // Browser session.
    void SetDiscoverTargets(bool discover, Done done = nullptr);
    void SetAutoAttach(bool autoAttach, bool waitForDebuggerOnStart, Done done = nullptr);
    void CreateTarget(const std::string& url, int width, int height, bool newWindow,
                      std::function<void(const std::string& targetId)> done);
    void CloseTarget(const std::string& targetId, Done done = nullptr);
    void FetchEnable(const std::vector<FetchPattern>& patterns, Done done = nullptr);
    void ContinueRequest(const std::string& requestId);
    void FulfillRequest(const std::string& requestId, int status, const Headers& headers,
                        const std::string& body);
    void FailRequest(const std::string& requestId, const std::string& reason);
    void GetWindowForTarget(const std::string& targetId,
                            std::function<void(bool ok, int windowId, const WindowBounds&)> done);
    void SetWindowBounds(int windowId, const WindowBounds& bounds, Done done = nullptr);
    void CloseBrowser(Done done = nullptr);
    void GetVersion(std::function<void(bool ok, const std::string& product)> done);

    // Page sessions.
    void PageEnable(Done done = nullptr);
    void RuntimeEnable(Done done = nullptr);
    void AddBinding(const std::string& name, Done done = nullptr);
    void AddScriptToEvaluateOnNewDocument(const std::string& source, Done done = nullptr);
    void RunIfWaitingForDebugger(Done done = nullptr);
    void Navigate(const std::string& url, Done done = nullptr);
    void Reload(Done done = nullptr);
    void StopLoading();
    // `contextId` 0 evaluates in the page's main frame. A non-empty
    // `uniqueContextId` names the context instead, exactly: a context id may
    // name another document's context once a navigation changed processes.
    void Evaluate(const std::string& expression, int contextId, const std::string& uniqueContextId,
                  bool userGesture,
                  std::function<void(bool ok, const std::string& resultJson)> done = nullptr);
    // Calls the function `declaration` in context `contextId` with plain
    // arguments. The declaration stays the same from call to call, so the
    // page compiles it once.
    void CallFunction(int contextId, const std::string& declaration, const std::vector<Argument>& arguments);
    void CaptureScreenshot(std::function<void(bool ok, const std::string& png)> done);
    void BringToFront(Done done = nullptr);
    void SetDeviceMetrics(int width, int height, Done done = nullptr);
    void SetFocusEmulation(bool enabled, Done done = nullptr);

private:
    void Call(const char* method, Json::Value params, Done done);

    Connection& m_connection;
    std::string m_id;
};

}  // namespace devtools
