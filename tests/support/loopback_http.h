// A small HTTP/1.1 server on 127.0.0.1 for the network tests: recorded
// answers by path, every request kept for the test to read. Each connection
// is served on a thread of its own and closed after its answer.
//
// Made with `tls`, it speaks only TLS, with a throwaway self-signed
// certificate for 127.0.0.1 made when the server starts; a client trusts it
// through the PEM file `certificate_file()` names (removed with the server).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class loopback_http {
public:
    struct answer {
        int status = 200;
        std::string body;
        // Sent with Content-Length unless false (then the body ends with the
        // connection).
        bool content_length = true;
        // The body waits this long after the headers.
        std::chrono::milliseconds body_delay{0};
        // Headers only (no length): the body never comes while the server lives.
        bool silent = false;
        // More header lines ("Name: value\r\n" each), sent as they are.
        std::string headers{};
        // Nothing at all is sent until release() (or the server's end): a
        // server that took the request and stalls.
        bool held = false;
    };
    struct request {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers;
        // The value of the first header of that name (without regard to case).
        std::string header(const std::string& name) const;
    };

    explicit loopback_http(bool tls = false);
    ~loopback_http();
    loopback_http(const loopback_http&) = delete;
    loopback_http& operator=(const loopback_http&) = delete;

    // "http://127.0.0.1:<port>" (https with TLS) and `path`.
    std::string url(const std::string& path) const;
    // The certificate to trust (empty without TLS).
    const std::string& certificate_file() const { return certificate_file_; }
    uint16_t port() const { return port_; }
    // The answer for a path (the target up to "?"); unknown paths get 404.
    void on(const std::string& path, answer a);
    std::vector<request> requests() const;
    // Waits until `count` requests have arrived (a handshake for tests that
    // act while a request is in flight); false after `limit`.
    bool wait_for_requests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Lets the held answers go, now and later.
    void release();

private:
    void accept_loop();
    void serve(int socket);

    struct tls_state;
    tls_state* tls_ = nullptr;
    std::string certificate_folder_, certificate_file_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool released_ = false;
    std::map<std::string, answer> answers_;
    std::vector<request> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testsupport
