/*
 * Splits a page's call into its fields, refusing what does not fit exactly; on false, `call` may
 * be partly filled.
 */
#include "page_call.h"

namespace engine {

bool ParsePageCall(const std::string& payload, PageCall& call) {
    if (payload.empty() || (payload[0] != 'Q' && payload[0] != 'C')) return false;
    call.cancel = payload[0] == 'C';
    size_t end = payload.find(':');
    if (call.cancel != (end == std::string::npos)) return false;
    if (end == std::string::npos) end = payload.size();
    size_t digits = end - 1;
    // Nine digits cannot overflow an int; refusing a leading zero also excludes slot 0.
    if (digits == 0 || digits > 9 || payload[1] == '0') return false;
    int slot = 0;
    for (size_t i = 1; i < end; ++i) {
        if (payload[i] < '0' || payload[i] > '9') return false;
        slot = slot * 10 + (payload[i] - '0');
    }
    call.slot = slot;
    if (call.cancel) return true;
    // "Q12:1:" has `end` 3 and size 6, just enough: an empty request is valid.
    if (payload.size() < end + 3 || (payload[end + 1] != '0' && payload[end + 1] != '1') ||
        payload[end + 2] != ':')
        return false;
    call.persistent = payload[end + 1] == '1';
    call.request = payload.substr(end + 3);
    return true;
}

}  // namespace engine
