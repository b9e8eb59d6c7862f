#include "http/http_server.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

namespace kovra::service {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The kernel caps any backlog at net.core.somaxconn, which is the real maximum.
int system_listen_backlog() {
  std::ifstream setting("/proc/sys/net/core/somaxconn");
  int value = 0;
  if (setting >> value && value > 0) return value;
  return SOMAXCONN;
}

// Only SO_REUSEADDR (a restart may bind while old connections linger); the library's default SO_REUSEPORT let a
// second service share the port and split the traffic between two databases.
void exclusive_address(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// True when the socket turns readable within `wait`; false on a timeout or an error.
bool readable_within(socket_t sock, milliseconds wait) {
  pollfd ready{sock, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&ready, 1, static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void address_of(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// One connection's socket, buffered, with the library's per-read and per-write timeouts, a deadline for all of a
// request's headers and, for its body, a minimum rate after a grace time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, const ConnectionLimits& limits)
      : sock_(sock),
        read_timeout_(std::chrono::seconds(limits.read_timeout_seconds)),
        write_timeout_(std::chrono::seconds(limits.write_timeout_seconds)),
        body_grace_(std::chrono::seconds(limits.body_grace_seconds)),
        min_body_rate_(std::max<std::size_t>(limits.min_body_bytes_per_second, 1)) {}

  void headers_due(Clock::time_point deadline) {
    header_deadline_ = deadline;
    body_began_.reset();
  }
  void headers_done() {
    header_deadline_.reset();
    body_began_ = Clock::now();
    body_bytes_ = 0;
  }
  // A deadline ran out: whatever was answered, the rest of the connection's input cannot be trusted to start
  // a request.
  bool deadline_passed() const { return deadline_passed_; }
  // Set when the roster cuts this connection to make room.
  std::atomic<bool>* cut_flag() { return &cut_; }

  // Waits up to `wait` for the next request to begin.
  bool request_begins_within(milliseconds wait) const {
    return !cut_ && (buffered() > 0 || readable_within(sock_, wait));
  }

  bool is_readable() const override {
    if (cut_) return false;
    if (buffered() > 0) return true;
    const auto due = read_due();
    milliseconds wait = read_timeout_;
    if (due) {
      const auto left = std::chrono::duration_cast<milliseconds>(*due - Clock::now());
      if (left.count() <= 0) {
        deadline_passed_ = true;
        return false;
      }
      wait = std::min(wait, left);
    }
    if (readable_within(sock_, wait)) return !cut_;
    if (due && Clock::now() >= *due) deadline_passed_ = true;
    return false;
  }

  bool is_writable() const override {
    pollfd ready{sock_, POLLOUT, 0};
    for (;;) {
      const int n = ::poll(&ready, 1, static_cast<int>(write_timeout_.count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0 && !(ready.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
  }

  ssize_t read(char* ptr, size_t size) override {
    const ssize_t n = buffered_read(ptr, size);
    if (n > 0) body_bytes_ += static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  size_t buffered() const { return end_ - begin_; }

  // When the bytes read so far run out of time: the header deadline, or the body's grace time plus what its
  // bytes so far earn at the minimum rate.
  std::optional<Clock::time_point> read_due() const {
    if (header_deadline_) return header_deadline_;
    if (!body_began_) return std::nullopt;
    return *body_began_ + body_grace_ + milliseconds(body_bytes_ * 1000 / min_body_rate_);
  }

  ssize_t buffered_read(char* ptr, size_t size) {
    if (buffered() == 0) {
      if (!is_readable()) return -1;
      if (size >= kBufferSize) return receive(ptr, size);
      const ssize_t n = receive(buffer_.get(), kBufferSize);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t taken = std::min(size, buffered());
    std::copy(buffer_.get() + begin_, buffer_.get() + begin_ + taken, ptr);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t receive(char* into, size_t size) {
    for (;;) {
      const ssize_t n = ::recv(sock_, into, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  const socket_t sock_;
  const milliseconds read_timeout_;
  const milliseconds write_timeout_;
  const milliseconds body_grace_;
  const std::size_t min_body_rate_;
  std::optional<Clock::time_point> header_deadline_;
  std::optional<Clock::time_point> body_began_;
  std::size_t body_bytes_ = 0;
  mutable bool deadline_passed_ = false;
  std::atomic<bool> cut_{false};
  // The library reads a body 4 KiB at a time; a large body is taken from the socket in far fewer calls.
  static constexpr size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  size_t begin_ = 0, end_ = 0;
};

}  // namespace

HttpServer::HttpServer(ConnectionLimits limits) : HttpServer(limits, std::make_shared<ConnectionCount>(), nullptr) {}

HttpServer::HttpServer(HttpServer& primary) : HttpServer(primary.limits_, primary.count_, &primary) {}

HttpServer::HttpServer(ConnectionLimits limits, std::shared_ptr<ConnectionCount> count, HttpServer* primary)
    : limits_(limits), count_(std::move(count)), primary_(primary) {
  new_task_queue = [this] { return new ConnectionThreads(limits_.workers, count_); };
  set_socket_options(exclusive_address);
  set_keep_alive_timeout(limits_.keep_alive_seconds);
  set_read_timeout(limits_.read_timeout_seconds, 0);
  set_write_timeout(limits_.write_timeout_seconds, 0);
}

int HttpServer::bind_exclusively(const std::string& host, int port) {
  int bound = port;
  if (port == 0) {
    bound = bind_to_any_port(host);
    if (bound < 0) throw std::runtime_error("could not bind " + host);
  } else if (!bind_to_port(host, port)) {
    // The library closes the socket and returns; bind's errno is still the last one set.
    if (errno == EADDRINUSE) throw PortInUse("Port " + std::to_string(port) + " is already in use.");
    if (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT) throw AddressMissing("no address " + host);
    throw std::runtime_error("could not bind " + host + ":" + std::to_string(port));
  }
  // The library listens with a backlog of 5: of 1,000 clients at once many got no answer. Listening again only
  // sets the new backlog.
  if (::listen(svr_sock_, system_listen_backlog()) != 0)
    throw std::runtime_error("could not listen on " + host + ":" + std::to_string(bound));
  return bound;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  if (primary_) return primary_->process_and_close_socket(sock);
  // Counted since its accept, so slow connections never push a later one past a cap they do not count against.
  if (count_->open() > limits_.max_connections && !roster_.cut_oldest(milliseconds(limits_.cut_after_ms))) {
    refuse(sock);
  } else {
    ConnectionStream stream(sock, limits_);
    const auto keep_alive = std::chrono::seconds(limits_.keep_alive_seconds);
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      roster_.begin(sock, stream.cut_flag(), Clock::now());
      // Short waits, so that stop() ends idle connections promptly.
      const auto idle_until = Clock::now() + keep_alive;
      bool begun = false;
      while (!begun && svr_sock_ != INVALID_SOCKET && Clock::now() < idle_until)
        begun = stream.request_begins_within(std::min<milliseconds>(
            milliseconds(100), std::chrono::duration_cast<milliseconds>(idle_until - Clock::now())));
      if (!begun) break;
      stream.headers_due(Clock::now() + std::chrono::seconds(limits_.header_timeout_seconds));
      bool closed = false;
      const bool served = process_request(stream, left == 1, closed, [&](httplib::Request&) { stream.headers_done(); });
      if (!served || closed || stream.deadline_passed()) break;
    }
    roster_.end(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

// Answered before a byte is read, so a refusal costs a thread only for a moment.
void HttpServer::refuse(socket_t sock) {
  static const std::string kAnswer = [] {
    const std::string body = R"({"error":"Too many connections"})";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }();
  ::send(sock, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_WR);
  // Closing with the request unread would reset the connection and could drop the answer on its way: take what
  // the peer has sent by now.
  char discard[4096];
  const auto until = Clock::now() + milliseconds(500);
  while (Clock::now() < until && readable_within(sock, milliseconds(100)) &&
         ::recv(sock, discard, sizeof discard, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace kovra::service
