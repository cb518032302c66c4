#pragma once

// The texts the launcher relays are short commands and their arguments (an
// update report, a command line). These are the bounds that keep what one
// text costs tied to what such a text needs.

#include <cstddef>
#include <string>
#include <string_view>

namespace ybclient {

// The longest text taken from the agent's channel; a longer one is refused
// whole, before any copy of it is made or it reaches a page.
constexpr size_t kMaxCommandText = 1u << 20;

// How much of a text one log line quotes.
constexpr size_t kLogHeadLength = 512;

// `text` as a log line quotes it: whole when it is short, else its first
// kLogHeadLength bytes (cut before a UTF-8 sequence, never inside one)
// followed by "... (N bytes)".
std::string LogHead(std::string_view text);

}  // namespace ybclient
