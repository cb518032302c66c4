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

namespace {

bool sendable(std::string_view message) {
    return message.data() != nullptr && !message.empty() && message.size() <= std::size_t(kIpcBlockSize);
}

}  // namespace

void BlockConnection::queue(std::deque<Block>& lane, std::string_view message) {
    lane.emplace_back();
    Block& block = lane.back();
    std::memcpy(block.data(), message.data(), message.size());
    std::memset(block.data() + message.size(), 0, block.size() - message.size());
    if (m_writing) return;
    m_writing = true;
    // Writes start on the loop thread: the socket is not shared between threads.
    auto self = shared_from_this();
    boost::asio::post(m_socket.get_executor(), [self] { self->writeHead(); });
}

void BlockConnection::send(const char* data, int len) {
    const std::string_view message(data, len < 0 ? 0 : std::size_t(len));
    if (!sendable(message)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return;
    if (static_cast<int>(m_normal.size()) >= kIpcMaxQueuedBlocks) {
        // One line per burst: a peer that stops reading must not fill the log.
        if (m_normalDropped++ == 0)
            xwarn2("ipc", "outgoing queue full (%0 blocks), dropped a block of %1 bytes", kIpcMaxQueuedBlocks,
                   len);
        return;
    }
    // The burst ends once the peer has taken half the lane: a lane that the
    // peer drains a block at a time while it is flooded stays in one burst.
    if (m_normalDropped > 0 && static_cast<int>(m_normal.size()) <= kIpcMaxQueuedBlocks / 2) {
        xwarn2("ipc", "outgoing queue takes blocks again, %0 dropped while it was full", m_normalDropped);
        m_normalDropped = 0;
    }
    queue(m_normal, message);
}

BulkSend BlockConnection::sendBulk(std::initializer_list<std::string_view> messages) {
    std::size_t wanted = 0;
    for (std::string_view message : messages) wanted += sendable(message);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return BulkSend::NoPeer;
    if (m_bulk.size() + wanted > std::size_t(kIpcMaxQueuedBulkBlocks)) {
        m_bulkRefused = true;
        return BulkSend::Full;
    }
    for (std::string_view message : messages)
        if (sendable(message)) queue(m_bulk, message);
    return BulkSend::Queued;
}

int BlockConnection::queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended ? 0 : static_cast<int>(m_normal.size() + m_bulk.size()) + (m_inFlightBusy ? 1 : 0);
}

void BlockConnection::writeHead() {
    bool room = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlightBusy = false;
        std::deque<Block>& lane = !m_normal.empty() ? m_normal : m_bulk;
        if (m_ended || lane.empty()) {
            m_normal.clear();
            m_bulk.clear();
            m_writing = false;
            return;
        }
        // Only the loop thread touches the block in flight.
        m_inFlight = lane.front();
        lane.pop_front();
        m_inFlightBusy = true;
        if (&lane == &m_bulk && m_bulkRefused && m_bulk.size() <= std::size_t(kIpcMaxQueuedBulkBlocks / 2)) {
            m_bulkRefused = false;
            room = true;
        }
    }
    auto self = shared_from_this();
    boost::asio::async_write(
        m_socket, boost::asio::buffer(m_inFlight.data(), kIpcBlockSize),
        [self](const boost::system::error_code& error, std::size_t) { self->onWritten(error); });
    if (room) m_events->onBulkRoom(*this);
}

void BlockConnection::onWritten(const boost::system::error_code& error) {
    (void)error;  // a failed block is lost; the read side reports the peer's end
    writeHead();
}

}  // namespace ipc
