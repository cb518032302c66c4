#pragma once

// One connected socket of a channel: reads whole blocks, pausing between
// reads, and writes queued blocks one at a time. Shared-owned: the channel
// holds it while it is a send target, and each pending operation holds it too,
// so a connection that the channel has let go of lives on until its peer ends.
// Internal to the channel library.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <memory>
#include <mutex>

#include "ipc/IpcBlock.h"

namespace ipc {

using Block = std::array<char, kIpcBlockSize>;
using LocalSocket = boost::asio::local::stream_protocol::socket;

class BlockConnection : public std::enable_shared_from_this<BlockConnection> {
public:
    // What a connection reports, on the loop thread.
    class Events {
    public:
        virtual void onBlock(BlockConnection& connection, const char* data, int len) = 0;
        // The connection read its last block: the peer ended it (`error` is eof
        // or connection_reset) or reading failed. The socket is closed by now.
        virtual void onEnd(BlockConnection& connection, const boost::system::error_code& error) = 0;

    protected:
        ~Events() = default;
    };

    BlockConnection(LocalSocket socket, Events* events);

    // Starts the read loop (loop thread).
    void start();
    // Queues one block (any thread). Dropped when the connection has ended or
    // its lane is full; the first drop of a burst is logged, and the count of
    // the burst once the lane takes blocks again. Blocks of the normal lane
    // go out before those of the bulk lane, which has its own, smaller bound,
    // so a flood of bulk blocks neither delays nor crowds out normal ones.
    void send(const char* data, int len, bool bulk = false);
    // Blocks queued and not yet handed to the kernel (any thread).
    int queued();
    // Ends reading and writing; no onEnd follows (loop thread).
    void close();

    LocalSocket& socket() { return m_socket; }

private:
    void read();
    void onRead(const boost::system::error_code& error, std::size_t bytes);
    void writeHead();
    void onWritten(const boost::system::error_code& error);
    void end(const boost::system::error_code& error);
    // Marks the connection ended and closes its socket; false when it had ended already.
    bool shutDown();

    LocalSocket m_socket;
    Events* m_events;
    Block m_receive{};
    boost::asio::steady_timer m_readTimer;

    struct Lane {
        std::deque<Block> blocks;
        int limit;
        int dropped = 0;  // in the current burst of drops
        const char* name;
    };

    // Guards the lanes, the block in flight, the write flag and the ended
    // flag: `send` runs on any thread, the write completion on the loop thread.
    std::mutex m_mutex;
    Lane m_normal{{}, kIpcMaxQueuedBlocks, 0, "outgoing"};
    Lane m_bulk{{}, kIpcMaxQueuedBulkBlocks, 0, "outgoing bulk"};
    Block m_inFlight{};  // being written while m_inFlightBusy
    bool m_inFlightBusy = false;
    bool m_writing = false;
    bool m_ended = false;
};

}  // namespace ipc
