#include "system_path.h"

#include <cstdio>
#include <cstdlib>

std::string system_root() {
    const char* root = std::getenv("VORN_ROOT");
    if (root == nullptr || *root == '\0') {
        const char* guard = std::getenv("VORN_REQUIRE_ROOT");
        if (guard != nullptr && *guard != '\0') {
            std::fputs("system_path: VORN_ROOT is not set in a process that requires it; refusing to "
                       "resolve a real system path\n",
                       stderr);
            std::abort();
        }
        return std::string();
    }
    std::string value(root);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value == "/") value.clear();
    return value;
}

std::string system_path(std::string_view absolute) {
    std::string path = system_root();
    if (absolute.empty() || absolute.front() != '/') path.push_back('/');
    path.append(absolute);
    return path;
}
