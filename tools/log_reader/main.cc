// vorn_log_reader [--key-file PATH] FILE...
//
// Prints the text of toolkit log files. The private key (64 hex digits) is
// read from a file so that it never shows in a process list.

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

#include "log/src/log_reader.h"

namespace {

int Usage() {
    fprintf(stderr, "usage: vorn_log_reader [--key-file PATH] FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string key;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--key-file") == 0) {
        std::ifstream in(argv[2]);
        if (!(in >> key)) {
            fprintf(stderr, "cannot read the key file %s\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    if (first >= argc) return Usage();

    int status = 0;
    for (int i = first; i < argc; ++i) {
        vorn::logreader::Result r = vorn::logreader::ReadLogFile(argv[i], key);
        if (!r.opened) {
            fprintf(stderr, "%s: cannot be read\n", argv[i]);
            status = 1;
            continue;
        }
        std::string text = r.Text();
        fwrite(text.data(), 1, text.size(), stdout);
        for (const std::string& e : r.errors) fprintf(stderr, "%s: %s\n", argv[i], e.c_str());
        if (!r.errors.empty()) status = 1;
    }
    return status;
}
