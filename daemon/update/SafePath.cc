#include "daemon/update/SafePath.h"

bool NormaliseInsideRoot(const std::string& path, std::string& out) {
    out.clear();
    std::string component;
    auto flush = [&]() {
        if (component.empty() || component == ".") {
        } else if (component == "..") {
            return false;
        } else {
            if (!out.empty()) out += '/';
            out += component;
        }
        component.clear();
        return true;
    };
    for (char c : path) {
        if (c == '\0') return false;
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            component += c;
        }
    }
    return flush() && !out.empty();
}

std::string JoinInsideRoot(const std::string& root, const std::string& path) {
    std::string relative;
    if (!NormaliseInsideRoot(path, relative)) return "";
    return root + "/" + relative;
}

const UpdateFileInfo* FirstPathOutsideRoot(const std::vector<UpdateFileInfo>& list) {
    for (const UpdateFileInfo& entry : list) {
        std::string relative;
        if (!NamesNoFile(entry) && !NormaliseInsideRoot(entry.path, relative)) return &entry;
    }
    return nullptr;
}
