#include "ipc/AsyncClientIpc.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "ipc/BlockConnection.h"
#include "ipc/IpcPath.h"
#include "xlogger/xlogger.h"

using boost::system::error_code;

class AsyncClientIpcPriv : public ipc::BlockConnection::Events {
public:
    AsyncClientIpcPriv(AsyncClientIpc* owner, const char* path, IPCCallback* callback)
        : m_owner(owner),
          m_callback(callback),
          m_path(path),
          m_endpoint(ipc::endpointFor(m_path)),
          m_timer(m_io) {}

    void start() {
        if (m_thread.joinable()) return;  // already started
        m_thread = std::thread([this] {
            connect();
            m_io.run();
        });
    }

    void send(const char* data, int len) {
        std::shared_ptr<ipc::BlockConnection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_connection;
        }
        if (connection) connection->send(data, len);
    }

    int queued() {
        std::shared_ptr<ipc::BlockConnection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_connection;
        }
        return connection ? connection->queued() : 0;
    }

    void stop() { m_io.stop(); }

    void join() {
        m_io.stop();
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            xerror2("ipc", "client channel %0 destroyed on its own loop thread", m_path);
            m_thread.detach();
            return;
        }
        m_thread.join();
    }

    ~AsyncClientIpcPriv() {
        join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connection.reset();
    }

    const std::string& path() const { return m_path; }

private:
    // A fresh socket for every attempt: a socket whose connect failed is not reused.
    void connect() {
        m_socket = std::make_shared<ipc::LocalSocket>(m_io);
        auto socket = m_socket;
        socket->async_connect(m_endpoint, [this, socket](const error_code& error) { onConnect(error); });
    }

    void onConnect(const error_code& error) {
        if (error == boost::asio::error::operation_aborted) return;
        if (error) {
            error_code ignored;
            m_socket->close(ignored);
            m_timer.expires_after(std::chrono::milliseconds(kIpcRearmMilliseconds));
            m_timer.async_wait([this](const error_code& error) {
                if (!error) connect();
            });
            return;
        }
        auto connection = std::make_shared<ipc::BlockConnection>(std::move(*m_socket), this);
        m_socket.reset();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connection = connection;
        }
        m_callback->onChannelConnected(m_owner);
        connection->start();
    }

    void onBlock(ipc::BlockConnection&, const char* data, int len) override {
        m_callback->onMessageReceived(m_owner, data, len);
    }

    void onEnd(ipc::BlockConnection& connection, const error_code& error) override {
        if (error != boost::asio::error::eof && error != boost::asio::error::connection_reset) {
            xwarn2("ipc", "client read on %0 failed: %1, reconnecting", m_path, error.message());
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_connection.get() == &connection) m_connection.reset();
        }
        m_callback->onChannelDisconnected(m_owner);
        connect();
    }

    AsyncClientIpc* m_owner;
    IPCCallback* m_callback;
    std::string m_path;
    boost::asio::local::stream_protocol::endpoint m_endpoint;
    // Declared before everything that lives on it, so that it is destroyed last.
    boost::asio::io_context m_io;
    boost::asio::steady_timer m_timer;
    std::shared_ptr<ipc::LocalSocket> m_socket;  // the socket being connected
    std::mutex m_mutex;                          // guards m_connection
    std::shared_ptr<ipc::BlockConnection> m_connection;
    std::thread m_thread;
};

AsyncClientIpc::AsyncClientIpc(const char* path, IPCCallback* callback) {
    if (path == nullptr || callback == nullptr) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "AsyncClientIpc");
    }
    ipc::checkPathLength(path);
    m_priv = std::make_unique<AsyncClientIpcPriv>(this, path, callback);
}

AsyncClientIpc::~AsyncClientIpc() = default;

void AsyncClientIpc::start() { m_priv->start(); }

const char* AsyncClientIpc::name() const { return m_priv->path().c_str(); }

void AsyncClientIpc::send(const char* data, int len) { m_priv->send(data, len); }

int AsyncClientIpc::queuedBlocks() const { return m_priv->queued(); }

void AsyncClientIpc::stop() { m_priv->stop(); }

void AsyncClientIpc::destroy() { delete this; }
