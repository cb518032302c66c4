/*
 * Declares the concrete list and message classes behind CefListValue and CefProcessMessage. A
 * message makes its own empty list when constructed, and callers fill it through GetArgumentList
 * afterwards. Both are reference counted and report themselves valid at all times.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cef/cef_process_message.h"
#include "cef/cef_values.h"

namespace engine {

class ListValueImpl : public CefListValue {
public:
    // monostate is the null item. It comes first, so a default-constructed Item is null, and
    // ListValueImpl::GetType depends on the whole order.
    typedef std::variant<std::monostate, bool, int, double, std::string> Item;

    bool IsValid() override { return true; }
    CefRefPtr<CefListValue> Copy() override;
    bool SetSize(size_t size) override;
    size_t GetSize() override { return m_items.size(); }
    bool Clear() override {
        m_items.clear();
        return true;
    }
    bool Remove(size_t index) override;
    CefValueType GetType(size_t index) override;
    bool GetBool(size_t index) override;
    int GetInt(size_t index) override;
    double GetDouble(size_t index) override;
    CefString GetString(size_t index) override;
    bool SetNull(size_t index) override;
    bool SetBool(size_t index, bool value) override;
    bool SetInt(size_t index, int value) override;
    bool SetDouble(size_t index, double value) override;
    bool SetString(size_t index, const CefString& value) override;

    // The stored vector itself, not a copy: changing the list can invalidate references and
    // iterators into it.
    const std::vector<Item>& items() const { return m_items; }
    bool Set(size_t index, Item value);

private:
    std::vector<Item> m_items;
    IMPLEMENT_REFCOUNTING(ListValueImpl);
};

class ProcessMessageImpl : public CefProcessMessage {
public:
    explicit ProcessMessageImpl(const CefString& name) : m_name(name), m_args(new ListValueImpl()) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return false; }
    CefRefPtr<CefProcessMessage> Copy() override;
    CefString GetName() override { return m_name; }
    // Hands out the live list, so writes through it change this message; Copy() gives an
    // independent one.
    CefRefPtr<CefListValue> GetArgumentList() override { return m_args; }

private:
    CefString m_name;
    // Not null: the constructor creates it and Copy() replaces it with another list.
    CefRefPtr<CefListValue> m_args;
    IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace engine
