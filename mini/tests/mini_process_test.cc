// The real VornMini, installed beside VornRoute in a temporary root and
// started as a person would: its window on the local page, its life without
// a window, and its orderly end through the control socket and on SIGTERM.

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "log/src/log_reader.h"
#include "testing/test_root.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

const std::string kInstallRoot = "Library/Application Support/Fenwrel/VornApp";

// Starts `argv` with this environment changed by `env` ("NAME=value"
// replaces NAME), standard output and error into `output`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& output) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The wait status, or -1 when `pid` did not end within `seconds`.
int WaitExit(pid_t pid, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Until(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A PNG file's pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool Load(const std::string& path) {
        cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
        const bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
        if (ok) {
            cairo_surface_flush(image);
            width = cairo_image_surface_get_width(image);
            height = cairo_image_surface_get_height(image);
            const int stride = cairo_image_surface_get_stride(image);
            const unsigned char* data = cairo_image_surface_get_data(image);
            pixels.assign(static_cast<size_t>(width) * height, 0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[static_cast<size_t>(y) * width + x] =
                        *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xffffff;
        }
        cairo_surface_destroy(image);
        return ok;
    }
    uint32_t Rgb(int x, int y) const {
        return x < width && y < height ? pixels[static_cast<size_t>(y) * width + x] : 0xff000000u;
    }
};

class VornMiniProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = vorn::testing::root();
        chmod(root.c_str(), 0755);
        const std::string install = root + "/" + kInstallRoot;
        fs::create_directories(install);
        for (const auto& [from, name] :
             {std::pair<std::string, std::string>{VORN_ROUTE_BUNDLE, "VornRoute.app"},
              {VORN_MINI_BUNDLE, "VornMini.app"}})
            fs::copy(from, install + "/" + name,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        m_program = install + "/VornMini.app/Contents/MacOS/VornMini";
        const std::string tessel = vorn::testing::makeDir("tessel");
        chmod(tessel.c_str(), 0700);
        const std::string home = vorn::testing::makeDir("home");
        m_logDir = home + "/Library/Logs/Fenwrel";
        m_output = root + "/output.txt";
        m_env = {"HOME=" + home,    "TESSEL_RUNTIME_DIR=" + tessel, "DISPLAY=", "LC_ALL=", "LC_MESSAGES=",
                 "LANG=de_CH.UTF-8"};
    }
    void TearDown() override {
        if (m_pid > 0 && WaitExit(m_pid, 0) == -1) {
            kill(m_pid, SIGKILL);
            WaitExit(m_pid, 30);
        }
    }

    bool Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {m_program};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = Spawn(argv, m_env, m_output);
        return m_pid > 0;
    }
    // vorn_appctl's answer; empty when it could not reach VornMini.
    std::string Control(const std::string& command) {
        std::vector<std::string> argv = {VORN_APPCTL_PATH, "-a", "VornMini"};
        std::istringstream words(command);
        for (std::string word; words >> word;) argv.push_back(word);
        const std::string answer = vorn::testing::root() + "/answer.txt";
        fs::remove(answer);
        const pid_t tool = Spawn(argv, m_env, answer);
        if (tool < 0 || WaitExit(tool, 60) == -1) return std::string();
        std::string text = vorn::testing::readFile(answer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    bool Running() {
        int status;
        return waitpid(m_pid, &status, WNOHANG) == 0;
    }
    int ExitStatus() {
        const int status = WaitExit(m_pid, 60);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status;
    }
    // The messages of today's "VornMini" day file with the tag "VornMini".
    std::vector<std::string> Logged() {
        std::vector<std::string> messages;
        int files = 0;
        for (const auto& entry : fs::directory_iterator(m_logDir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("VornMini_", 0) != 0 || entry.path().extension() != ".xlog") continue;
            ++files;
            for (const std::string& line : vorn::logreader::ReadLogLines(entry.path().string())) {
                const size_t tag = line.find("][VornMini][");
                if (tag == std::string::npos) continue;
                messages.push_back(line.substr(line.rfind("][") + 2));
            }
        }
        EXPECT_EQ(files, 1);
        return messages;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    std::string m_program, m_logDir, m_output;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
};

TEST_F(VornMiniProcess, ShowsTheRecordTipLivesWithoutItAndQuitsFromTheMenu) {
    ASSERT_TRUE(Start({"--flag", "third argument"}));
    // The window's picture, once the page is drawn: its 37-pixel bar above the body.
    const std::string shot = vorn::testing::root() + "/vornmini.png";
    Picture picture;
    ASSERT_TRUE(Until([&] {
        return Control("window-snapshot vornmini " + shot) == "OK" && picture.Load(shot) &&
               picture.Rgb(300, 5) == 0x15202bu && picture.Rgb(300, 190) == 0x1f2a36u;
    })) << vorn::testing::readFile(m_output);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    fs::copy_file(shot, fs::path(vorn::testing::executableDir()) / "vornmini-window.png",
                  fs::copy_options::overwrite_existing);

    // Closing the window leaves VornMini running; a reopen does not bring it back.
    EXPECT_EQ(Control("close-window vornmini"), "OK");
    ASSERT_TRUE(Until([&] { return Control("window-snapshot vornmini " + shot) == "ERROR no such window"; }));
    EXPECT_EQ(Control("reopen"), "OK");
    EXPECT_EQ(Control("window-snapshot vornmini " + shot), "ERROR no such window");
    EXPECT_TRUE(Running());

    EXPECT_EQ(Control("menu quit"), "OK");
    EXPECT_EQ(ExitStatus(), 0);

    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(Count(logged, "input argument count:3"), 1);
    const std::vector<std::string> commandLine(
        std::find_if(logged.begin(), logged.end(),
                     [](const std::string& l) { return l.rfind("CommandLine i:", 0) == 0; }),
        logged.end());
    ASSERT_GE(commandLine.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commandLine.begin(), commandLine.begin() + 3),
              (std::vector<std::string>{"CommandLine i:" + m_program, "CommandLine i:--flag",
                                        "CommandLine i:third argument"}));
    EXPECT_EQ(Count(logged, "link :CH"), 1);
    EXPECT_EQ(Count(logged,
                    "load html info - path:zarle/html/record-tip.html,name:vornmini,width 320,height:200,"
                    "layered:false,isOsr:true,showCloseButton:true"),
              1);
    EXPECT_EQ(Count(logged, "cef message loop is quit, now unInitialize YbManager"), 1);
    EXPECT_TRUE(fs::exists(m_logDir + "/VornMini.mmap2"));

    // The renderer was VornMini Helper, with libBrindle from VornRoute.app
    // beside it; without a system log its lines reach VornMini's output.
    if (access(_PATH_LOG, F_OK) == 0) return;
    const std::string output = vorn::testing::readFile(m_output);
    EXPECT_NE(output.find("VornMini Helper Enter"), std::string::npos) << output;
    EXPECT_NE(output.find("]: --type=renderer\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("VornMini Helper Leave"), std::string::npos) << output;
}

TEST_F(VornMiniProcess, SigtermQuitsInOrderAndVornMiniIsRotatedAtTenMiB) {
    fs::create_directories(m_logDir);
    std::ofstream(m_logDir + "/VornMini", std::ios::binary) << std::string(10485760, 'x');
    std::ofstream(m_logDir + "/VornMini.bak") << "older backup";
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(Until([&] { return Control("reopen") == "OK"; }));
    kill(m_pid, SIGTERM);
    EXPECT_EQ(ExitStatus(), 0);
    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(Count(logged, "input argument count:1"), 1);
    EXPECT_EQ(Count(logged, "CommandLine i:" + m_program), 1);
    EXPECT_EQ(Count(logged, "cef message loop is quit, now unInitialize YbManager"), 1);
    EXPECT_FALSE(fs::exists(m_logDir + "/VornMini"));
    EXPECT_EQ(fs::file_size(m_logDir + "/VornMini.bak"), 10485760u);
}

}  // namespace
