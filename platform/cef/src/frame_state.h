#pragma once

// What a frame is on either side of the renderer channel: its browser and
// identifier, whether it is the main frame and still valid, its URL (in
// the registered form) and its name. The two sides' frames add how they
// reach the page.

#include <string>

#include "cef/cef_frame.h"

namespace engine {

class FrameState : public CefFrame {
public:
    FrameState(int browserId, int64 id, bool main) : m_browserId(browserId), m_id(id), m_main(main) {}

    bool IsValid() override { return m_valid; }
    bool IsMain() override { return m_main; }
    bool IsFocused() override { return false; }
    int64 GetIdentifier() override { return m_id; }
    CefString GetName() override { return m_name; }
    CefString GetURL() override { return m_url; }

    int m_browserId;
    int64 m_id;
    bool m_main;
    bool m_valid = true;
    std::string m_url;
    std::string m_name;
};

}  // namespace engine
