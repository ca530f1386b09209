#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace testsupport {
namespace {

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void send_all(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

std::string loopback_http::request::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return {};
}

loopback_http::loopback_http() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    (void)::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    (void)::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    (void)::listen(listener_, 16);
    acceptor_ = std::thread([this] { accept_loop(); });
}

loopback_http::~loopback_http() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(lock_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
}

std::string loopback_http::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void loopback_http::on(const std::string& path, answer a) {
    std::lock_guard lock(lock_);
    answers_[path] = std::move(a);
}

std::vector<loopback_http::request> loopback_http::requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

void loopback_http::accept_loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0) continue;
        std::lock_guard lock(lock_);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void loopback_http::serve(int socket) {
    std::string data;
    size_t head_end = std::string::npos;
    size_t need = 0;
    char chunk[4096];
    const auto read_more = [&] {
        while (!stopping_) {
            pollfd p{socket, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            data.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    request r;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return (void)::close(socket);
    {
        const std::string head = data.substr(0, head_end);
        size_t at = head.find("\r\n");
        const std::string first = head.substr(0, at);
        const size_t space = first.find(' ');
        r.method = first.substr(0, space);
        r.target = first.substr(space + 1, first.rfind(' ') - space - 1);
        while (at != std::string::npos && at < head.size()) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                r.headers.emplace_back(line.substr(0, colon), value);
            }
            at = next;
        }
        need = static_cast<size_t>(std::strtoull(r.header("Content-Length").c_str(), nullptr, 10));
    }
    while (data.size() - head_end - 4 < need)
        if (!read_more()) break;
    r.body = data.substr(head_end + 4, need);
    answer a;
    bool known = false;
    {
        std::lock_guard lock(lock_);
        requests_.push_back(r);
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (auto it = answers_.find(path); it != answers_.end()) {
            a = it->second;
            known = true;
        }
    }
    if (!known) a.status = 404;
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    if (a.content_length && !a.silent) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "\r\n";
    send_all(socket, head);
    if (a.silent) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        const auto until = std::chrono::steady_clock::now() + a.body_delay;
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send_all(socket, a.body);
    }
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

}  // namespace testsupport
