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

void BlockConnection::send(const char* data, int len) {
    if (data == nullptr || len < 1 || len > kIpcBlockSize) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended) return;
    if (m_outgoing.size() >= static_cast<std::size_t>(kIpcMaxQueuedBlocks)) {
        xwarn2("ipc", "outgoing queue full (%0 blocks), dropped a block of %1 bytes", kIpcMaxQueuedBlocks,
               len);
        return;
    }
    m_outgoing.emplace_back();
    Block& block = m_outgoing.back();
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
    return m_ended ? 0 : static_cast<int>(m_outgoing.size());
}

void BlockConnection::writeHead() {
    const char* head;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended || m_outgoing.empty()) {
            m_outgoing.clear();
            m_writing = false;
            return;
        }
        // Blocks are only ever added behind the head, so it stays put while written.
        head = m_outgoing.front().data();
    }
    auto self = shared_from_this();
    boost::asio::async_write(
        m_socket, boost::asio::buffer(head, kIpcBlockSize),
        [self](const boost::system::error_code& error, std::size_t) { self->onWritten(error); });
}

void BlockConnection::onWritten(const boost::system::error_code& error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outgoing.pop_front();
        if (m_ended || m_outgoing.empty()) {
            m_outgoing.clear();
            m_writing = false;
            return;
        }
    }
    (void)error;  // a failed block is lost; the read side reports the peer's end
    writeHead();
}

}  // namespace ipc
