#include "ipc/AsyncServerIpc.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "ipc/BlockConnection.h"
#include "ipc/IpcPath.h"
#include "ipc/SocketFile.h"
#include "xlogger/xlogger.h"

using boost::system::error_code;

namespace {

[[noreturn]] void throwStep(int code, const char* step) {
    throw std::system_error(std::error_code(code, std::system_category()), step);
}

[[noreturn]] void throwStep(const error_code& error, const char* step) { throwStep(error.value(), step); }

}  // namespace

class AsyncServerIpcPriv : public ipc::BlockConnection::Events {
public:
    AsyncServerIpcPriv(AsyncServerIpc* owner, const char* path, IPCCallback* callback, IpcPeerCheck peerCheck)
        : m_owner(owner),
          m_callback(callback),
          m_peerCheck(std::move(peerCheck)),
          m_path(path),
          m_acceptor(m_io),
          m_acceptTimer(m_io) {
        error_code error;
        m_acceptor.open(boost::asio::local::stream_protocol(), error);
        if (error) throwStep(error, "open");
        m_acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
        if (error) throwStep(error, "set_option");
        // Whatever another user left or keeps planting at the path is replaced
        // in one step, once the socket listens under its fresh name.
        ipc::SocketFile file(m_path);
        if (const int code = file.bind(m_acceptor.native_handle())) throwStep(code, "bind");
        m_acceptor.listen(128, error);
        if (error) throwStep(error, "listen");
        if (const int code = file.putInPlace()) throwStep(code, "bind");

        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~AsyncServerIpcPriv() {
        m_io.stop();
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                xerror2("ipc", "server channel %0 destroyed on its own loop thread", m_path);
                m_thread.detach();
            } else {
                m_thread.join();
            }
        }
        error_code ignored;
        m_acceptor.close(ignored);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.reset();
    }

    void send(const char* data, int len) {
        if (len < 1 || len > kIpcBlockSize) return;
        // Held while queueing, so that an accept cannot switch the target halfway.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current) m_current->send(data, len);
    }

    BulkSend sendBulk(std::initializer_list<std::string_view> messages) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_current ? m_current->sendBulk(messages) : BulkSend::NoPeer;
    }

    int queued() {
        std::shared_ptr<ipc::BlockConnection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_current;
        }
        return connection ? connection->queued() : 0;
    }

    void stop() { m_io.stop(); }

    const std::string& path() const { return m_path; }

private:
    void accept() {
        m_acceptor.async_accept([this](const error_code& error, ipc::LocalSocket socket) {
            if (error == boost::asio::error::operation_aborted) return;
            if (!error) onAccepted(std::move(socket));
            m_acceptTimer.expires_after(std::chrono::milliseconds(kIpcRearmMilliseconds));
            m_acceptTimer.async_wait([this](const error_code& error) {
                if (!error) accept();
            });
        });
    }

    void onAccepted(ipc::LocalSocket socket) {
        if (m_peerCheck && !admit(socket)) return;
        // A few blocks in the kernel: the rest waits in the lanes, where the
        // agent's reports overtake web forwards.
        error_code ignored;
        socket.set_option(boost::asio::socket_base::send_buffer_size(kIpcServerSendBufferBytes), ignored);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback->onChannelConnected(m_owner);
        auto connection = std::make_shared<ipc::BlockConnection>(std::move(socket), this);
        m_current = connection;
        connection->start();
    }

    bool admit(ipc::LocalSocket& socket) {
        ucred peer{};
        socklen_t size = sizeof(peer);
        error_code ignored;
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            const int code = errno;
            xerror2("ipc", "server on %0 refused a peer whose credentials are unreadable, errno:%1", m_path,
                    code);
            socket.close(ignored);
            return false;
        }
        bool allowed = false;
        try {
            allowed = m_peerCheck(peer.uid, peer.pid);
        } catch (...) {
            // A check that fails refuses; it must not take the loop thread down.
        }
        if (allowed) return true;
        xwarn2("ipc", "server on %0 refused peer uid %1 pid %2", m_path, peer.uid, peer.pid);
        socket.close(ignored);
        return false;
    }

    void onBlock(ipc::BlockConnection&, const char* data, int len) override {
        m_callback->onMessageReceived(m_owner, data, len);
    }

    void onEnd(ipc::BlockConnection&, const error_code& error) override {
        if (error != boost::asio::error::eof && error != boost::asio::error::connection_reset) {
            xwarn2("ipc", "server read on %0 failed: %1, connection dropped", m_path, error.message());
        }
        // An ended connection stays current until the next accept; what is sent to it is lost.
        m_callback->onChannelDisconnected(m_owner);
    }

    void onBulkRoom(ipc::BlockConnection&) override { m_callback->onBulkRoom(m_owner); }

    AsyncServerIpc* m_owner;
    IPCCallback* m_callback;
    IpcPeerCheck m_peerCheck;
    std::string m_path;
    // Declared before everything that lives on it, so that it is destroyed last.
    boost::asio::io_context m_io;
    boost::asio::local::stream_protocol::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptTimer;
    std::mutex m_mutex;  // the connection lock: guards m_current and every send
    std::shared_ptr<ipc::BlockConnection> m_current;
    std::thread m_thread;
};

AsyncServerIpc::AsyncServerIpc(const char* path, IPCCallback* callback, IpcPeerCheck peerCheck) {
    if (path == nullptr || callback == nullptr) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "AsyncServerIpc");
    }
    ipc::checkPathLength(path);
    m_priv = std::make_unique<AsyncServerIpcPriv>(this, path, callback, std::move(peerCheck));
}

AsyncServerIpc::~AsyncServerIpc() = default;

const char* AsyncServerIpc::name() const { return m_priv->path().c_str(); }

void AsyncServerIpc::send(const char* data, int len) { m_priv->send(data, len); }

BulkSend AsyncServerIpc::sendBulk(std::initializer_list<std::string_view> messages) {
    return m_priv->sendBulk(messages);
}

int AsyncServerIpc::queuedBlocks() const { return m_priv->queued(); }

void AsyncServerIpc::stop() { m_priv->stop(); }

void AsyncServerIpc::destroy() { delete this; }
