#include "ipc/BlockConnection.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>

#include "xlogger/xlogger.h"

namespace ipc {

BlockConnection::BlockConnection(LocalSocket socket, Events* events)
    : m_socket(std::move(socket)), m_events(events), m_readTimer(m_socket.get_executor()) {}

void BlockConnection::start() { read(); }

void BlockConnection::read() {
    // A whole block per read: a block that the peer writes in pieces is still
    // handed on as one, and the next read starts on a block boundary.
    auto self = shared_from_this();
    boost::asio::async_read(
        m_socket, boost::asio::buffer(m_receive),
        [self](const boost::system::error_code& error, std::size_t bytes) { self->onRead(error, bytes); });
}

void BlockConnection::onRead(const boost::system::error_code& error, std::size_t bytes) {
    if (error) {
        if (error == boost::asio::error::operation_aborted) return;  // closed by the channel
        if (bytes > 0) xwarn2("ipc", "connection ended inside a block, %0 bytes dropped", bytes);
        end(error);
        return;
    }
    m_events->onBlock(*this, m_receive.data(), static_cast<int>(bytes));
    auto self = shared_from_this();
    m_readTimer.expires_after(std::chrono::milliseconds(kIpcRearmMilliseconds));
    m_readTimer.async_wait([self](const boost::system::error_code& error) {
        if (!error) self->read();
    });
}

void BlockConnection::end(const boost::system::error_code& error) {
    if (shutDown()) m_events->onEnd(*this, error);
}

void BlockConnection::close() { shutDown(); }

bool BlockConnection::shutDown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended) return false;
        m_ended = true;
    }
    boost::system::error_code ignored;
    m_readTimer.cancel();
    m_socket.close(ignored);
    return true;
}

void BlockConnection::send(const char* data, int len, bool bulk) {
    if (data == nullptr || len < 1 || len > kIpcBlockSize) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return;
    Lane& lane = bulk ? m_bulk : m_normal;
    if (static_cast<int>(lane.blocks.size()) >= lane.limit) {
        // One line per burst: a peer that stops reading must not fill the log.
        if (lane.dropped++ == 0)
            xwarn2("ipc", "%0 queue full (%1 blocks), dropped a block of %2 bytes", lane.name, lane.limit,
                   len);
        return;
    }
    // The burst ends once the peer has taken half the lane: a lane that the
    // peer drains a block at a time while it is flooded stays in one burst.
    if (lane.dropped > 0 && static_cast<int>(lane.blocks.size()) <= lane.limit / 2) {
        xwarn2("ipc", "%0 queue takes blocks again, %1 dropped while it was full", lane.name, lane.dropped);
        lane.dropped = 0;
    }
    lane.blocks.emplace_back();
    Block& block = lane.blocks.back();
    std::memcpy(block.data(), data, static_cast<std::size_t>(len));
    std::memset(block.data() + len, 0, block.size() - static_cast<std::size_t>(len));
    if (m_writing) return;
    m_writing = true;
    // Writes start on the loop thread: the socket is not shared between threads.
    auto self = shared_from_this();
    boost::asio::post(m_socket.get_executor(), [self] { self->writeHead(); });
}

int BlockConnection::queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended
               ? 0
               : static_cast<int>(m_normal.blocks.size() + m_bulk.blocks.size()) + (m_inFlightBusy ? 1 : 0);
}

void BlockConnection::writeHead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlightBusy = false;
        Lane* lane = !m_normal.blocks.empty() ? &m_normal : &m_bulk;
        if (m_ended || lane->blocks.empty()) {
            m_normal.blocks.clear();
            m_bulk.blocks.clear();
            m_writing = false;
            return;
        }
        // Only the loop thread touches the block in flight.
        m_inFlight = lane->blocks.front();
        lane->blocks.pop_front();
        m_inFlightBusy = true;
    }
    auto self = shared_from_this();
    boost::asio::async_write(
        m_socket, boost::asio::buffer(m_inFlight.data(), kIpcBlockSize),
        [self](const boost::system::error_code& error, std::size_t) { self->onWritten(error); });
}

void BlockConnection::onWritten(const boost::system::error_code& error) {
    (void)error;  // a failed block is lost; the read side reports the peer's end
    writeHead();
}

}  // namespace ipc
