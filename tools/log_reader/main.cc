// vorn_log_reader [--key-file PATH] FILE...
//
// Prints the text of toolkit log files. The private key (64 hex digits) is
// read from a file so that it never shows in a process list.

#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "log/src/log_reader.h"

namespace {

// Reads the options, then passes each named file to ReadLogFile with the same key. Log text goes
// to standard output and messages to standard error, so the text can be piped on by itself. A file
// that cannot be read is reported and passed over, and the exit status keeps the 1 it set even
// when later files read well.
const char kUsage[] =
    "usage: vorn_log_reader [--key-file PATH] [--] FILE...\n"
    "Prints the text of toolkit log files (the day files NAME_YYYYMMDD.xlog) and\n"
    "reports each damaged stretch on standard error.\n"
    "  --key-file PATH  the private key (64 hexadecimal digits) of encrypted logs\n"
    "  -h, --help       this text\n"
    "A buffer file (NAME.mmap2) holds the lines not yet written to a day file when a\n"
    "program stopped; its pending lines are printed too.\n"
    "Exit status: 0 read whole, 1 a file could not be read or is damaged, 2 bad usage.\n";

int BadUsage(const std::string& what) {
    fprintf(stderr, "vorn_log_reader: %s\n(vorn_log_reader --help shows the usage)\n", what.c_str());
    return 2;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test must come first: the subtraction is unsigned, so a text of 1 character and an
    // end of 6 would wrap to a huge position and compare() would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string key;
    int first = 1;
    // A lone "-" is not an option here; it ends the loop and is taken as a file name.
    while (first < argc && argv[first][0] == '-' && argv[first][1] != '\0') {
        const std::string option = argv[first];
        // After "--" a file name may begin with a dash.
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "-h" || option == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (option != "--key-file") return BadUsage("unknown option '" + option + "'");
        if (first + 1 >= argc) return BadUsage("--key-file needs a value");
        std::ifstream in(argv[first + 1]);
        // >> skips white space and stops at the next, so a final newline does not become part of
        // the key; an empty file fails here.
        if (!(in >> key)) {
            fprintf(stderr, "vorn_log_reader: cannot read the key file %s\n", argv[first + 1]);
            return 2;
        }
        first += 2;
    }
    if (first >= argc) return BadUsage("no log file given");

    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            fprintf(stderr, "%s: cannot be read\n", path.c_str());
            status = 1;
            continue;
        }
        // stat() follows symbolic links, so a link to a regular file passes.
        if (!S_ISREG(st.st_mode)) {
            fprintf(stderr, "%s: is %s, not a log file\n", path.c_str(),
                    S_ISDIR(st.st_mode) ? "a folder" : "no regular file");
            status = 1;
            continue;
        }
        vorn::logreader::Result r = vorn::logreader::ReadLogFile(path, key);
        if (!r.opened) {
            fprintf(stderr, "%s: cannot be read\n", path.c_str());
            status = 1;
            continue;
        }
        std::string text = r.Text();
        if (EndsWith(path, ".mmap2")) {
            // The zero fill after the pending block is no damage.
            const std::string name = path.substr(path.rfind('/') + 1);
            fprintf(stderr, "%s is the crash buffer, not a day file: %s\n", name.c_str(),
                    r.blocks.empty() ? "it holds no pending lines"
                                     : "its pending lines (not yet in a day file) follow");
            fwrite(text.data(), 1, text.size(), stdout);
            // Goes past the error report below, so a buffer file that opens leaves the status as
            // it was.
            continue;
        }
        fwrite(text.data(), 1, text.size(), stdout);
        // The text is written before this, so what could be read of a damaged file is still
        // printed.
        for (const std::string& e : r.errors) fprintf(stderr, "%s: %s\n", path.c_str(), e.c_str());
        if (!r.errors.empty()) status = 1;
    }
    return status;
}
