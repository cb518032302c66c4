// plugin_host: loads one plug-in bundle and plays the meeting page for it.

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "plugin_host/PluginHost.h"
#include "plugin_host/ScriptRunner.h"

namespace {

const char kUsage[] =
    "usage: plugin_host [--script FILE] BUNDLE.plugin [NAME=VALUE...]\n"
    "  Loads the bundle, creates one element with the attributes (\"type\", \"id\",\n"
    "  \"scalemode\", ...) and runs commands from FILE or standard input:\n"
    "    resize W H [SCALE] | move X Y\n"
    "    mouse down|up|move|enter|leave X Y [left|middle|right|none] [DX DY]\n"
    "    key CODE | keyup CODE | char CODE | wheel | contextmenu\n"
    "    message JSON | create NAME=VALUE... | destroy | snapshot PATH\n"
    "    wait frames N [MS] | wait idle [MS]\n"
    "  Exit status: 0 done, 1 a command or the bundle failed, 2 bad arguments.\n";

// Returns the exit status for bad arguments, so that main can end with `return usage(...)`. Help
// that was asked for does not come through here: it goes to standard output with status 0.
int usage(const char* why) {
    if (why != nullptr) std::fprintf(stderr, "plugin_host: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// Lines from standard input, read on a thread of their own so that the main
// thread keeps running the queue while it waits for the next command.
struct LineReader {
    // Guards both `lines` and `done`, which the reading thread fills and the main thread takes
    // from.
    std::mutex mutex;
    std::deque<std::string> lines;
    // Set once at the end of input; lines may still be queued at that point.
    bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string script;
    std::string bundle;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Options are recognised in any position, also after the bundle. The first other word is the
    // bundle, and each later one must be NAME=VALUE.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--script") {
            if (++i >= argc) return usage("--script needs a file");
            script = argv[i];
        } else if (bundle.empty()) {
            if (arg.empty() || arg[0] == '-') return usage(("unknown option " + arg).c_str());
            bundle = arg;
        } else {
            std::pair<std::string, std::string> attribute;
            if (!plugin_host::parseAttribute(arg, attribute))
                return usage(("not NAME=VALUE: " + arg).c_str());
            attributes.push_back(attribute);
        }
    }
    if (bundle.empty()) return usage("no bundle given");

    // Opened before the host exists, so an unreadable script counts as a bad argument (status 2)
    // and no plug-in is loaded for it.
    std::ifstream scriptFile;
    if (!script.empty()) {
        scriptFile.open(script);
        if (!scriptFile) return usage(("cannot read " + script).c_str());
    }

    plugin_host::PluginHost host;
    std::string error;
    if (!host.load(bundle, error)) {
        std::fprintf(stderr, "plugin_host: %s\n", error.c_str());
        return 1;
    }
    plugin_host::ScriptRunner runner(host);
    if (!runner.create(attributes)) {
        std::fprintf(stderr, "plugin_host: the element was not created\n");
        return 1;
    }

    int status = 0;
    if (!script.empty()) {
        for (std::string line; std::getline(scriptFile, line);) {
            // Lines from a file arrive without a pause, so callbacks that are already due get
            // their turn here between commands.
            host.loop().runReady();
            // A failed line does not stop the run; the remaining lines still play, and the exit
            // status remembers the failure.
            if (!runner.run(line)) status = 1;
        }
    } else {
        // Shared with the detached thread, which may still be releasing the mutex when main leaves
        // the loop below.
        auto reader = std::make_shared<LineReader>();
        plugin_host::MainLoop* loop = &host.loop();
        std::thread([reader, loop] {
            for (std::string line; std::getline(std::cin, line);) {
                std::lock_guard<std::mutex> lock(reader->mutex);
                reader->lines.push_back(line);
                loop->wake();
            }
            std::lock_guard<std::mutex> lock(reader->mutex);
            reader->done = true;
            // Called with the lock held: main can see `done` only after this call has returned, so
            // the thread no longer touches the loop once main is free to leave and destroy the
            // host.
            loop->wake();
        }).detach();
        for (;;) {
            std::string line;
            bool have = false, done = false;
            host.runUntil(
                [&] {
                    // Runs on the main thread as the wait condition and takes one line from the
                    // front, which keeps the commands in input order.
                    std::lock_guard<std::mutex> lock(reader->mutex);
                    if (!reader->lines.empty()) {
                        line = reader->lines.front();
                        reader->lines.pop_front();
                        have = true;
                    }
                    // Computed after the pop, so the last line can set both flags. That line is
                    // run first, and the next pass, with `have` false, ends the loop.
                    done = reader->done && reader->lines.empty();
                    return have || done;
                },
                std::chrono::hours(24 * 365));
            // If the wait itself times out, both flags are false and the loop simply waits again.
            if (have && !runner.run(line)) status = 1;
            if (!have && done) break;
        }
    }
    // Gives callbacks still queued by the last commands a chance to run before the host is
    // destroyed. The result does not affect the exit status.
    host.drain();
    return status;
}
