#pragma once

#include "cef/cef_app.h"

// The application object of every process that is not a renderer: no
// handlers of any kind.
class CefAppOther : public CefApp {
private:
    IMPLEMENT_REFCOUNTING(CefAppOther);
};
