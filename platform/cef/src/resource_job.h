#pragma once

// Runs one resource handler to the end: request, headers, body. Each step
// that the handler continues through its callback runs on a later turn of
// the main loop, so a handler may continue at once or from another thread.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cef/cef_resource_handler.h"

namespace engine {

typedef std::vector<std::pair<std::string, std::string>> ResponseHeaders;
// `status` 0 when the request was cancelled or refused.
typedef std::function<void(int status, const ResponseHeaders&, const std::string& body)> ResourceDone;

class ResourceJob {
public:
    // A null handler answers 404.
    static void Start(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                      ResourceDone done);
};

}  // namespace engine
