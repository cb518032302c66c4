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
#include "ipc/TesselBase.h"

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
        // The bulk lane refused a sendBulk and is half empty again.
        virtual void onBulkRoom(BlockConnection& connection) { (void)connection; }

    protected:
        ~Events() = default;
    };

    BlockConnection(LocalSocket socket, Events* events);

    // Starts the read loop (loop thread).
    void start();
    // Queues one block on the normal lane (any thread). Dropped when the
    // connection has ended or the lane is full; the first drop of a burst is
    // logged, and the count of the burst once the lane takes blocks again.
    void send(const char* data, int len);
    // Queues the messages as consecutive blocks of the bulk lane, all or none
    // (any thread); NoPeer once the connection has ended. Blocks of the normal
    // lane go out before bulk ones, and the bulk lane has its own, smaller
    // bound, so a flood of bulk blocks neither delays nor crowds out normal ones.
    BulkSend sendBulk(std::initializer_list<std::string_view> messages);
    // Blocks queued and not yet handed to the kernel (any thread).
    int queued();
    // Ends reading and writing; no onEnd follows (loop thread).
    void close();

    LocalSocket& socket() { return m_socket; }

private:
    void read();
    void onRead(const boost::system::error_code& error, std::size_t bytes);
    void writeHead();
    void queue(std::deque<Block>& lane, std::string_view message);
    void onWritten(const boost::system::error_code& error);
    void end(const boost::system::error_code& error);
    // Marks the connection ended and closes its socket; false when it had ended already.
    bool shutDown();

    LocalSocket m_socket;
    Events* m_events;
    Block m_receive{};
    boost::asio::steady_timer m_readTimer;

    // Guards the lanes, the block in flight and the flags: the sends run on
    // any thread, the write completion on the loop thread.
    std::mutex m_mutex;
    std::deque<Block> m_normal;
    int m_normalDropped = 0;  // in the current burst of drops
    std::deque<Block> m_bulk;
    bool m_bulkRefused = false;  // since the last onBulkRoom
    Block m_inFlight{};          // being written while m_inFlightBusy
    bool m_inFlightBusy = false;
    bool m_writing = false;
    bool m_ended = false;
};

}  // namespace ipc
