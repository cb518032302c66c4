#pragma once

// Socket path rules shared by both channel ends; private to the channel
// library (its face in CMakeLists.txt).

#include <boost/asio/local/stream_protocol.hpp>
#include <string>

namespace ipc {

// Throws std::system_error(std::errc::filename_too_long) for a path longer
// than kIpcMaxPathLength bytes.
void checkPathLength(const char* path);

boost::asio::local::stream_protocol::endpoint endpointFor(const std::string& path);

}  // namespace ipc
