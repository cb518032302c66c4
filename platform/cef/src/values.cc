/*
 * Implements the argument list and the message that carries it. Items sit in one vector of
 * variants: the typed setters go through Set, which grows the list as needed, and the typed
 * getters go through the get template, which returns a default when the index or the type does not
 * fit. Reading therefore neither fails nor changes the list.
 */
#include <variant>
#include <vector>

#include "cef/cef_process_message.h"
#include "cef/cef_values.h"
#include "values_impl.h"

namespace engine {

CefRefPtr<CefListValue> ListValueImpl::Copy() {
    CefRefPtr<ListValueImpl> copy = new ListValueImpl();
    // Each Item owns its content, so after this the two lists share nothing.
    copy->m_items = m_items;
    return copy.get();
}

bool ListValueImpl::SetSize(size_t size) {
    // Growing adds null items at the end, shrinking drops the tail.
    m_items.resize(size, Item(std::monostate()));
    return true;
}

bool ListValueImpl::Remove(size_t index) {
    if (index >= m_items.size()) return false;
    // Items after `index` move down by one, so indexes a caller remembered may now name other
    // items.
    m_items.erase(m_items.begin() + static_cast<long>(index));
    return true;
}

CefValueType ListValueImpl::GetType(size_t index) {
    if (index >= m_items.size()) return VTYPE_INVALID;
    // The cases are positions in the Item typedef and must follow its order.
    switch (m_items[index].index()) {
        case 0:
            return VTYPE_NULL;
        case 1:
            return VTYPE_BOOL;
        case 2:
            return VTYPE_INT;
        case 3:
            return VTYPE_DOUBLE;
        default:
            return VTYPE_STRING;
    }
}

template <typename T>
static T get(const std::vector<ListValueImpl::Item>& items, size_t index, T fallback) {
    if (index >= items.size()) return fallback;
    // get_if wants the exact alternative and converts nothing: an int item 3 read by GetDouble
    // gives 0.0.
    const T* v = std::get_if<T>(&items[index]);
    return v ? *v : fallback;
}

bool ListValueImpl::GetBool(size_t index) { return get<bool>(m_items, index, false); }
int ListValueImpl::GetInt(size_t index) { return get<int>(m_items, index, 0); }
double ListValueImpl::GetDouble(size_t index) { return get<double>(m_items, index, 0.0); }
CefString ListValueImpl::GetString(size_t index) { return get<std::string>(m_items, index, std::string()); }

bool ListValueImpl::Set(size_t index, Item value) {
    // Setting index 4 in a list of 2 makes it 5 long, with nulls at 2 and 3.
    if (index >= m_items.size()) m_items.resize(index + 1, Item(std::monostate()));
    m_items[index] = std::move(value);
    return true;
}

bool ListValueImpl::SetNull(size_t index) { return Set(index, Item(std::monostate())); }
bool ListValueImpl::SetBool(size_t index, bool value) { return Set(index, Item(value)); }
bool ListValueImpl::SetInt(size_t index, int value) { return Set(index, Item(value)); }
bool ListValueImpl::SetDouble(size_t index, double value) { return Set(index, Item(value)); }
bool ListValueImpl::SetString(size_t index, const CefString& value) {
    return Set(index, Item(value.ToString()));
}

CefRefPtr<CefProcessMessage> ProcessMessageImpl::Copy() {
    CefRefPtr<ProcessMessageImpl> copy = new ProcessMessageImpl(m_name);
    // Replaces the constructor's empty list; assigning m_args itself would leave both messages
    // sharing one list.
    copy->m_args = m_args->Copy();
    return copy.get();
}

}  // namespace engine

CefRefPtr<CefListValue> CefListValue::Create() { return new engine::ListValueImpl(); }

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new engine::ProcessMessageImpl(name);
}
