/*
 * Turns one text line at a time into calls on the plug-in host. The first word picks a branch, and
 * the words after it are checked against fixed ranges before the host is called, so a malformed
 * line changes neither the element nor the stored view. Element creation sets the current
 * instance, which later commands address, and resets the rectangle and scale; the size and
 * position commands each change their part of that view and send the whole of it. Input commands
 * fill in one event and share a single send at the end. Failures print the reason with the line
 * and come back as false.
 */
#include "plugin_host/ScriptRunner.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace plugin_host {

namespace {

// Accepts a whole decimal number within the bounds and leaves `out` alone otherwise, so a caller's
// default survives a refused word. The empty check matters because strtol reads "" as 0 with
// nothing left over.
bool toInt(const std::string& text, long minimum, long maximum, long& out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older value would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
    out = v;
    return true;
}

bool toFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and returns infinity on overflow; isfinite turns these
    // away. "2.0" passes, while "2.0x" stops at the x and fails.
    if (*end != '\0' || !std::isfinite(v) || v <= 0 || v > 16) return false;
    out = static_cast<float>(v);
    return true;
}

// Returns false so that callers can write `ok || fail(...)`, which prints only when the operation
// did not succeed.
bool fail(const std::string& line, const char* why) {
    std::fprintf(stderr, "plugin_host: %s: %s\n", why, line.c_str());
    return false;
}

}  // namespace

// Splits at the first '=', so "a=b=c" gives {a, b=c} and "id=" gives an empty value. "=x" is
// refused because the name would be empty.
bool parseAttribute(const std::string& text, std::pair<std::string, std::string>& attribute) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    attribute = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// The view goes back to 0 x 0 at the origin with scale 1, so nothing carries over from an earlier
// element. That element is not destroyed here; it only stops being the current one. On failure the
// current instance is 0.
bool ScriptRunner::create(const std::vector<std::pair<std::string, std::string>>& attributes) {
    m_instance = m_host.createInstance(attributes);
    m_rect = {{0, 0}, {0, 0}};
    m_scale = 1.0f;
    return m_instance != 0;
}

bool ScriptRunner::run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command.empty() || command[0] == '#') return true;
    std::vector<std::string> args;
    // Words split on white space without quoting, so an attribute value or a snapshot path cannot
    // contain a space.
    for (std::string word; in >> word;) args.push_back(word);

    if (command == "create") {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const std::string& a : args) {
            std::pair<std::string, std::string> attribute;
            if (!parseAttribute(a, attribute)) return fail(line, "attributes are NAME=VALUE");
            attributes.push_back(attribute);
        }
        return create(attributes) || fail(line, "the element was not created");
    }
    if (command == "message") {
        // The JSON is cut from the raw line, since splitting it into words would lose its spacing.
        // The first "message" in the line is the command itself, and 7 is its length, so the same
        // word inside the JSON does no harm.
        const size_t at = line.find("message") + 7;
        return m_host.sendMessage(m_instance, line.substr(at)) || fail(line, "the message is not JSON");
    }
    if (command == "wait") {
        long timeout = 10000, count = 0;
        // N counts the frames shown since the instance began, not new ones: after one frame, "wait
        // frames 1" is met at once and "wait frames 2" needs one more.
        if (args.size() >= 2 && args[0] == "frames" && toInt(args[1], 0, LONG_MAX, count) &&
            (args.size() < 3 || toInt(args[2], 0, 600000, timeout))) {
            const PP_Instance instance = m_instance;
            const bool ok =
                m_host.runUntil([&] { return m_host.framesShown(instance) >= static_cast<uint64_t>(count); },
                                std::chrono::milliseconds(timeout));
            // Printed after a timeout too, so the reader sees how far the count got.
            std::printf("frames %llu\n", static_cast<unsigned long long>(m_host.framesShown(instance)));
            std::fflush(stdout);
            return ok || fail(line, "timed out");
        }
        if (!args.empty() && args[0] == "idle" && (args.size() < 2 || toInt(args[1], 0, 600000, timeout)))
            return m_host.drain(std::chrono::milliseconds(timeout)) || fail(line, "timed out");
        return fail(line, "usage: wait frames N [MS] | wait idle [MS]");
    }
    if (command == "snapshot") {
        if (args.size() != 1) return fail(line, "usage: snapshot PATH");
        // Lets queued work finish first, so that a swap still in progress can reach the saved
        // frame. Running out of the five seconds is not a failure; whatever frame is last by then
        // is saved.
        m_host.drain(std::chrono::milliseconds(5000));
        const Frame frame = m_host.lastFrame(m_instance);
        if (!m_host.snapshot(m_instance, args[0])) return fail(line, "no frame to save, or the file failed");
        std::printf("snapshot %s %dx%d\n", args[0].c_str(), frame.width, frame.height);
        std::fflush(stdout);
        return true;
    }
    if (command == "destroy") {
        m_host.destroyInstance(m_instance);
        return true;
    }
    if (command == "resize") {
        long w = 0, h = 0;
        // Without SCALE the scale returns to 1.0 instead of keeping the previous one: "resize 32
        // 16 2.0" followed by "resize 40 20" ends at scale 1.0.
        float scale = 1.0f;
        if (args.size() < 2 || args.size() > 3 || !toInt(args[0], 0, 16384, w) ||
            !toInt(args[1], 0, 16384, h) || (args.size() == 3 && !toFloat(args[2], scale)))
            return fail(line, "usage: resize W H [SCALE], sizes 0..16384, scale above 0 up to 16");
        m_rect.size = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
        m_scale = scale;
        m_host.changeView(m_instance, m_rect, m_scale);
        return true;
    }
    if (command == "move") {
        long x = 0, y = 0;
        if (args.size() != 2 || !toInt(args[0], INT_MIN, INT_MAX, x) || !toInt(args[1], INT_MIN, INT_MAX, y))
            return fail(line, "usage: move X Y");
        // Only the position changes; the size and scale of the last resize are sent again with it.
        m_rect.point = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        m_host.changeView(m_instance, m_rect, m_scale);
        return true;
    }
    InputEventSpec event;
    if (command == "mouse") {
        static const std::pair<const char*, PP_InputEvent_Type> kTypes[] = {
            {"down", PP_INPUTEVENT_TYPE_MOUSEDOWN},
            {"up", PP_INPUTEVENT_TYPE_MOUSEUP},
            {"move", PP_INPUTEVENT_TYPE_MOUSEMOVE},
            {"enter", PP_INPUTEVENT_TYPE_MOUSEENTER},
            {"leave", PP_INPUTEVENT_TYPE_MOUSELEAVE}};
        static const std::pair<const char*, PP_InputEvent_MouseButton> kButtons[] = {
            {"left", PP_INPUTEVENT_MOUSEBUTTON_LEFT},
            {"middle", PP_INPUTEVENT_MOUSEBUTTON_MIDDLE},
            {"right", PP_INPUTEVENT_MOUSEBUTTON_RIGHT},
            {"none", PP_INPUTEVENT_MOUSEBUTTON_NONE}};
        long x = 0, y = 0, dx = 0, dy = 0;
        // With fewer than four words there is no button to recognise, so that check starts out as
        // passed.
        bool typed = false, buttoned = args.size() < 4;
        if (!args.empty())
            for (auto& t : kTypes)
                if (args[0] == t.first) event.type = t.second, typed = true;
        if (args.size() >= 4)
            for (auto& b : kButtons)
                if (args[3] == b.first) event.button = b.second, buttoned = true;
        // The count is tested before args[1] and args[2] are read, and an empty list already stops
        // at `typed`. Five words are refused because DX needs DY, and the movement can only follow
        // an explicit button.
        if (!typed || !buttoned || (args.size() != 3 && args.size() != 4 && args.size() != 6) ||
            !toInt(args[1], INT_MIN, INT_MAX, x) || !toInt(args[2], INT_MIN, INT_MAX, y) ||
            (args.size() == 6 &&
             (!toInt(args[4], INT_MIN, INT_MAX, dx) || !toInt(args[5], INT_MIN, INT_MAX, dy))))
            return fail(line, "usage: mouse down|up|move|enter|leave X Y [left|middle|right|none] [DX DY]");
        // A bare "mouse down 5 5" means the left button. An explicit "none" is kept, as is the
        // default of no button for move, enter and leave.
        if (args.size() == 3 &&
            (event.type == PP_INPUTEVENT_TYPE_MOUSEDOWN || event.type == PP_INPUTEVENT_TYPE_MOUSEUP))
            event.button = PP_INPUTEVENT_MOUSEBUTTON_LEFT;
        event.position = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
        event.movement = {static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
    } else if (command == "key" || command == "keyup" || command == "char") {
        long code = 0;
        if (args.size() != 1 || !toInt(args[0], 0, UINT32_MAX, code))
            return fail(line, "usage: key|keyup|char CODE");
        // One command sends one event: "key 37" is a key down alone, and the release needs its own
        // "keyup 37".
        event.type = command == "key"     ? PP_INPUTEVENT_TYPE_KEYDOWN
                     : command == "keyup" ? PP_INPUTEVENT_TYPE_KEYUP
                                          : PP_INPUTEVENT_TYPE_CHAR;
        event.keyCode = static_cast<uint32_t>(code);
    } else if (command == "wheel" || command == "contextmenu") {
        // Position, button and key code stay at their defaults, and further words are ignored.
        event.type = command == "wheel" ? PP_INPUTEVENT_TYPE_WHEEL : PP_INPUTEVENT_TYPE_CONTEXTMENU;
    } else {
        return fail(line, "unknown command");
    }
    const bool consumed = m_host.sendInput(m_instance, event);
    // An event the plug-in did not consume is a result, not a failure, so the command still
    // succeeds.
    std::printf("%s\n", consumed ? "consumed" : "not consumed");
    // Output into a pipe is buffered in blocks; without the flush, a process waiting for this
    // answer before its next command would wait on.
    std::fflush(stdout);
    return true;
}

}  // namespace plugin_host
