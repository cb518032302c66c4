#pragma once

#include "cef/cef_base.h"

// Resumes or cancels an operation that a handler took asynchronously.
class CefCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};
