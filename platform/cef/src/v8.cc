/*
 * Makes script values for the renderer side and passes script extensions on to the renderer
 * process. Each CefV8Value::Create function wraps one value in a reference-counted V8ValueImpl,
 * which has no setter. The type checks ask which alternative the variant holds, and the getters
 * give a default for another type instead of converting. CefRegisterExtension keeps nothing itself
 * and returns what RendererProcess answers.
 */
#include <variant>

#include "cef/cef_v8.h"
#include "renderer_process.h"

namespace engine {
namespace {

// A plain value: the renderer side hands out no live script values.
class V8ValueImpl : public CefV8Value {
public:
    // The Is methods compare index() with positions in this list, so reordering the alternatives
    // means renumbering them.
    typedef std::variant<std::monostate, std::nullptr_t, bool, int, std::string> Value;
    explicit V8ValueImpl(Value v) : m_value(std::move(v)) {}

    bool IsValid() override { return true; }
    bool IsUndefined() override { return m_value.index() == 0; }
    bool IsNull() override { return m_value.index() == 1; }
    bool IsBool() override { return m_value.index() == 2; }
    bool IsInt() override { return m_value.index() == 3; }
    bool IsString() override { return m_value.index() == 4; }
    bool GetBoolValue() override { return IsBool() && std::get<bool>(m_value); }
    // std::get throws on another alternative, hence the check first; a bool true reads as 0 here,
    // not 1.
    int GetIntValue() override { return IsInt() ? std::get<int>(m_value) : 0; }
    CefString GetStringValue() override {
        return IsString() ? std::get<std::string>(m_value) : std::string();
    }

private:
    Value m_value;
    IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

}  // namespace
}  // namespace engine

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new engine::V8ValueImpl(std::monostate()); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new engine::V8ValueImpl(nullptr); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) { return new engine::V8ValueImpl(value); }
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int value) { return new engine::V8ValueImpl(value); }
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    return new engine::V8ValueImpl(value.ToString());
}

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler>) {
    // Without a RendererProcess the registration reports false.
    engine::RendererProcess* p = engine::RendererProcess::Get();
    return p && p->RegisterExtension(extension_name.ToString(), javascript_code.ToString());
}
