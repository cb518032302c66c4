#pragma once

// Script contexts and values, renderer process side. A context is one
// execution context of a frame (a document's main world). The engine runs
// the script itself in its own processes, so a context here is a handle: it
// can evaluate code asynchronously but hands out no live script values.

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefBrowser;
class CefFrame;
class CefV8Handler;

class CefV8Value : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int value);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    virtual bool IsInt() = 0;
    virtual bool IsString() = 0;
    virtual bool GetBoolValue() = 0;
    virtual int GetIntValue() = 0;
    virtual CefString GetStringValue() = 0;
};
typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

class CefV8Context : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Evaluates `code` in exactly this context (not in a later document of
    // its frame). Asynchronous; nothing happens once the context is gone.
    virtual void Eval(const CefString& code) = 0;
};

class CefV8Handler : public virtual CefBaseRefCounted {
public:
    // True when the call was handled; `retval` or `exception` then hold its
    // result.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

class CefV8Exception : public virtual CefBaseRefCounted {
public:
    virtual CefString GetMessage() = 0;
    virtual CefString GetSourceLine() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetStartColumn() = 0;
};

class CefV8StackFrame : public virtual CefBaseRefCounted {
public:
    virtual CefString GetScriptName() = 0;
    virtual CefString GetFunctionName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetColumn() = 0;
};

class CefV8StackTrace : public virtual CefBaseRefCounted {
public:
    virtual int GetFrameCount() = 0;
    virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

// Renderer process, in OnWebKitInitialized: `javascript_code` runs in every
// page of this process's browsers, in every frame, before the page's own
// scripts. False, and nothing registered, when the name or the code is empty
// or the name was taken. The native handler, when given, is kept with the
// extension; the page cannot call native functions through it.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);
