/*
 * Runs a socket server inside the test's process. The constructor binds a port and starts a thread
 * that accepts connections; each connection gets a worker that reads one request, records it,
 * copies the answer set for its path and sends it. The lock guards answers, requests, workers and
 * the release flag, and the condition variable announces new requests, release and shutdown. Loops
 * that wait on a socket or a delay check the atomic stop flag every few milliseconds, which lets
 * the destructor join every thread.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 can be, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void send_all(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("loopback_http: certificate extension");
    (void)X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one must still be freed.
    X509_EXTENSION_free(extension);
}

}  // namespace

struct loopback_http::tls_state {
    SSL_CTX* context = nullptr;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~tls_state() {
        // The context holds its own references to the certificate and key, and the free functions
        // accept null, so a partly filled state can be destroyed too.
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

std::string loopback_http::request::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return {};
}

loopback_http::loopback_http(bool tls) {
    if (tls) {
        tls_ = new tls_state;
        tls_->key = EVP_EC_gen("P-256");
        tls_->certificate = X509_new();
        // Version value 2 means X.509 v3, which extensions need. The validity starts a minute
        // back, so the certificate already holds at the first handshake, and ends in an hour.
        X509* c = tls_->certificate;
        (void)X509_set_version(c, 2);
        (void)ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        (void)X509_gmtime_adj(X509_getm_notBefore(c), -60);
        (void)X509_gmtime_adj(X509_getm_notAfter(c), 3600);
        (void)X509_set_pubkey(c, tls_->key);
        X509_NAME* name = X509_get_subject_name(c);
        (void)X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                         -1, -1, 0);
        (void)X509_set_issuer_name(c, name);
        add_extension(c, NID_basic_constraints, "critical,CA:TRUE");
        // A client that connects by address checks it against an IP entry here, not against the
        // common name.
        add_extension(c, NID_subject_alt_name, "IP:127.0.0.1");
        // Signing comes after all fields and extensions are set, since the signature covers them.
        if (!tls_->key || X509_sign(c, tls_->key, EVP_sha256()) == 0)
            throw std::runtime_error("loopback_http: certificate");
        tls_->context = SSL_CTX_new(TLS_server_method());
        (void)SSL_CTX_use_certificate(tls_->context, c);
        (void)SSL_CTX_use_PrivateKey(tls_->context, tls_->key);
        // The certificate file lives in a private folder of the test's own.
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so the string then holds the real folder name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/loopback-tls-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("loopback_http: folder");
        certificate_folder_ = pattern;
        certificate_file_ = certificate_folder_ + "/server.pem";
        FILE* out = std::fopen(certificate_file_.c_str(), "w");
        if (!out) throw std::runtime_error("loopback_http: certificate file");
        (void)PEM_write_X509(out, c);
        (void)std::fclose(out);
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    (void)::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back; tests running side by
    // side do not collide.
    address.sin_port = 0;
    (void)::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    (void)::listen(listener_, 16);
    // Started last, since the thread polls the listening socket at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

loopback_http::~loopback_http() {
    {
        std::lock_guard lock(lock_);
        // Set under the lock so that a worker with a held answer cannot test its condition and
        // then miss the wake-up.
        stopping_ = true;
        changed_.notify_all();
    }
    // The acceptor is the only thread that adds workers, so the list is final once it has ended.
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(lock_);
        // The workers are joined without the lock, because one may still need it to record its
        // request; joining under it could deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    if (tls_) {
        (void)std::remove(certificate_file_.c_str());
        (void)::rmdir(certificate_folder_.c_str());
        delete tls_;
    }
}

std::string loopback_http::url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void loopback_http::on(const std::string& path, answer a) {
    std::lock_guard lock(lock_);
    // A later call for the same path replaces the answer, but a connection that has already copied
    // its own keeps that one.
    answers_[path] = std::move(a);
}

std::vector<loopback_http::request> loopback_http::requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

bool loopback_http::wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void loopback_http::release() {
    std::lock_guard lock(lock_);
    released_ = true;
    changed_.notify_all();
}

void loopback_http::accept_loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // A blocking accept would not notice the stop flag; the poll returns after 20 ms at the
        // latest.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0) continue;
        std::lock_guard lock(lock_);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

void loopback_http::serve(int socket) {
    SSL* ssl = nullptr;
    if (tls_) {
        // A client that never completes the handshake does not hold the
        // server's end.
        timeval limit{5, 0};
        (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ssl = SSL_new(tls_->context);
        (void)SSL_set_fd(ssl, socket);
        // A connection whose handshake fails is closed here and never appears among the requests.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(socket);
            return;
        }
    }
    const auto send_all = [&](const std::string& text) {
        if (!ssl) return testsupport::send_all(socket, text);
        size_t sent = 0;
        while (sent < text.size()) {
            // SSL_write takes an int length, so each piece is capped at 1 MiB.
            const int n = SSL_write(ssl, text.data() + sent, static_cast<int>(std::min<size_t>(text.size() - sent, 1 << 20)));
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    };
    const auto finish = [&] {
        if (ssl) {
            (void)SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
    };
    std::string data;
    size_t head_end = std::string::npos;
    size_t need = 0;
    char chunk[4096];
    const auto read_more = [&] {
        while (!stopping_) {
            pollfd p{socket, POLLIN, 0};
            // Decrypted bytes may already wait inside the TLS object, where poll on the socket
            // cannot see them; polling then could stall with data at hand.
            if ((!ssl || SSL_pending(ssl) == 0) && ::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(socket, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            data.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    request r;
    // A client that leaves before the blank line gets no answer and is not recorded.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return finish();
    {
        const std::string head = data.substr(0, head_end);
        size_t at = head.find("\r\n");
        const std::string first = head.substr(0, at);
        const size_t space = first.find(' ');
        r.method = first.substr(0, space);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from position 4
        // give "/a?b=1".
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
        // Without the header the empty string converts to 0, meaning no body.
        need = static_cast<size_t>(std::strtoull(r.header("Content-Length").c_str(), nullptr, 10));
    }
    // The 4 is the blank line's length: with the head ending at 40 and 5 body bytes, 49 bytes are
    // needed. If the client stops early, the shorter body is still recorded.
    while (data.size() - head_end - 4 < need)
        if (!read_more()) break;
    r.body = data.substr(head_end + 4, need);
    answer a;
    bool known = false;
    {
        std::lock_guard lock(lock_);
        // Recorded before any answer goes out, so a test can wait for a request whose answer is
        // still held.
        requests_.push_back(r);
        changed_.notify_all();
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (auto it = answers_.find(path); it != answers_.end()) {
            a = it->second;
            known = true;
        }
    }
    if (!known) a.status = 404;
    if (a.held) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return released_ || stopping_; });
        // Shutdown without a release closes the connection with nothing sent.
        if (!released_) return finish();
    }
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    if (a.content_length && !a.silent) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += a.headers;
    head += "\r\n";
    send_all(head);
    if (a.silent) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        // The delay is slept in short steps, so shutdown can cut it short.
        const auto until = std::chrono::steady_clock::now() + a.body_delay;
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send_all(a.body);
    }
    finish();
}

}  // namespace testsupport
