/*
 * Checks a path's length in bytes and builds the socket address from it; the check needs a
 * non-null string.
 */
#include "ipc/IpcPath.h"

#include <cstring>
#include <system_error>

#include "ipc/IpcBlock.h"

namespace ipc {

void checkPathLength(const char* path) {
    // strlen leaves out the closing zero: 103 bytes pass, 104 throw.
    if (std::strlen(path) > static_cast<std::size_t>(kIpcMaxPathLength)) {
        throw std::system_error(std::make_error_code(std::errc::filename_too_long), path);
    }
}

boost::asio::local::stream_protocol::endpoint endpointFor(const std::string& path) {
    return boost::asio::local::stream_protocol::endpoint(path);
}

}  // namespace ipc
