// The client configuration and the local content, without the engine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "cef/cef_request.h"
#include "testing/test_root.h"

namespace {

// Widens byte by byte without decoding UTF-8, so the text must be ASCII.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Configuration, WrittenSafelyAndReadBackAtTheNextStart) {
    brindle::CefClient* client = brindle::CefClient::GetInstance();
    std::string file = vorn::testing::writeFile(
        "config/vorn.config",
        "<?xml version=\"1.0\"?>\n<configuration><Exhibition>true</Exhibition></configuration>\n");
    ASSERT_TRUE(client->loadClientConfiguration(L"/p", W(file), L""));
    // The fallback differs from the stored value, so a failed lookup cannot pass for a successful
    // one.
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Exhibition", "false"), "true");
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Missing", "dflt"), "dflt");
    // The root element's name is part of the key, so the same leaf under another root is not
    // found.
    EXPECT_EQ(client->getClientConfigurationValue("/other/Exhibition", "dflt"), "dflt");

    ASSERT_TRUE(client->setClientConfigurationValue("/configuration/Exhibition", "false"));
    // Neither probe nor host exists yet, so the write has to create both levels. The value holds
    // &, < and >, which must be escaped in the XML and come back unchanged after the reload below.
    ASSERT_TRUE(client->setClientConfigurationValue("/configuration/probe/host", "127.0.0.1 & <x>"));
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Exhibition", "true"), "false");
    // Malformed keys and a foreign root change nothing.
    for (const char* key :
         {"", "configuration/Exhibition", "/configuration//x", "/configuration/a b", "/other/x"})
        EXPECT_FALSE(client->setClientConfigurationValue(key, "v")) << key;

    // The next start reads what was written; no temporary file is left.
    ASSERT_TRUE(client->loadClientConfiguration(L"/p", W(file), L""));
    // After the reload this value can only come from the file, and the fallback is again the
    // opposite one.
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Exhibition", "true"), "false");
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/probe/host", ""), "127.0.0.1 & <x>");
    size_t files = 0;
    // Counts whatever lies in the folder, so this has to run before new.config is created there.
    for (auto& e : std::filesystem::directory_iterator(vorn::testing::root() + "/config")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits. If the write replaces the file by way of a temporary one,
    // that one's mode would show here, for example 0600 from mkstemp.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A missing file is an empty configuration that the first write creates.
    std::string fresh = vorn::testing::root() + "/config/new.config";
    // The load reports failure but still has to remember the path, since the write below takes no
    // file name.
    EXPECT_FALSE(client->loadClientConfiguration(L"/p", W(fresh), L""));
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Exhibition", "false"), "false");
    ASSERT_TRUE(client->setClientConfigurationValue("/configuration/Exhibition", "true"));
    // Reading the value back through a second load shows that the write created the file.
    ASSERT_TRUE(client->loadClientConfiguration(L"/p", W(fresh), L""));
    EXPECT_EQ(client->getClientConfigurationValue("/configuration/Exhibition", "false"), "true");
}

TEST(Configuration, DispatchTakesTheLastRegistrationOnTheCallersThread) {
    brindle::CefClient* client = brindle::CefClient::GetInstance();
    std::vector<std::string> first, last;
    // Registering again replaces this callable instead of adding to it, so first has to stay
    // empty.
    client->SetIpCMessageDispatch([&](const std::string& t, bool, bool) { first.push_back(t); });
    // Folds both flags into the text: /d or /m for the first, and /w when the second is set. So
    // "m" sent with false and true is recorded as "m/m/w".
    client->SetIpCMessageDispatch([&](const std::string& t, bool d, bool w) {
        last.push_back(t + (d ? "/d" : "/m") + (w ? "/w" : ""));
    });
    client->SendIpcMessage("app.front.path$/x", true, false);
    client->SendIpcMessage("m", false, true);
    // Checked straight after sending, with no wait or lock, which holds only if the dispatch runs
    // on this thread before SendIpcMessage returns.
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(last, (std::vector<std::string>{"app.front.path$/x/d", "m/m/w"}));
    // The callable refers to this test's local vectors, so it must be removed before they go out
    // of scope. The send that follows also shows that a message without a dispatch is tolerated.
    client->SetIpCMessageDispatch(nullptr);
    client->SendIpcMessage("dropped", true, false);
    client->SetCommandLine(L"abc def");
    EXPECT_EQ(client->GetCommandLine(), L"abc def");
}

// Carries nothing but a URL. The setters ignore their input, in keeping with IsReadOnly. Instances
// are reference counted, so they are created with new and never deleted by hand.
class FakeRequest : public CefRequest {
public:
    explicit FakeRequest(const std::string& url) : m_url(url) {}
    bool IsReadOnly() override { return true; }
    CefString GetURL() override { return m_url; }
    void SetURL(const CefString&) override {}
    CefString GetMethod() override { return "GET"; }
    void SetMethod(const CefString&) override {}
    void GetHeaderMap(HeaderMap&) override {}
    void SetHeaderMap(const HeaderMap&) override {}

private:
    std::string m_url;
    IMPLEMENT_REFCOUNTING(FakeRequest);
};

// Remembers whether the handler asked to go on, which Serve checks after ProcessRequest.
class NoCallback : public CefCallback {
public:
    void Continue() override { continued = true; }
    void Cancel() override {}
    bool continued = false;

private:
    IMPLEMENT_REFCOUNTING(NoCallback);
};

// Serves one URL: status, MIME type and body.
std::tuple<int, std::string, std::string> Serve(brindle::ClientSchemeHandlerFactory& factory,
                                                const std::string& url) {
    CefRefPtr<CefResourceHandler> h = factory.Create(nullptr, nullptr, "client", new FakeRequest(url));
    CefRefPtr<NoCallback> cb = new NoCallback;
    // The handler gets a second request object with the same URL, as Create was given its own.
    EXPECT_TRUE(h->ProcessRequest(new FakeRequest(url), cb.get()));
    // Read without waiting, so the handler must call Continue before ProcessRequest returns.
    EXPECT_TRUE(cb->continued);
    // Keeps just the status and MIME type that the handler sets; a status of 0 means that none was
    // set.
    class Response : public CefResponse {
    public:
        int GetStatus() override { return status; }
        void SetStatus(int s) override { status = s; }
        CefString GetStatusText() override { return ""; }
        void SetStatusText(const CefString&) override {}
        CefString GetMimeType() override { return mime; }
        void SetMimeType(const CefString& m) override { mime = m.ToString(); }
        void GetHeaderMap(HeaderMap&) override {}
        void SetHeaderMap(const HeaderMap&) override {}
        int status = 0;
        std::string mime;

    private:
        IMPLEMENT_REFCOUNTING(Response);
    };
    CefRefPtr<Response> r = new Response;
    int64_t length = 0;
    CefString redirect;
    h->GetResponseHeaders(r.get(), length, redirect);
    std::string body;
    // The tiny buffer makes a body span several reads, so the handler has to keep its position:
    // "<p>index</p>" is 12 bytes and needs at least three. The loop ends when ReadResponse returns
    // false or delivers no bytes.
    char buf[4];
    int read = 0;
    while (h->ReadResponse(buf, sizeof buf, read, cb.get()) && read > 0)
        body.append(buf, static_cast<size_t>(read));
    return {r->status, r->mime, body};
}

TEST(LocalContent, PathsStayInsideTheResourcesFolder) {
    std::string res = vorn::testing::makeDir("bundle/Contents/Resources");
    vorn::testing::writeFile("bundle/Contents/Resources/index.htm", "<p>index</p>");
    vorn::testing::writeFile("bundle/Contents/Resources/zarle/html/record-tip.html", "tip");
    // This file and outside.txt really exist, so a 404 for them means that the path was refused,
    // not that nothing was there.
    vorn::testing::writeFile("bundle/Contents/secret.txt", "secret");
    vorn::testing::writeFile("outside.txt", "outside");
    // The link's own path lies inside the folder and only its target is outside, so comparing path
    // text would not be enough to refuse it.
    symlink((vorn::testing::root() + "/outside.txt").c_str(), (res + "/link.txt").c_str());
    brindle::ClientSchemeHandlerFactory factory(res);
    // Query and fragment are cut off, and escapes are decoded before the path is judged: %2F works
    // as a slash, and %2e%2e as a step up. Dots may move about inside the folder, but
    // "zarle/../../secret.txt" goes up from zarle to Resources and on to Contents, so it is
    // refused. A folder or an empty path gives 404 too. With %00, a path cut at the NUL would
    // wrongly find index.htm.
    struct {
        const char* url;
        int status;
        const char* body;
    } cases[] = {
        {"client://javascript/index.htm", 200, "<p>index</p>"},
        {"client://javascript/index.htm?x=1#top", 200, "<p>index</p>"},
        {"client://javascript/zarle/html/record-tip.html", 200, "tip"},
        {"client://javascript/zarle/./html/../html/record-tip.html", 200, "tip"},
        {"client://javascript/zarle%2Fhtml%2Frecord-tip.html", 200, "tip"},
        {"client://javascript/../secret.txt", 404, ""},
        {"client://javascript/%2e%2e/secret.txt", 404, ""},
        {"client://javascript/..%5csecret.txt", 404, ""},
        {"client://javascript/zarle/../../secret.txt", 404, ""},
        {"client://javascript/link.txt", 404, ""},
        {"client://javascript/zarle", 404, ""},
        {"client://javascript/", 404, ""},
        {"client://javascript/missing.htm", 404, ""},
        {"client://javascript/index.htm%00.png", 404, ""},
    };
    for (auto& c : cases) {
        auto [status, mime, body] = Serve(factory, c.url);
        // The URL is added to the message because all cases share these two checks.
        EXPECT_EQ(status, c.status) << c.url;
        EXPECT_EQ(body, c.body) << c.url;
    }
    // The type for .htm includes the charset, so the comparison is with the whole string.
    EXPECT_EQ(std::get<1>(Serve(factory, "client://javascript/index.htm")), "text/html; charset=utf-8");
}

}  // namespace
