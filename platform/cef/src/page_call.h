#pragma once

// What a page's call of a router binding says, as its page functions write
// it: "Q<slot>:<0|1>:<request>" asks (the digit: persistent), "C<slot>"
// cancels. A slot is a number from 1 to 999999999. Anything else is not a
// call: page script that reaches the binding itself may send it.

#include <string>

namespace engine {

struct PageCall {
    bool cancel = false;
    int slot = 0;
    bool persistent = false;
    std::string request;
};

bool ParsePageCall(const std::string& payload, PageCall& call);

}  // namespace engine
