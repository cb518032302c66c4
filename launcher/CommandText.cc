#include "launcher/CommandText.h"

namespace ybclient {

std::string LogHead(std::string_view text) {
    if (text.size() <= kLogHeadLength) return std::string(text);
    size_t cut = kLogHeadLength;
    // Continuation bytes (10xxxxxx) belong to the sequence before them.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string head(text.substr(0, cut));
    head += "... (" + std::to_string(text.size()) + " bytes)";
    return head;
}

}  // namespace ybclient
