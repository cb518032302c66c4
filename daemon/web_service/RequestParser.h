#pragma once

// Parses one HTTP request into the caller's target and body, which keep
// their memory from one request to the next; the header's fields are not
// kept, the service reads none of them. Internal to the web service.

#include <boost/beast/http/basic_parser.hpp>
#include <string>

#include "daemon/web_service/WebService.h"

namespace yb {

class RequestParser : public boost::beast::http::basic_parser<true> {
public:
    RequestParser(std::string& target, std::string& body) : m_target(target), m_body(body) {
        header_limit(WebService::kHeaderLimit);
        body_limit(WebService::kBodyLimit);
        eager(true);
    }

private:
    using string_view = boost::beast::string_view;
    using error_code = boost::system::error_code;

    void on_request_impl(boost::beast::http::verb, string_view, string_view target, int,
                         error_code&) override {
        m_target.assign(target.data(), target.size());
        m_body.clear();
    }
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field, string_view, string_view, error_code&) override {}
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override {
        m_body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
        m_body.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    std::string& m_target;
    std::string& m_body;
};

}  // namespace yb
