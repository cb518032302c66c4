#pragma once

#include "cef/cef_base.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    // The engine is running; browsers may be created.
    virtual void OnContextInitialized() {}
};
