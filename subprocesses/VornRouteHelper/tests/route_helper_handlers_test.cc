// The engine calls the helper's renderer handlers at their moments: the
// load handler at a page's load start and end, OnBeforeNavigation before a
// navigation starts (and a true cancels it), OnFocusedNodeChanged at a focus
// change. The helper under test carries a recording delegate beside its
// router (probe_delegates.cc).

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_client.h"
#include "cef/cef_scheme.h"
#include "testing/run_loop.h"
#include "testing/test_root.h"

namespace {

bool RunUntil(const std::function<bool()>& done, double seconds = 30) {
    return vorn::testing::runLoopUntil(done, seconds);
}

// Focusing and then blurring the field gives the two focus records the test looks for. The first
// navigation is the one the probe cancels; the second waits 100 ms so that it does not replace the
// first while that is still pending.
const char kStart[] = R"(<!doctype html><body><input id="field"><script>
addEventListener('load', function () {
  document.getElementById('field').focus();
  document.getElementById('field').blur();
  location.href = 'cancel-me.htm';
  setTimeout(function () { location.href = 'next.htm'; }, 100);
});
</script></body>)";

// Serves two pages from memory and keeps the paths asked of it.
class Pages : public CefSchemeHandlerFactory {
public:
    // The engine calls this on its IO thread while the test reads the list from its own, hence the
    // lock. The URL is recorded before a page is chosen, and every URL without "start.htm" gets
    // the second page, so a request for cancel-me.htm would be served and show up in the list.
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest> request) override {
        std::string url = request->GetURL().utf8();
        std::lock_guard<std::mutex> lock(m_lock);
        asked.push_back(url);
        return new Page(url.find("start.htm") != std::string::npos ? kStart : "<!doctype html><p>next</p>");
    }
    // Returns a copy made under the lock, which the caller can walk while requests still arrive.
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(m_lock);
        return asked;
    }

private:
    class Page : public CefResourceHandler {
    public:
        explicit Page(std::string body) : m_body(std::move(body)) {}
        bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
            // The body is already in memory, so the headers can be asked for at once.
            callback->Continue();
            return true;
        }
        void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
            response->SetStatus(200);
            response->SetMimeType("text/html");
            length = static_cast<int64_t>(m_body.size());
        }
        // Copies at most `want` bytes and moves the offset on. For the 26-byte second page and a
        // `want` of 20, the calls give 20, then 6, then 0, and the false returned with 0 ends the
        // body. The offset never passes the size, so the subtraction cannot wrap.
        bool ReadResponse(void* out, int want, int& read, CefRefPtr<CefCallback>) override {
            read = static_cast<int>(std::min(m_body.size() - m_offset, static_cast<size_t>(want)));
            std::memcpy(out, m_body.data() + m_offset, static_cast<size_t>(read));
            m_offset += static_cast<size_t>(read);
            return read > 0;
        }
        void Cancel() override {}

    private:
        std::string m_body;
        size_t m_offset = 0;
        IMPLEMENT_REFCOUNTING(Page);
    };

    std::mutex m_lock;
    std::vector<std::string> asked;
    IMPLEMENT_REFCOUNTING(Pages);
};

class Client : public CefClient {
    IMPLEMENT_REFCOUNTING(Client);
};

// Returns only lines closed by a newline: "a\nb" gives just "a". The log is read while the helper
// is still appending to it, so a half-written last line must not count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (auto& l : lines)
        if (l == line) return true;
    return false;
}

TEST(RouteHelperHandlers, TheEngineCallsTheLoadNavigationAndFocusHandlers) {
    const std::string log = vorn::testing::root() + "/probe.log";
    // Set before CefInitialize, so that the subprocesses started later inherit it; without it the
    // probe records nothing.
    setenv("VORN_PROBE_LOG", log.c_str(), 1);
    CefRefPtr<Pages> pages = new Pages();
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("probe", "pages", pages.get()));
    CefSettings settings;
    // The subprocess is the helper built with the recording delegate.
    settings.browser_subprocess_path = PROBE_PATH;
    settings.log_file = vorn::testing::root() + "/cef.log";
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
    CefWindowInfo info;
    info.width = 200;
    info.height = 100;
    ASSERT_TRUE(
        CefBrowserHost::CreateBrowser(info, new Client(), "probe://pages/start.htm", CefBrowserSettings()));

    // The end of the second page's load is the last step the start page sets off, so once it is in
    // the log the earlier records can be checked without further waiting.
    const std::string next = "load-end probe://pages/next.htm 200";
    EXPECT_TRUE(RunUntil([&] { return Has(Lines(vorn::testing::readFile(log)), next); }));
    std::vector<std::string> lines = Lines(vorn::testing::readFile(log));
    // Tests that each line is present, not the order they came in.
    for (const char* line :
         {"navigation probe://pages/start.htm type=5 redirect=0 main=1", "load-start probe://pages/start.htm",
          "load-end probe://pages/start.htm 200", "focus INPUT editable=1", "focus none",
          "navigation probe://pages/cancel-me.htm type=5 redirect=0 main=1",
          "navigation probe://pages/next.htm type=5 redirect=0 main=1", "load-start probe://pages/next.htm"})
        EXPECT_TRUE(Has(lines, line)) << line << "\n" << vorn::testing::readFile(log);
    // The cancelled navigation went nowhere: no request, no load.
    EXPECT_FALSE(Has(lines, "load-start probe://pages/cancel-me.htm"));
    // Seen from the serving side: the factory was never asked for the cancelled page.
    for (const std::string& url : pages->Asked()) EXPECT_EQ(url.find("cancel-me"), std::string::npos) << url;
    CefShutdown();
    CefClearSchemeHandlerFactories();
    unsetenv("VORN_PROBE_LOG");
}

}  // namespace
