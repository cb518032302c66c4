// vorn_meeting_page: plays the meeting site in a real Chromium. It opens a
// page file as https://meeting.vorn.invalid/<name> (a reserved name that never
// resolves: the tool answers the page's requests itself over the DevTools
// pipe, so nothing goes to the network), grants that origin the loopback
// permission as a user's click on Allow would, prints what the page reports
// and can save a picture of it.

#include <fcntl.h>
#include <getopt.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modp_b64.h"

// Starts the engine in a process group of its own, with a pipe in each direction and a temporary
// profile, and drives it through one Pipe object. The order is fixed: grant the permission, create
// a target, attach to it, switch on interception and the report binding, then navigate. Pipe::call
// hands events that arrive during a wait to one handler, which serves files, prints reports and
// sets the result; the loop after navigation feeds the same handler until a final report or the
// deadline. A stop signal kills the group, which ends the pipe and lets the run reach its
// clean-up.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kUsage[] =
    "usage: vorn_meeting_page [--port N] [--query Q] [--screenshot PNG] [--timeout MS]\n"
    "                         [--deny] [--size WxH] PAGE\n"
    "  --port N          the daemon's web port, handed to the page as ?port=N (default 9020)\n"
    "  --query Q         the query string the page sends to the web service (default\n"
    "                    cmd=open); handed to the page as &q=Q, URL-encoded\n"
    "  --screenshot PNG  save a picture of the page at the end\n"
    "  --timeout MS      give up after MS milliseconds (default 30000)\n"
    "  --deny            do not grant the loopback permission (a user's Block)\n"
    "  --size WxH        the page's size in pixels (default 640x360)\n"
    "  -h, --help        this text\n"
    "Opens PAGE (an HTML file; files beside it are served too) as\n"
    "https://meeting.vorn.invalid/<file name>?port=N&q=Q in Chromium's headless shell.\n"
    "The page reports through the function vornMeetingReport(text): each report is\n"
    "printed as \"page: TEXT\"; console messages as \"console: TEXT\". The run ends with\n"
    "the first report that begins with \"done\" or \"failed\".\n"
    "Exit status: 0 after a \"done\" report, 1 after \"failed\", a time-out or an engine\n"
    "that would not start, 2 bad usage.\n";

const char kOrigin[] = "https://meeting.vorn.invalid";
const char kEngine[] = "/usr/lib/chromium/chromium-headless-shell";

// A stop signal kills the engine's process group, so that its pipe ends and
// the run unwinds through the normal clean-up, which removes the profile.
volatile sig_atomic_t g_stopSignal = 0;
// Stays -1 while no engine runs. The handler has to test for that, because negating -1 would aim
// the kill at process 1.
volatile pid_t g_engineGroup = -1;

// Does no more than store a number and call kill(), both of which are allowed inside a signal
// handler; the message and the exit status are left to the end of main.
void onStopSignal(int sig) {
    g_stopSignal = sig;
    if (g_engineGroup > 0) kill(-g_engineGroup, SIGKILL);
}

// SA_RESTART is not set, so a blocked poll, read or write returns EINTR. The loops in Pipe try
// again and then meet the closed pipe of the killed engine.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A write to an engine that was stopped fails instead of ending the tool.
    signal(SIGPIPE, SIG_IGN);
}

// Percent-encodes each byte outside the unreserved set, so that = and & inside the query cannot
// split the outer one: "cmd=open" becomes "cmd%3Dopen". The bytes are taken as unsigned char
// because isalnum() is undefined for negative values.
std::string encodeQuery(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The match is case-sensitive, so "a.PNG" is served as plain bytes, like an unknown extension.
std::string contentType(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".htm" || ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

// One DevTools connection over the engine's pipe: commands out on one fd,
// replies and events back on the other, each message a JSON text and a zero byte.
class Pipe {
public:
    // Takes ownership of both descriptors; the destructor closes them, so the caller must not.
    Pipe(int out, int in) : m_out(out), m_in(in) {}
    ~Pipe() {
        ::close(m_out);
        ::close(m_in);
    }

    using Events = std::function<void(const Json::Value&)>;

    // Sends a command and waits for its reply; events that arrive meanwhile go
    // to `events`. Null when the engine went away or the deadline passed.
    Json::Value call(const std::string& method, const Json::Value& params, const std::string& session,
                     const Events& events, Clock::time_point deadline) {
        // Numbers start at 1 and rise with each call, which lets a reply be matched to its own
        // command.
        const int id = ++m_lastId;
        Json::Value message;
        message["id"] = id;
        message["method"] = method;
        // Lets callers pass a null value for a command without parameters; the message still
        // carries an object.
        message["params"] = params.isNull() ? Json::Value(Json::objectValue) : params;
        // Without a session id the command goes to the browser itself, as the Browser and Target
        // commands need; with one it goes to the attached page.
        if (!session.empty()) message["sessionId"] = session;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        std::string text = Json::writeString(writer, message);
        // The zero byte ends the message. It cannot occur earlier, since the JSON writer escapes
        // control characters.
        text.push_back('\0');
        // A pipe may accept just part of a long message, such as a large file body, so the rest is
        // sent in further rounds. With SIGPIPE ignored, a vanished engine shows up here as a
        // failed write and gives a null reply.
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(m_out, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Json::Value();
            done += static_cast<size_t>(n);
        }
        Json::Value reply;
        while (next(&reply, deadline)) {
            if (reply.isMember("id") && reply["id"].asInt() == id) return reply;
            if (reply.isMember("method") && events) events(reply);
        }
        return Json::Value();
    }

    // The next message; false when the engine went away or the deadline passed.
    bool next(Json::Value* message, Clock::time_point deadline) {
        // One read can bring several messages or a piece of one, so the buffer is searched before
        // the pipe is polled. If it holds "A", zero, "B", zero, "C", this call returns A, the next
        // returns B, and C waits for its zero. A complete message already in the buffer is
        // returned even when the deadline has passed.
        for (;;) {
            const size_t end = m_buffer.find('\0');
            if (end != std::string::npos) {
                const std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                Json::CharReaderBuilder builder;
                std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                std::string errors;
                if (reader->parse(text.data(), text.data() + text.size(), message, &errors)) return true;
                // A text that does not parse has already left the buffer; the search goes on with
                // the one after it.
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The cast cuts off fractions, so less than one millisecond left counts as passed and
            // poll() does not get a zero or negative wait.
            if (left.count() <= 0) return false;
            pollfd wait{m_in, POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char chunk[65536];
            const ssize_t n = ::read(m_in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes mean that the writing end is closed, which is how the end of the engine
            // is noticed.
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    const int m_out, m_in;
    int m_lastId = 0;
    std::string m_buffer;
};

int badUsage(const std::string& what) {
    std::fprintf(stderr, "vorn_meeting_page: %s\n(vorn_meeting_page --help shows the usage)\n", what.c_str());
    return 2;
}

// Accepts a whole decimal number from zero up. errno is cleared first because strtol sets it on
// overflow but does not reset it. The end pointer refuses an empty text and trailing characters:
// "90x" stops at the x and fails, as does "-1" through the sign test.
bool number(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 9020, timeoutMs = 30000, width = 640, height = 360;
    std::string query = "cmd=open", screenshot;
    bool deny = false;
    const struct option options[] = {{"port", required_argument, nullptr, 'p'},
                                     {"query", required_argument, nullptr, 'q'},
                                     {"screenshot", required_argument, nullptr, 's'},
                                     {"timeout", required_argument, nullptr, 't'},
                                     {"deny", no_argument, nullptr, 'd'},
                                     {"size", required_argument, nullptr, 'z'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    // Turns off getopt's own messages; the cases below print theirs through badUsage.
    opterr = 0;
    int option;
    // The plus sign stops the parsing at PAGE, so "page.html --deny" leaves two words and is
    // refused below. The colon makes a missing value come back as ':' and not as '?', which gives
    // it its own message.
    while ((option = getopt_long(argc, argv, "+:h", options, nullptr)) != -1) {
        switch (option) {
            case 'p':
                if (!number(optarg, &port) || port < 1 || port > 65535)
                    return badUsage(std::string("--port: '") + optarg + "' is not a port");
                break;
            case 'q':
                query = optarg;
                break;
            case 's':
                screenshot = optarg;
                break;
            case 't':
                if (!number(optarg, &timeoutMs))
                    return badUsage(std::string("--timeout: '") + optarg +
                                    "' is not a whole number of milliseconds");
                break;
            case 'd':
                deny = true;
                break;
            case 'z':
                // The upper limit also keeps both numbers within int for the casts made when the
                // target is created.
                if (std::sscanf(optarg, "%ldx%ld", &width, &height) != 2 || width < 1 || height < 1 ||
                    width > 4096 || height > 4096)
                    return badUsage(std::string("--size: '") + optarg + "' is not WIDTHxHEIGHT");
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case ':':
                return badUsage(std::string(argv[optind - 1]) + " needs a value");
            default:
                return badUsage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (argc - optind != 1) return badUsage("one PAGE file is needed");
    std::error_code error;
    // Resolves symbolic links, so for a linked page both the served folder and the name in the
    // address are those of the link's target. A missing file sets the error code and does not
    // throw.
    const fs::path page = fs::canonical(argv[optind], error);
    if (error || !fs::is_regular_file(page))
        return badUsage(std::string("no page file '") + argv[optind] + "'");
    const fs::path folder = page.parent_path();
    // Fixed before the engine starts, so its start-up uses up part of the same time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    // Has to come before the profile folder is made; otherwise a signal could end the tool by its
    // default action and leave the folder behind.
    catchStopSignals();
    const char* temporary = std::getenv("TMPDIR");
    std::string profileTemplate =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vorn-meeting.XXXXXX";
    // mkdtemp() writes the chosen name over the X characters, so it needs the string's own
    // writable buffer.
    if (mkdtemp(&profileTemplate[0]) == nullptr) {
        std::fprintf(stderr, "vorn_meeting_page: cannot make a profile folder in %s\n",
                     profileTemplate.c_str());
        return 1;
    }
    const std::string profile = profileTemplate;

    // The engine reads commands on fd 3 and writes on fd 4.
    int toEngine[2], fromEngine[2];
    // Close-on-exec keeps the tool's ends out of the engine. If the engine kept a copy of the
    // writing end of its own command pipe, it would not see that pipe close. The duplicates made
    // on 3 and 4 do not carry the flag and stay open in the engine.
    if (pipe2(toEngine, O_CLOEXEC) != 0 || pipe2(fromEngine, O_CLOEXEC) != 0) return 1;
    std::vector<std::string> args = {kEngine,
                                     "--headless",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile,
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-breakpad",
                                     "--password-store=basic",
                                     "--use-mock-keychain"};
    if (geteuid() == 0) args.push_back("--no-sandbox");  // the engine refuses root without it
    args.push_back("about:blank");
    std::vector<char*> argvEngine;
    // These pointers lead into the strings of args, so nothing may be added to or changed in args
    // from here until the spawn.
    for (std::string& a : args) argvEngine.push_back(&a[0]);
    argvEngine.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toEngine[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromEngine[1], 4);
    // Keeps the engine from reading the tool's standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string engineLog = profile + "/engine.log";
    // The engine's own output goes to a file, so the tool's standard output carries just the lines
    // printed here.
    posix_spawn_file_actions_addopen(&actions, 1, engineLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Copies descriptor 1 to 2, so it must follow the action that opens the log on 1; the actions
    // run in the order they were added.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group: the engine's helpers go with it when it is stopped.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child the leader of a new group whose id equals its process id, which is why
    // kill(-engine) reaches the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t engine = -1;
    // The engine's own temporary files go into the profile too, so one removal takes them all.
    const std::string engineTemporary = "TMPDIR=" + profile;
    std::vector<char*> engineEnvironment;
    // Leaves out an inherited TMPDIR, so that the engine does not get two entries with the same
    // name.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0) engineEnvironment.push_back(*variable);
    engineEnvironment.push_back(const_cast<char*>(engineTemporary.c_str()));
    engineEnvironment.push_back(nullptr);
    // posix_spawn() returns the error number itself and does not report it through errno, so this
    // value is what strerror() gets below.
    const int spawned =
        posix_spawn(&engine, kEngine, &actions, &attributes, argvEngine.data(), engineEnvironment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        g_engineGroup = engine;
        // A signal that came before the line above found no group to kill and was just recorded.
        // Storing the group first and testing afterwards closes that gap.
        if (g_stopSignal != 0) kill(-engine, SIGKILL);
    }
    ::close(toEngine[0]);
    ::close(fromEngine[1]);
    // Gives the engine up to five seconds to end by itself, looking every 10 ms, and kills the
    // group if it does not. It reads engine by reference, so a caller can change what it does by
    // setting that to -1.
    auto cleanup = [&] {
        if (engine > 0) {
            int status = 0;
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (waitpid(engine, &status, WNOHANG) == 0) {
                if (Clock::now() >= end) {
                    kill(-engine, SIGKILL);
                    waitpid(engine, &status, 0);
                    break;
                }
                usleep(10000);
            }
            // What is left of the group (its helpers) must not write into the profile being removed.
            kill(-engine, SIGKILL);
            // From here on a late signal is recorded but sends no kill, as the process id may
            // belong to another process once the engine has been waited for.
            g_engineGroup = -1;
        }
        // This overload stores a failure in the error code, so a file that cannot be removed does
        // not end the tool with an exception.
        fs::remove_all(profile, error);
    };
    if (spawned != 0) {
        std::fprintf(stderr, "vorn_meeting_page: cannot start %s: %s\n", kEngine, std::strerror(spawned));
        // Makes cleanup skip the waiting and killing, leaving it just the profile to remove.
        engine = -1;
        cleanup();
        return 1;
    }

    // Starts as failure, so a time-out or an engine that goes away needs no assignment of its own;
    // a "done" report turns it to 0.
    int result = 1;
    {
        // The enclosing block matters: Pipe's destructor closes both pipes at its end, before
        // cleanup waits for the engine.
        Pipe pipe(toEngine[1], fromEngine[0]);
        // Empty until the attach step fills it. The handler below holds it by reference and so
        // uses the value current when an event arrives.
        std::string session;
        bool finished = false;
        // What the page and the engine say while the page runs.
        Pipe::Events events = [&](const Json::Value& event) {
            const std::string method = event["method"].asString();
            const Json::Value& params = event["params"];
            if (method == "Fetch.requestPaused") {
                const std::string url = params["request"]["url"].asString();
                // The interception pattern lets through no address outside the origin, so cutting
                // off its length leaves the path. From "/a/room.js?v=1" the query is cut next,
                // giving "/a/room.js".
                std::string path = url.substr(std::strlen(kOrigin));
                path = path.substr(0, path.find_first_of("?#"));
                // Keeps just the last part of the path, so "/a/room.js" is looked up as room.js
                // beside the page. For "/" the name is empty, the result is the folder itself, and
                // the regular-file test turns it into a 404.
                const fs::path file = folder / fs::path(path).filename();
                Json::Value answer;
                answer["requestId"] = params["requestId"];
                std::ifstream in(file, std::ios::binary);
                if (path.find("..") == std::string::npos && fs::is_regular_file(file) && in) {
                    std::ostringstream body;
                    body << in.rdbuf();
                    answer["responseCode"] = 200;
                    Json::Value header;
                    header["name"] = "Content-Type";
                    header["value"] = contentType(file);
                    answer["responseHeaders"].append(header);
                    const std::string bytes = body.str();
                    // The protocol takes the body as base64, which lets pictures and other binary
                    // files travel inside JSON.
                    answer["body"] = modp_b64_encode(bytes.data(), bytes.size());
                } else {
                    // A refused request must be answered too, because it stays paused in the
                    // engine until it is fulfilled.
                    answer["responseCode"] = 404;
                    answer["body"] = "";
                }
                pipe.call("Fetch.fulfillRequest", answer, session, nullptr, deadline);
            } else if (method == "Runtime.bindingCalled" && params["name"] == "vornMeetingReport") {
                const std::string text = params["payload"].asString();
                std::printf("page: %s\n", text.c_str());
                // Flushed line by line, so a program reading through a pipe sees reports while the
                // page is still running.
                std::fflush(stdout);
                // rfind() with position 0 tests the beginning alone: "done: 3 calls" ends the run
                // with status 0, while "not done" is printed and the run goes on.
                if (text.rfind("done", 0) == 0 || text.rfind("failed", 0) == 0) {
                    finished = true;
                    result = text.rfind("done", 0) == 0 ? 0 : 1;
                }
            } else if (method == "Runtime.consoleAPICalled") {
                std::string text;
                // Plain values arrive in "value", while objects have a "description". The parts
                // are joined with spaces, so console.log("n", 3) prints "console: n 3".
                for (const Json::Value& arg : params["args"])
                    text += (text.empty() ? "" : " ") +
                            (arg.isMember("value") ? arg["value"].asString() : arg["description"].asString());
                std::printf("console: %s\n", text.c_str());
                std::fflush(stdout);
            } else if (method == "Runtime.exceptionThrown") {
                std::printf("console: %s\n", params["exceptionDetails"]["text"].asString().c_str());
                std::fflush(stdout);
            }
        };

        bool ready = true;
        // Granted before a page exists, so the page's first loopback request already finds the
        // permission. With --deny the step is left out and ready stays true.
        if (!deny) {
            Json::Value grant;
            grant["permissions"].append("loopbackNetwork");
            grant["origin"] = kOrigin;
            const Json::Value granted = pipe.call("Browser.grantPermissions", grant, "", events, deadline);
            // A null value means that no reply came; a reply with "error" means that the engine
            // refused.
            if (granted.isNull() || granted.isMember("error")) {
                std::fprintf(stderr, "vorn_meeting_page: the engine refused the loopback permission\n");
                ready = false;
            }
        }
        Json::Value target;
        if (ready) {
            Json::Value create;
            create["url"] = "about:blank";
            create["width"] = static_cast<int>(width);
            create["height"] = static_cast<int>(height);
            target = pipe.call("Target.createTarget", create, "", events, deadline);
            // isMember() is false for a null value as well, so a missing reply and an error reply
            // both stop the steps that follow.
            ready = target.isMember("result");
        }
        if (ready) {
            Json::Value attach;
            attach["targetId"] = target["result"]["targetId"];
            // Flat mode puts the session's messages on this same connection, marked with a
            // sessionId, which is the field call() adds.
            attach["flatten"] = true;
            const Json::Value attached = pipe.call("Target.attachToTarget", attach, "", events, deadline);
            session = attached["result"]["sessionId"].asString();
            // Reading a missing member of this const value gives null, and null reads as an empty
            // string, so a failed attach ends here.
            ready = !session.empty();
        }
        if (ready) {
            Json::Value fetch;
            Json::Value pattern;
            pattern["urlPattern"] = std::string(kOrigin) + "/*";
            fetch["patterns"].append(pattern);
            Json::Value binding;
            binding["name"] = "vornMeetingReport";
            // These must come before navigation: interception has to be on for the first request,
            // and the report function has to exist when the page's scripts run. The chain stops at
            // the first command that gets no reply.
            ready = !pipe.call("Fetch.enable", fetch, session, events, deadline).isNull() &&
                    !pipe.call("Runtime.enable", Json::Value(), session, events, deadline).isNull() &&
                    !pipe.call("Runtime.addBinding", binding, session, events, deadline).isNull() &&
                    !pipe.call("Page.enable", Json::Value(), session, events, deadline).isNull();
        }
        if (ready) {
            Json::Value navigate;
            // For room.html and the defaults this ends in "/room.html?port=9020&q=cmd%3Dopen".
            const std::string url = std::string(kOrigin) + "/" + page.filename().string() +
                                    "?port=" + std::to_string(port) + "&q=" + encodeQuery(query);
            std::printf("opening %s\n", url.c_str());
            std::fflush(stdout);
            navigate["url"] = url;
            ready = !pipe.call("Page.navigate", navigate, session, events, deadline).isNull();
        }
        if (!ready) {
            std::fprintf(stderr, "vorn_meeting_page: the engine did not open the page (its output: %s)\n",
                         engineLog.c_str());
        }
        Json::Value event;
        // The final report may already have arrived during the navigate call, so finished is
        // tested before waiting. Messages without a method are left-over replies and are skipped.
        while (ready && !finished && pipe.next(&event, deadline))
            if (event.isMember("method")) events(event);
        if (ready && !finished && g_stopSignal == 0)
            std::fprintf(stderr, "vorn_meeting_page: timed out waiting for the page\n");

        if (ready && !screenshot.empty() && g_stopSignal == 0) {
            Json::Value shot;
            shot["format"] = "png";
            // A run that has used up its time still gets ten seconds for the picture; one with
            // more time left keeps its own deadline.
            const auto shotBy = std::max(deadline, Clock::now() + std::chrono::seconds(10));
            const Json::Value picture = pipe.call("Page.captureScreenshot", shot, session, events, shotBy);
            std::string png;
            // A missing reply reads as an empty string, which the second test catches. The result
            // then becomes 1 even after a "done" report, because the picture that was asked for is
            // not there.
            if (!modp_b64_decode(picture["result"]["data"].asString(), png) || png.empty()) {
                std::fprintf(stderr, "vorn_meeting_page: the engine gave no picture\n");
                result = 1;
            } else {
                std::ofstream(screenshot, std::ios::binary | std::ios::trunc) << png;
                std::printf("picture: %s\n", screenshot.c_str());
            }
        }
        // Asks the engine to end by itself. It has five seconds of its own because the main
        // deadline may have passed; if the engine is already gone, the call comes back at once
        // with null.
        pipe.call("Browser.close", Json::Value(), "", nullptr, Clock::now() + std::chrono::seconds(5));
    }
    cleanup();
    if (g_stopSignal != 0) {
        std::fprintf(stderr, "vorn_meeting_page: stopped by signal %d\n", static_cast<int>(g_stopSignal));
        // Follows the shell's convention for a program ended by a signal: SIGINT is 2 and gives
        // 130.
        return 128 + g_stopSignal;
    }
    return result;
}
