// Input meant to hurt the service: it is refused, and it costs other clients nothing.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

using Clock = std::chrono::steady_clock;

class HostileInput : public ServiceTest {
 protected:
  // A connected socket, or -1; non-blocking sockets come back with their connect under way.
  static int connect_to(int port, bool blocking = true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static void send_text(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
  // True once the server has answered or closed the connection.
  static bool server_spoke(int fd, int wait_ms) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, wait_ms) > 0;
  }
  // True when the server closes the connection within `wait`, whatever it answers first.
  static bool closes_within(int fd, std::chrono::milliseconds wait) {
    char discard[4096];
    for (const auto until = Clock::now() + wait; Clock::now() < until;) {
      if (!server_spoke(fd, 100)) continue;
      if (::recv(fd, discard, sizeof discard, 0) <= 0) return true;
    }
    return false;
  }
};

// The hostile post and the sign-in run at once, so a slow parse of the deep body would show up as
// delay for the well-formed client.
TEST_F(HostileInput, ADeepBodyIsRefusedWhileAnotherClientSignsIn) {
  const std::size_t depth = 4'000'000;
  // A depth of 4,000,000 gives an 8,000,000-byte body that is nothing but nesting, far past the 64
  // levels that NestingIsAllowedUpToTheLimit accepts.
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // std::launch::async puts the hostile post on its own thread, so it is in flight while the
  // exchange below runs. The lambda captures `deep` by reference, and `deep` lives until
  // hostile.get() has returned.
  auto hostile =
      std::async(std::launch::async, [&] { return client().Post("/auth/exchange", deep, "application/json"); });
  const std::string code = sign_in_code("Ann", "ann@example.com");
  // Only the exchange is timed. Getting the sign-in code happens before the clock starts.
  const auto started = Clock::now();
  auto exchanged = client().Post("/auth/exchange", json{{"code", code}}.dump(), "application/json");
  const auto took = Clock::now() - started;
  ok(exchanged);
  // Generous: it waited out the whole hostile parse (seconds) before.
  EXPECT_LT(took, std::chrono::seconds(1));

  // get() waits for the hostile request. It must end as a 400 with the named error, not as a
  // dropped connection or a failed client call.
  auto refused = hostile.get();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body)["error"], "JSON body nested too deeply");
}

TEST_F(HostileInput, NestingIsAllowedUpToTheLimit) {
  const std::string code = sign_in_code("Bo", "bo@example.com");
  // Example: body_with(3) gives {"code":"…","extra":[[]]}, which is three levels deep. So
  // body_with(64) hits the limit exactly and body_with(65) is one past it.
  auto body_with = [&](int depth) {
    // The object itself is the first level.
    return R"({"code":")" + code + R"(","extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // The 65-level body is sent first with the same code. The 64-level body can only pass with that
  // code afterwards if a body refused for depth leaves the sign-in code usable.
  EXPECT_EQ(client().Post("/auth/exchange", body_with(65), "application/json")->status, 400);
  ok(client().Post("/auth/exchange", body_with(64), "application/json"));
}

TEST_F(HostileInput, IntegersOutsideTheSigned64BitRangeAreRefused) {
  Account ann = sign_in("Ann", "ann@example.com");
  Workspace workspace = create_workspace(ann);
  const std::string path = "/projects/" + workspace.project_id + "/config";
  // The position is pasted in as raw JSON text, so each number reaches the server exactly as
  // written. Building it through a json value would convert it first.
  auto items_at = [](const std::string& position) {
    return R"({"items":[{"id":"i1","name":"HOST","value":"enc","sensitive":false,"position":)" + position + "}]}";
  };
  auto put_raw = [&](const std::string& body) {
    return client().Put(path.c_str(), {{"Authorization", "Bearer " + ann.access_token}}, body, "application/json");
  };
  // 18446744073709551615 is 2^64−1 and 9223372036854775808 is 2^63. Both are one or more past the
  // largest signed 64-bit value. 1e30 is in exponent form and 1.5 is not whole. Each of the four
  // must get 400.
  for (const char* position : {"18446744073709551615", "9223372036854775808", "1e30", "1.5"})
    EXPECT_EQ(put_raw(items_at(position))->status, 400) << position;
  // 9223372036854775807 is the largest signed 64-bit value. It must be stored and read back
  // unchanged, so it is compared with a long long literal.
  ok(put_raw(items_at("9223372036854775807")));
  EXPECT_EQ(ok(get(ann, path))[0]["position"], 9223372036854775807LL);
}

TEST_F(HostileInput, IdleConnectionsDoNotStopTheService) {
  std::vector<int> idle;
  // The 64 blocking connects finish once the kernel completes the handshake, whether or not the
  // service has accepted them. None of these sockets ever sends a byte.
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    idle.push_back(fd);
  }
  // The timed GET must be answered within 2 s while all 64 silent sockets are still open. Closing
  // them afterwards keeps them from helping.
  const auto started = Clock::now();
  auto answer = client().Get("/auth/login?app=kovra");
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(took, std::chrono::seconds(2)) << "it waited for idle sockets to time out";
  for (int fd : idle) ::close(fd);
}

// `localhost` may lead to either loopback address: the service answers on both, and a port taken on either one is
// a port in use.
TEST_F(HostileInput, AServiceOnEitherLoopbackAddressOfThePortRefusesASecondOne) {
  // The socket connects to [::1] on the service's own port. The assert fails if the service
  // listens only on the IPv4 loopback.
  const int ipv6 = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<std::uint16_t>(port_));
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::connect(ipv6, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "nothing on [::1]";
  // `Connection: close` asks the server to end the connection after its answer.
  send_text(ipv6, "GET /auth/login?app=kovra HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // At most 15 bytes are read into a zeroed 16-byte buffer, so the text stays NUL-terminated for
  // std::string. Only the first 12 characters, the status line prefix, are compared.
  char answer[16] = {};
  ASSERT_TRUE(server_spoke(ipv6, 3000));
  ASSERT_GT(::recv(ipv6, answer, sizeof answer - 1, 0), 0);
  EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 200");
  ::close(ipv6);

  // A program of another kind holds only [::1]:port.
  const int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
  // IPV6_V6ONLY makes the holder claim [::1] alone, leaving the IPv4 loopback address of its port
  // free.
  int only_ipv6 = 1;
  ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &only_ipv6, sizeof only_ipv6);
  // Port 0 lets the kernel choose a free port. getsockname then reports which one it chose.
  address.sin6_port = 0;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int held_port = ntohs(address.sin6_port);

  // Two cases are tried. port_ is taken on both addresses by the running service, and held_port is
  // taken only on [::1] by the holder. In each case a second Server must refuse with PortInUse.
  for (const int port : {port_, held_port}) {
    ServiceConfig second = config_;
    second.port = port;
    // Each second server gets a database file of its own under directory_, named by its port.
    second.database = directory_ / ("second-" + std::to_string(port) + ".sqlite3");
    Server other(second);
    try {
      // If bind() returns normally, the port was taken twice. That is reported as a test failure.
      other.bind();
      ADD_FAILURE() << "a second service bound port " << port;
    } catch (const PortInUse& refused) {
      EXPECT_EQ(std::string(refused.what()), "Port " + std::to_string(port) + " is already in use.");
    }
  }
  ::close(holder);
}

// Nothing accepts on a service that is bound but not yet running: what the kernel queues is all the backlog holds.
TEST_F(HostileInput, TheListenBacklogHoldsManyConnectionsAtOnce) {
  ServiceConfig quiet = config_;
  quiet.database = directory_ / "quiet.sqlite3";
  Server waiting(quiet);
  // `waiting` is bound but never started, so whatever connects can only sit in the kernel's listen
  // queue.
  const int port = waiting.bind();
  std::vector<pollfd> pending;
  // Each socket connects without blocking and is polled for POLLOUT, which reports when its
  // connect has completed.
  for (int i = 0; i < 64; ++i) pending.push_back({connect_to(port, false), POLLOUT, 0});
  int connected = 0;
  // poll rewrites revents for every entry, so the count starts from zero each round. The loop
  // stops once all 64 have connected or after 3 s.
  for (const auto deadline = Clock::now() + std::chrono::seconds(3); Clock::now() < deadline && connected < 64;) {
    ::poll(pending.data(), pending.size(), 100);
    connected = 0;
    for (auto& socket : pending) connected += (socket.revents & POLLOUT) ? 1 : 0;
  }
  // All 64 connects completing with no accept at all means the backlog held at least 64 at once.
  EXPECT_EQ(connected, 64);
  for (auto& socket : pending) ::close(socket.fd);
}

TEST_F(HostileInput, HeadersThatTrickleInAreCutAfterTheirTimeInTotalAndTheConnectionCloses) {
  config_.connections.header_timeout_seconds = 1;  // each line comes well within the 5 s read timeout
  // restart() makes the lowered header timeout take effect.
  restart();
  const int fd = connect_to(port_);
  // The request has no blank line after its headers, so the header section never ends unless the
  // server cuts it.
  send_text(fd, "GET /auth/login?app=kovra HTTP/1.1\r\nHost: localhost\r\n");
  bool cut = false;
  // One header line is sent every 300 ms at most, and each is followed by a check for an answer or
  // a close. With the 1 s total timeout, the cut is expected after about four lines.
  for (int line = 0; line < 20 && !cut; ++line) {  // 6 s of trickling at most
    send_text(fd, "X-Slow-" + std::to_string(line) + ": 1\r\n");
    cut = server_spoke(fd, 300);
  }
  ASSERT_TRUE(cut) << "the connection stayed open while its headers trickled in";
  // Lines trickled after the answer must not be read as a new request.
  send_text(fd, "X-Slow-late: 1\r\n");
  // After the late line the server must close the connection rather than keep it open for another
  // request.
  EXPECT_TRUE(closes_within(fd, std::chrono::seconds(3)));
  ::close(fd);
}

TEST_F(HostileInput, ABodyThatTricklesInIsCutWithinItsBound) {
  config_.connections.body_grace_seconds = 1;
  config_.connections.min_body_bytes_per_second = 64;  // a byte each 200 ms is far below
  restart();
  const int fd = connect_to(port_);
  // Content-Length promises 1000 bytes, but only `{` follows. Each loop adds one space.
  send_text(fd,
            "POST /auth/exchange HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            "Content-Length: 1000\r\n\r\n{");
  const auto started = Clock::now();
  bool cut = false;
  // One byte per round with waits of up to 200 ms gives about 5 bytes a second, far under the
  // 64-byte minimum. The loop gives up after 8 s.
  while (!cut && Clock::now() - started < std::chrono::seconds(8)) {
    send_text(fd, " ");
    cut = server_spoke(fd, 200);
  }
  EXPECT_TRUE(cut) << "a body of a byte each 200 ms held its connection";
  // The cut must come within 4 s, which is shortly after the 1 s grace has run out.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(closes_within(fd, std::chrono::seconds(3)));
  ::close(fd);
}

TEST_F(HostileInput, ABodyAtTheMinimumRateArrivesWhole) {
  config_.connections.body_grace_seconds = 1;
  config_.connections.min_body_bytes_per_second = 2000;
  restart();
  // 12 KB in 12 chunks, one each 250 ms: 3 s in all, 4 KB/s, over the grace time and above the rate.
  const std::string body = R"({"code":")" + std::string(12000 - 11, 'a') + R"("})";
  const int fd = connect_to(port_);
  send_text(fd,
            "POST /auth/exchange HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    send_text(fd, body.substr(at, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // A 401 can only come after the whole body has been read and its code checked. A cut would show
  // instead as a close or a different answer.
  ASSERT_TRUE(server_spoke(fd, 3000));
  char answer[256] = {};
  ASSERT_GT(::recv(fd, answer, sizeof answer - 1, 0), 0);
  EXPECT_STREQ(std::string(answer).substr(0, 12).c_str(), "HTTP/1.1 401") << "the code is read, and refused";
  ::close(fd);
}

TEST_F(HostileInput, APromptRequestIsAnsweredWhileSlowBodiesHoldTheCap) {
  // Eight connections fill the cap. The 16 workers are more than the cap, so free workers are not
  // what limits new clients.
  config_.connections.max_connections = 8;
  config_.connections.workers = 16;
  config_.connections.cut_after_ms = 300;
  restart();
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /auth/exchange HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n{");
    slow.push_back(fd);
  }
  // The 500 ms sleep lets all eight slow connections age past cut_after_ms (300) before the first
  // prompt request.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Each round, the GET must still get 200. Then one more slow connection tops the cap up, and the
  // 400 ms sleep ages it past 300 ms before the next round.
  for (int round = 0; round < 3; ++round) {
    auto answer = client().Get("/auth/login?app=kovra");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << "round " << round;
    // The cap is topped up again with a slow one each time.
    const int fd = connect_to(port_);
    send_text(fd, "POST /auth/exchange HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n{");
    slow.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  int cut = 0;
  // poll with a 0 ms wait reports POLLIN without blocking on any socket the server has answered or
  // closed.
  for (int fd : slow) cut += server_spoke(fd, 0) ? 1 : 0;
  // Three rounds each needed room, so at least three slow connections must have been closed.
  EXPECT_GE(cut, 3) << "the oldest slow ones made room";
  for (int fd : slow) ::close(fd);
}

TEST_F(HostileInput, ClientsStillGetAnswersWhileManySlowOnesSendTheirHeaders) {
  std::vector<int> slow;
  // All 140 connections stop mid-headers and run under the default connection settings. The fresh
  // GET must still get 200 while they stay open.
  for (int i = 0; i < 140; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    send_text(fd, "GET /auth/login?app=kovra HTTP/1.1\r\nHost: localhost\r\n");
    slow.push_back(fd);
  }
  auto answer = client().Get("/auth/login?app=kovra");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  for (int fd : slow) ::close(fd);
}

TEST_F(HostileInput, AConnectionOverTheCapIsRefusedWithoutWaitingForItsRequest) {
  config_.connections.max_connections = 2;
  restart();
  std::vector<int> held;
  // Two connections that send nothing fill the cap of 2.
  for (int i = 0; i < 2; ++i) held.push_back(connect_to(port_));
  // The third client is answered with 503 at once, even though the held connections never sent a
  // request.
  auto refused = client().Get("/auth/login?app=kovra");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(json::parse(refused->body)["error"], "Too many connections");
  for (int fd : held) ::close(fd);
  // The held ones are gone once the service has seen them close.
  bool answered = false;
  // Up to 50 tries, 100 ms apart, give the service about 5 s to see the closes and answer 200
  // again.
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    answered = client().Get("/auth/login?app=kovra")->status == 200;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace kovra::service::testing
