#pragma once

#include <functional>

#include "cef/cef_base.h"
#include "cef/cef_types.h"

class CefTask : public virtual CefBaseRefCounted {
public:
    virtual void Execute() = 0;
};

// Runs `task` on `threadId` (TID_UI is the main run loop; the other ids are
// served by it too). From any thread. False when that thread is not running.
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
bool CefPostTask(CefThreadId threadId, std::function<void()> task);
bool CefCurrentlyOn(CefThreadId threadId);
