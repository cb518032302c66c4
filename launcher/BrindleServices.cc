#include "launcher/BrindleServices.h"

namespace ybclient {
namespace {
BrindleServices* g_services = nullptr;
}

BrindleServices* Brindle() { return g_services; }
void SetBrindle(BrindleServices* services) { g_services = services; }

}  // namespace ybclient
