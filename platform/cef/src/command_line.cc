/*
 * Splits a command line into a program name, switches and plain arguments, and puts it together
 * again. A string is cut into words and then takes the same path as an argv array, and both
 * parsing and appending add switches through SetSwitch. Output puts the program first, then the
 * switches, then the arguments, so the order between switches and arguments is lost.
 */
#include <map>
#include <sstream>
#include <vector>

#include "cef/cef_command_line.h"

namespace engine {
namespace {

// A switch is "--name", "--name=value" or "-name[=value]"; "--" alone ends
// the switches.
class CommandLineImpl : public CefCommandLine {
public:
    void InitFromArgv(int argc, const char* const* argv) override {
        Reset();
        if (argc < 1 || argv == nullptr) return;
        m_program = argv[0] ? argv[0] : "";
        bool switchesDone = false;
        for (int i = 1; i < argc; ++i) {
            if (argv[i] == nullptr) continue;
            std::string arg = argv[i];
            if (!switchesDone && arg == "--") {
                switchesDone = true;
                continue;
            }
            // A lone "-" is too short to be a switch and stays an argument.
            if (!switchesDone && arg.size() > 1 && arg[0] == '-') {
                std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
                // The first '=' splits, so "--a=b=c" gives the name "a" and the value "b=c".
                size_t eq = body.find('=');
                std::string name = eq == std::string::npos ? body : body.substr(0, eq);
                std::string value = eq == std::string::npos ? std::string() : body.substr(eq + 1);
                // With no name, as in "--=x", the whole word falls through and is kept as an
                // argument.
                if (!name.empty()) {
                    SetSwitch(name, value);
                    continue;
                }
            }
            m_args.push_back(arg);
        }
    }

    void InitFromString(const CefString& command_line) override {
        std::istringstream in(command_line.ToString());
        std::vector<std::string> parts;
        std::string word;
        while (in >> word) parts.push_back(word);
        // The pointers borrow from parts, so they are taken once it has stopped growing; growth
        // could move the strings.
        std::vector<const char*> argv;
        for (auto& p : parts) argv.push_back(p.c_str());
        InitFromArgv(static_cast<int>(argv.size()), argv.data());
    }

    void Reset() override {
        m_program.clear();
        m_switches.clear();
        m_order.clear();
        m_args.clear();
    }

    CefString GetProgram() override { return m_program; }
    void SetProgram(const CefString& program) override { m_program = program.ToString(); }
    bool HasSwitches() override { return !m_switches.empty(); }
    bool HasSwitch(const CefString& name) override { return m_switches.count(name.ToString()) != 0; }
    // An absent switch and one without a value both give an empty string; HasSwitch tells them
    // apart.
    CefString GetSwitchValue(const CefString& name) override {
        auto it = m_switches.find(name.ToString());
        return it == m_switches.end() ? std::string() : it->second;
    }
    void AppendSwitch(const CefString& name) override { SetSwitch(name.ToString(), std::string()); }
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
        SetSwitch(name.ToString(), value.ToString());
    }
    bool HasArguments() override { return !m_args.empty(); }
    void GetArguments(std::vector<CefString>& arguments) override {
        arguments.assign(m_args.begin(), m_args.end());
    }
    void AppendArgument(const CefString& argument) override { m_args.push_back(argument.ToString()); }

    void GetArgv(std::vector<CefString>& argv) override {
        argv.clear();
        argv.push_back(m_program);
        for (const auto& name : m_order) {
            const std::string& value = m_switches[name];
            // Spelling is normalised: "-a=1" comes back as "--a=1", and "--a=" as "--a".
            argv.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
        }
        for (const auto& a : m_args) argv.push_back(a);
    }

    CefString GetCommandLineString() override {
        std::vector<CefString> argv;
        GetArgv(argv);
        std::string line;
        for (size_t i = 0; i < argv.size(); ++i) {
            if (i) line += ' ';
            line += argv[i].ToString();
        }
        return line;
    }

private:
    // A repeated switch keeps its first place but takes the last value: "--a=1 --b --a=2" comes
    // back as "--a=2 --b".
    void SetSwitch(const std::string& name, const std::string& value) {
        if (m_switches.count(name) == 0) m_order.push_back(name);
        m_switches[name] = value;
    }

    std::string m_program;
    std::map<std::string, std::string> m_switches;
    // Holds the switch names as first seen, because the map sorts them by name.
    std::vector<std::string> m_order;
    std::vector<std::string> m_args;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace
}  // namespace engine

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new engine::CommandLineImpl(); }
