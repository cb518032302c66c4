#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"

// A node of a document, as the focus events name it.
class CefDOMNode : public virtual CefBaseRefCounted {
public:
    virtual bool IsElement() = 0;
    virtual bool IsEditable() = 0;
    virtual CefString GetName() = 0;
    virtual CefString GetElementTagName() = 0;
};
