#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "daemon/tests/support/http_test_server.h"
#include "daemon/tests/support/tls_test_server.h"
#include "daemon/util/HttpClient.h"
#include "testing/test_root.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Ok(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST(HttpClientTest, GetAppendsTheBodyWhateverTheStatus) {
    for (const char* status : {"200 OK", "404 Not Found"}) {
        SCOPED_TRACE(status);
        HttpTestServer server({Ok("hello", status)});
        CHttpClient client;
        std::string response = "pre:";
        EXPECT_EQ(client.Get(server.url("/check?a=1&s=2"), response), CURLE_OK);
        EXPECT_EQ(response, "pre:hello");
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].rfind("GET /check?a=1&s=2 HTTP/1.1\r\n", 0), 0u);
    }
}

TEST(HttpClientTest, OneRequestPerObject) {
    HttpTestServer server({Ok("x")});
    CHttpClient client;
    std::string response;
    EXPECT_EQ(client.Get(server.url("/"), response), CURLE_OK);
    EXPECT_NE(client.Get(server.url("/"), response), CURLE_OK);
    EXPECT_NE(client.Post(server.url("/"), "b", response), CURLE_OK);
    EXPECT_TRUE(client.DownloadToFile(server.url("/"), vorn::testing::root() + "/f"));
    EXPECT_EQ(response, "x");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, ServerDownFailsAtOnceAndLeavesTheResponse) {
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/";
    std::string response = "as it was";
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(CHttpClient().Get(url, response), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(CHttpClient().Post(url, "body", response), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(response, "as it was");
    EXPECT_LT(SecondsSince(start), 15.0);
}

TEST(HttpClientTest, PostGivesHeadersBeforeBody) {
    HttpTestServer server(
        {"HTTP/1.1 200 OK\r\nX-Vorn-File-Path: /6/60000/pkg.zip\r\nContent-Length: 4\r\n"
         "Connection: close\r\n\r\nBODY"});
    CHttpClient client;
    std::string response;
    const std::string body = "dru_p=7&a=6&s=60000";
    EXPECT_EQ(client.Post(server.url("/download"), body, response), CURLE_OK);
    EXPECT_EQ(response,
              "HTTP/1.1 200 OK\r\nX-Vorn-File-Path: /6/60000/pkg.zip\r\nContent-Length: 4\r\n"
              "Connection: close\r\n\r\nBODY");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("POST /download HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

TEST(HttpClientTest, TimeOuts) {
    // Headers arrive, the body never does.
    const HttpTestServer::Reply stalled{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true};
    {
        HttpTestServer server(stalled);
        std::string response;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(CHttpClient().Post(server.url("/"), "b", response), CURLE_OPERATION_TIMEDOUT);
        EXPECT_GE(SecondsSince(start), 2.5);
        EXPECT_LT(SecondsSince(start), 10.0);
    }
    {
        HttpTestServer server(stalled);
        std::string response;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(CHttpClient().Get(server.url("/"), response), CURLE_OPERATION_TIMEDOUT);
        EXPECT_GE(SecondsSince(start), 14.5);
        EXPECT_LT(SecondsSince(start), 30.0);
    }
}

TEST(HttpClientTest, DownloadAppendsToTheFileAndInvertsItsResult) {
    HttpTestServer server({Ok("ARCHIVE-BYTES")});
    const std::string path = vorn::testing::writeFile("tmp/pkg.zip", "0123456789");
    CHttpClient client;
    EXPECT_FALSE(client.DownloadToFile(server.url("/pkg.zip"), path));
    client.closeHandle();
    EXPECT_EQ(vorn::testing::readFile(path), "0123456789ARCHIVE-BYTES");

    CHttpClient refused;
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::ClosedPort()) + "/";
    EXPECT_TRUE(refused.DownloadToFile(url, path));
    refused.closeHandle();
    EXPECT_EQ(vorn::testing::readFile(path), "0123456789ARCHIVE-BYTES");

    CHttpClient unopenable;
    EXPECT_TRUE(
        unopenable.DownloadToFile(server.url("/pkg.zip"), vorn::testing::root() + "/missing/pkg.zip"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, StalledDownloadFailsAfterTheLowSpeedTime) {
    HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true});
    const std::string path = vorn::testing::root() + "/pkg.zip";
    CHttpClient client;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(client.DownloadToFile(server.url("/pkg.zip"), path));
    client.closeHandle();
    EXPECT_GE(SecondsSince(start), 55.0);
    EXPECT_LT(SecondsSince(start), 120.0);
    EXPECT_EQ(vorn::testing::readFile(path), "0123456789");  // the partial bytes stay for the caller
}

TEST(HttpClientTest, TlsFormsFailAgainstAServerThatCannotVerify) {
    HttpTestServer server({Ok("plain"), false, true});
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    std::string response;
    EXPECT_NE(CHttpClient().Gets(url, response, nullptr), CURLE_OK);
    EXPECT_NE(CHttpClient().Posts(url, "b", response, nullptr), CURLE_OK);
    CHttpClient download;
    EXPECT_TRUE(download.DownloadToFile(url, vorn::testing::root() + "/f"));
    download.closeHandle();
    EXPECT_EQ(response, "");
}

TEST(HttpClientTest, DebugEchoesHeadersAndData) {
    HttpTestServer server({Ok("hello")});
    CHttpClient client;
    client.SetDebug(true);
    std::string response;
    testing::internal::CaptureStdout();
    EXPECT_EQ(client.Get(server.url("/dbg"), response), CURLE_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[HEADER_OUT]GET /dbg HTTP/1.1\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[HEADER_IN]HTTP/1.1 200 OK\r\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DATA_IN]hello\n"), std::string::npos) << out;
}

TEST(HttpClientTest, TlsVerifiesTheCertificate) {
    TlsTestServer server(vorn::testing::makeDir("tls"));
    ASSERT_TRUE(server.ready());

    std::string response;
    EXPECT_EQ(CHttpClient().Gets(server.url("/"), response, server.certFile().c_str()), CURLE_OK);
    EXPECT_NE(response.find("s_server"), std::string::npos);

    // Self-signed: not trusted by the system.
    std::string untrusted;
    EXPECT_EQ(CHttpClient().Gets(server.url("/"), untrusted, nullptr), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(CHttpClient().Posts(server.url("/"), "b", untrusted, nullptr), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(untrusted, "");
    CHttpClient download;
    const std::string path = vorn::testing::root() + "/pkg.zip";
    EXPECT_TRUE(download.DownloadToFile(server.url("/"), path));
    download.closeHandle();
    EXPECT_EQ(vorn::testing::readFile(path), "");
}
