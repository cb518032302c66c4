/*
 * Shortens source paths and function signatures by scanning for separators, without allocating
 * memory.
 */
#include "xlogger/loginfo_extract.h"

#include <string.h>

extern "C" const char* ExtractFileName(const char* path) {
    if (path == nullptr) return "";
    const char* sep = strrchr(path, '\\');
    if (sep == nullptr) sep = strrchr(path, '/');
    if (sep == nullptr || sep[1] == '\0') return path;
    return sep + 1;
}

extern "C" void ExtractFunctionName(const char* func, char* func_ret, int len) {
    if (func == nullptr || func_ret == nullptr || len <= 0) return;

    const char* start = func;
    const char* end = nullptr;
    for (const char* p = func; *p != '\0'; ++p) {
        // Spaces move the start only until an end is found: in "int Foo::Bar(char c)" the start
        // goes to Foo, then Bar, and the space after "char" is ignored.
        if (*p == ' ' && end == nullptr) {
            start = p + 1;  // skips a return type
        } else if (p[0] == ':' && p[1] == ':') {
            start = p + 2;
            ++p;
        } else if (*p == '(') {
            end = p;
        } else if (*p == ':' || *p == ']') {
            end = p;  // the first selector part of a method name
            break;
        }
    }

    const char* from = func;
    size_t n = strlen(func);
    // The signed difference also rejects a start lying beyond the end, which falls back to the
    // whole signature.
    if (end != nullptr && end - start >= 2) {
        from = start;
        n = static_cast<size_t>(end - start);
    }
    // Leaves room for the terminator; a len of 1 gives an empty string.
    if (n > static_cast<size_t>(len - 1)) n = static_cast<size_t>(len - 1);
    memcpy(func_ret, from, n);
    func_ret[n] = '\0';
}
