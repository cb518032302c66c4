// The helper with one more renderer-side delegate, for the tests: it writes
// down the load, navigation and focus handlers the engine calls, one line
// each, to the file named by VORN_PROBE_LOG, and cancels every navigation
// to a URL that holds "cancel-me". It stands in for the delegate centre, so
// the helper's own application object walks it beside the router's.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CefMessageRouterRendererSideDelegate.h"
#include "CefRendererSideDelegateCenter.h"
#include "cef/cef_dom.h"
#include "cef/cef_load_handler.h"
#include "cef/cef_request.h"

namespace {

void Record(const std::string& line) {
    const char* path = std::getenv("VORN_PROBE_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

class ProbeLoadHandler : public CefLoadHandler {
public:
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        Record("load-start " + frame->GetURL().utf8());
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        Record("load-end " + frame->GetURL().utf8() + " " + std::to_string(status));
    }

private:
    IMPLEMENT_REFCOUNTING(ProbeLoadHandler);
};

class ProbeDelegate : public CefAppRenderer::Delegate {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefAppRenderer>) override { return m_load; }
    bool OnBeforeNavigation(CefRefPtr<CefAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefRequest> request, cef_navigation_type_t type,
                            bool redirect) override {
        const std::string url = request->GetURL().utf8();
        Record("navigation " + url + " type=" + std::to_string(type) + " redirect=" + (redirect ? "1" : "0") +
               " main=" + (frame && frame->IsMain() ? "1" : "0"));
        return url.find("cancel-me") != std::string::npos;
    }
    void OnFocusedNodeChanged(CefRefPtr<CefAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                              CefRefPtr<CefDOMNode> node) override {
        Record(node ? "focus " + node->GetElementTagName().utf8() +
                          " editable=" + (node->IsEditable() ? "1" : "0")
                    : std::string("focus none"));
    }

private:
    CefRefPtr<CefLoadHandler> m_load = new ProbeLoadHandler();
    IMPLEMENT_REFCOUNTING(ProbeDelegate);
};

}  // namespace

CefRendererSideDelegateCenter* CefRendererSideDelegateCenter::GetInstance() {
    static CefRendererSideDelegateCenter* center = new CefRendererSideDelegateCenter;
    return center;
}

void CefRendererSideDelegateCenter::createRendererDelegates(CefAppRenderer::DelegateSet& delegates) {
    delegates.insert(new CefMessageRouterRendererSideDelegate());
    delegates.insert(new ProbeDelegate());
}
