#pragma once

// Helpers for the update-engine tests: release folders with their manifest,
// the local update service as a child process, a recording command process,
// and recording stand-ins for the system commands.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon/interfaces/ICommandProcess.h"
#include "testing/test_root.h"

namespace updtest {

std::string md5Hex(const std::string& bytes);

struct ReleaseFile {
    ReleaseFile(std::string text = "", bool exec = false) : content(std::move(text)), executable(exec) {}
    std::string content;
    bool executable = false;
    std::string checksum;  // empty: the MD5 of the content
    int size = -1;         // -1: the content's size
    bool absent = false;   // listed in the manifest, missing from the release folder

    static ReleaseFile With(std::string text, bool exec, std::string checksum, int size = -1) {
        ReleaseFile f(std::move(text), exec);
        f.checksum = std::move(checksum);
        f.size = size;
        return f;
    }
    static ReleaseFile Absent() {
        ReleaseFile f("absent");
        f.absent = true;
        return f;
    }
};
using Files = std::map<std::string, ReleaseFile>;  // by manifest path ("/a/b")

// The manifest text for `files`, each element carrying `version`.
std::string manifestXml(const Files& files, const std::string& version);
// Writes the files under `dir` and `manifest` (default: the files' manifest)
// as dir/Config.xml.
void writeRelease(const std::string& dir, const Files& files, const std::string& version);
// Writes the files under the install root and their manifest at
// Resources/<a>/<site>/Config.xml.
void writeInstall(const std::string& root, const Files& files, const std::string& version,
                  const std::string& a, const std::string& site);

// vorn_update_service serving `release`, on a free port, logging requests.
class UpdateService {
public:
    UpdateService(const std::string& release, const std::vector<std::string>& extraArgs = {});
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    bool started() const { return m_port != 0; }
    unsigned short port() const { return m_port; }
    std::string base() const;  // "http://127.0.0.1:<port>"
    // The request lines logged so far ("GET /check?..." / "POST /download?... f=...").
    std::vector<std::string> requests() const;
    int countRequests(const std::string& part) const;

private:
    pid_t m_pid = -1;
    unsigned short m_port = 0;
    std::string m_log;
};

// A port on 127.0.0.1 on which nothing listens.
unsigned short closedPort();

// Collects the texts the update manager sends, in order: status texts as
// they are, error texts prefixed with "E ".
class RecordingProcess : public ICommandProcess {
public:
    void UpdateProcess(int, const std::string& text) override;
    void UpdateError(int, const std::string& text) override;
    void NotifyProcessExit(int) override;

    std::vector<std::string> texts();
    int exits();
    // Waits until a text containing `part` has arrived.
    bool waitFor(const std::string& part);
    // Runs on the reporting thread after each status text is recorded; set it
    // before the check starts.
    std::function<void(const std::string&)> onText;

private:
    void add(const std::string& text);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    int m_exits = 0;
};

// Puts stand-ins for launchctl, pkill, killall, open, sudo and chown first on
// PATH; each appends one line, its name and arguments separated by "|", to
// `record`. Restores PATH when destroyed.
class CommandStandIns {
public:
    explicit CommandStandIns(const std::string& folder);
    ~CommandStandIns();
    std::string record() const { return m_record; }
    std::vector<std::string> lines() const;
    std::string path() const { return m_path; }  // the PATH value with the stand-ins first

private:
    std::string m_oldPath;
    std::string m_record;
    std::string m_path;
};

// A program started with the test's environment, its output into a file;
// killed (by its pid) when destroyed if it still runs.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool start(const std::vector<std::string>& argv, const std::string& outputFile);
    // The wait status, or -1 when it has not ended within `seconds`.
    int waitExit(int seconds = 60);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

inline std::string readAll(const std::string& path) { return vorn::testing::readFile(path); }
int fileMode(const std::string& path);  // permission bits, -1 when missing

}  // namespace updtest
