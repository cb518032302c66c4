#pragma once

// Plays the meeting page from command lines, one command a line:
//   resize W H [SCALE]           view change: the element's size in page units, device scale (1.0)
//   move X Y                     view change: the element's position
//   mouse down|up|move|enter|leave X Y [left|middle|right|none] [DX DY]
//   key CODE | keyup CODE | char CODE | wheel | contextmenu
//   message JSON                 a page message
//   create NAME=VALUE...         another element; later commands address it
//   destroy                      destroys the current element
//   snapshot PATH                the element's last frame as PNG
//   wait frames N [MS]           runs the queue until N frames were shown (default 10000 ms)
//   wait idle [MS]               runs the queue until it is empty
// Blank lines and lines starting with '#' are skipped. Output on standard
// output: "frames N", "snapshot PATH WxH", "consumed" / "not consumed".

#include <string>
#include <utility>
#include <vector>

#include "plugin_host/PluginHost.h"

namespace plugin_host {

class ScriptRunner {
public:
    explicit ScriptRunner(PluginHost& host) : m_host(host) {}

    PP_Instance instance() const { return m_instance; }
    bool create(const std::vector<std::pair<std::string, std::string>>& attributes);
    // Runs one line; false (with a message on standard error) when it failed.
    bool run(const std::string& line);

private:
    PluginHost& m_host;
    PP_Instance m_instance = 0;
    PP_Rect m_rect = {{0, 0}, {0, 0}};
    float m_scale = 1.0f;
};

// "name=value" -> {name, value}; false without '='.
bool parseAttribute(const std::string& text, std::pair<std::string, std::string>& attribute);

}  // namespace plugin_host
