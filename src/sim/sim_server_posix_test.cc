#include "sim/sim_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bytes.h"
#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

constexpr int kPatienceMs = 20000;

// A server on a Unix socket, run on a thread for the length of a test.
class ServedBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverOptions options;
    options.dir = tmp_.path() + "/set";
    options.set.boards = 2;
    server_ = std::make_unique<SimServer>(options, limits());
    std::string error;
    ASSERT_TRUE(server_->listen_unix(socket_path(), &error)) << error;
    thread_ = std::thread([this] { served_ok_ = server_->run(stop_, &run_error_); });
  }
  void TearDown() override {
    stop_.notify();
    if (thread_.joinable()) thread_.join();
    EXPECT_TRUE(served_ok_) << run_error_;
  }
  virtual ServeLimits limits() const { return {}; }
  std::string socket_path() const { return tmp_.path() + "/sock"; }
  // A client that waits long for anything that should come, so a test fails rather than hangs.
  StreamSocket connect() {
    StreamSocket s;
    std::string error;
    EXPECT_TRUE(connect_unix(socket_path(), &s, &error, kPatienceMs)) << error;
    return s;
  }

  kvx::testing::TempDir tmp_;
  std::unique_ptr<SimServer> server_;
  Wakeup stop_;
  std::thread thread_;
  bool served_ok_ = false;
  std::string run_error_;
};

std::vector<uint8_t> request(char op, uint32_t arg, const Buffer* pass = nullptr) {
  std::vector<uint8_t> out(8 + (pass != nullptr ? pass->size() : 0), 0);
  out[0] = static_cast<uint8_t>(op);
  (void)store_le32(out, 4, arg);
  if (pass != nullptr) std::copy(pass->begin(), pass->end(), out.begin() + 8);
  return out;
}

std::vector<uint8_t> receive(StreamSocket& s, size_t n) {
  std::vector<uint8_t> in(n, 0xEE);
  EXPECT_EQ(s.read_exact(in), SocketRead::kOk);
  return in;
}

TEST_F(ServedBoards, VersionAndCount_ByteForByte) {
  StreamSocket s = connect();
  ASSERT_TRUE(s.write_all(request('V', 0)));
  EXPECT_EQ(receive(s, 8), unhex("00000000 001d0201"));
  ASSERT_TRUE(s.write_all(request('N', 0)));
  EXPECT_EQ(receive(s, 8), unhex("00000000 02000000"));
  ASSERT_TRUE(s.write_all(request('N', 1)));
  EXPECT_EQ(receive(s, 8), unhex("00000000 ffffffff"));
}

TEST_F(ServedBoards, Transactions_ByteForByte) {
  StreamSocket s = connect();
  const Frame get_sn = command(cmd::kGetSn);
  const Buffer write = extended(1, 0x4C, &get_sn);
  const Buffer read = extended(1, 0x4D, nullptr);
  // Two requests in one write: the server answers both, in order.
  std::vector<uint8_t> both = request('T', 0, &write);
  const std::vector<uint8_t> second = request('T', 0, &read);
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(s.write_all(both));
  std::vector<uint8_t> w = receive(s, 8 + 255);
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 8), unhex("00000000 00000000"));
  EXPECT_TRUE(std::all_of(w.begin() + 8, w.end(), [](uint8_t b) { return b == 0; }));
  std::vector<uint8_t> r = receive(s, 8 + 255);
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 29),
            cat({unhex("00000000 40000000 00e3 0000 00000000"), text("KVX0000000002", 13)}));
  EXPECT_TRUE(std::all_of(r.begin() + 29, r.end(), [](uint8_t b) { return b == 0; }));

  // A failed transaction: result -1, nothing returned, a zero buffer.
  const Buffer nowhere = extended(5, 0x4C, &get_sn);
  ASSERT_TRUE(s.write_all(request('T', 0, &nowhere)));
  std::vector<uint8_t> f = receive(s, 8 + 255);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), unhex("ffffffff 00000000"));
}

TEST_F(ServedBoards, BadRequests_CloseOnlyThatConnection) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  Buffer pass{};
  std::vector<uint8_t> truncated = request('T', 0, &pass);
  truncated.resize(8 + 100);
  const Case cases[] = {
      {"unknown op", request('X', 0)},
      {"nonzero padding", unhex("56 000100 00000000")},
      {"truncated transaction", truncated},
      {"truncated header", unhex("5600")},
  };
  StreamSocket bystander = connect();
  for (const Case& c : cases) {
    StreamSocket s = connect();
    ASSERT_TRUE(s.write_all(c.bytes)) << c.what;
    s.shutdown_write();
    std::array<uint8_t, 1> byte{};
    EXPECT_EQ(s.read_exact(byte), SocketRead::kClosed) << c.what;
    // The server goes on serving everyone else.
    ASSERT_TRUE(bystander.write_all(request('V', 0))) << c.what;
    EXPECT_EQ(receive(bystander, 8), unhex("00000000 001d0201")) << c.what;
  }
}

// Without the server's exchange hold (a test switch).
class UnheldServer : public ServedBoards {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.exchange_hold = false;
    return l;
  }
};

// One answer register per board, as a real MCU: a read gets the answer to whatever frame was
// written to the board last, by any client.
TEST_F(UnheldServer, Connections_ShareTheBoardsAnswer) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  const Frame sn = command(cmd::kGetSn);
  const Frame version = command(cmd::kFwVersion);
  const Buffer write_sn = extended(0, 0x4C, &sn);
  const Buffer write_version = extended(0, 0x4C, &version);
  const Buffer read = extended(0, 0x4D, nullptr);
  ASSERT_TRUE(a.write_all(request('T', 0, &write_sn)));
  (void)receive(a, 263);
  ASSERT_TRUE(b.write_all(request('T', 0, &write_version)));
  (void)receive(b, 263);
  ASSERT_TRUE(a.write_all(request('T', 0, &read)));
  std::vector<uint8_t> r = receive(a, 263);
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 10), unhex("00a6"));
}

// A pass-through request of the extended layout.
std::vector<uint8_t> pass(uint8_t board, uint8_t direction, const Frame* frame) {
  const Buffer buffer = extended(board, direction, frame);
  return request('T', 0, &buffer);
}

// Whether an answer of `size` bytes arrives within a short while: a request that waits for a
// held board gets none.
bool answered_soon(StreamSocket& s, size_t size) {
  std::vector<uint8_t> in(size);
  s.set_timeout_ms(200);
  const SocketRead got = s.read_exact(in);
  s.set_timeout_ms(kPatienceMs);
  EXPECT_NE(got, SocketRead::kTruncated);
  return got == SocketRead::kOk;
}

uint16_t answer_echo(const std::vector<uint8_t>& answer) {
  return static_cast<uint16_t>(answer[8] << 8 | answer[9]);
}

// A connection's write holds its board until that connection reads the answer: other
// connections' frames for the board wait, other boards are served meanwhile.
TEST_F(ServedBoards, Write_HoldsItsBoard_UntilThatConnectionReads) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  StreamSocket c = connect();
  const Frame sn = command(cmd::kGetSn);
  const Frame version = command(cmd::kFwVersion);
  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  (void)receive(a, 263);
  ASSERT_TRUE(b.write_all(pass(0, 0x4C, &version)));
  EXPECT_FALSE(answered_soon(b, 263));
  ASSERT_TRUE(c.write_all(pass(1, 0x4C, &sn)));
  (void)receive(c, 263);

  ASSERT_TRUE(a.write_all(pass(0, 0x4D, nullptr)));
  EXPECT_EQ(answer_echo(receive(a, 263)), 0x00E3);
  (void)receive(b, 263);  // b's write, served once a read
  ASSERT_TRUE(b.write_all(pass(0, 0x4D, nullptr)));
  EXPECT_EQ(answer_echo(receive(b, 263)), 0x00A6);
}

// A frame that restarts the MCU is read by nobody: it holds nothing past its own turn (held on,
// it would keep the board from a tool that holds the writer's next exchange up on its side).
TEST_F(ServedBoards, Write_ThatRestartsTheMcu_HoldsNothing) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  const Frame sn = command(cmd::kGetSn);
  for (const McuCommand& restart : {cmd::kReset, cmd::kRunLdrom, cmd::kRunAprom}) {
    const Frame frame = command(restart);
    ASSERT_TRUE(a.write_all(pass(0, 0x4C, &frame)));
    (void)receive(a, 263);
    ASSERT_TRUE(b.write_all(pass(0, 0x4C, &sn)));
    EXPECT_TRUE(answered_soon(b, 263)) << restart.name;
    ASSERT_TRUE(b.write_all(pass(0, 0x4D, nullptr)));
    (void)receive(b, 263);
  }
}

// The hold is the lock in-process (`sim:`) tools take: each side keeps the other out.
TEST_F(ServedBoards, Hold_IsTheLockInProcessToolsTake) {
  DriverOptions options;
  options.dir = tmp_.path() + "/set";
  VirtualDriver tool(options);
  StreamSocket a = connect();
  const Frame sn = command(cmd::kGetSn);
  std::string error;
  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  (void)receive(a, 263);
  EXPECT_EQ(tool.lock_exchange(0, 0, &error), LockWait::kBusy);
  ASSERT_TRUE(a.write_all(pass(0, 0x4D, nullptr)));
  (void)receive(a, 263);
  ASSERT_EQ(tool.lock_exchange(0, 0, &error), LockWait::kHeld) << error;

  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  EXPECT_FALSE(answered_soon(a, 263));
  tool.unlock_exchange(0);
  (void)receive(a, 263);
}

// A client that writes and never reads holds its board only while connected.
TEST_F(ServedBoards, Hold_EndsWhenTheConnectionCloses) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  const Frame sn = command(cmd::kGetSn);
  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  (void)receive(a, 263);
  ASSERT_TRUE(b.write_all(pass(0, 0x4C, &sn)));
  EXPECT_FALSE(answered_soon(b, 263));
  a.close();
  (void)receive(b, 263);
}

class ShortHoldServer : public ServedBoards {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.hold_ms = 50;
    return l;
  }
};

// ... and no longer than its bound while connected.
TEST_F(ShortHoldServer, Hold_EndsAfterItsBound) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  const Frame sn = command(cmd::kGetSn);
  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  (void)receive(a, 263);
  ASSERT_TRUE(b.write_all(pass(0, 0x4C, &sn)));
  (void)receive(b, 263);
}

class IdleServer : public ServedBoards {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.max_connections = 2;
    l.idle_ms = 50;
    return l;
  }
};

// Quiet clients are dropped, so they cannot keep the places of the capped server.
TEST_F(IdleServer, QuietConnections_AreClosed_AndTheirPlacesTaken) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  std::array<uint8_t, 1> byte{};
  EXPECT_EQ(a.read_exact(byte), SocketRead::kClosed);
  EXPECT_EQ(b.read_exact(byte), SocketRead::kClosed);
  StreamSocket c = connect();
  ASSERT_TRUE(c.write_all(request('V', 0)));
  EXPECT_EQ(receive(c, 8), unhex("00000000 001d0201"));
}

class TricklingServer : public ServedBoards {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.max_connections = 2;
    l.request_ms = 300;  // the idle bound stays long: a trickling client is never idle
    return l;
  }
};

// Sends a request a byte at a time to each client in turn, a pause between bytes, until the server
// closed every client or the request was sent whole. True when every client was closed.
bool trickle_until_closed(std::vector<StreamSocket>& clients, const std::vector<uint8_t>& bytes) {
  std::vector<bool> closed(clients.size(), false);
  for (const uint8_t byte : bytes) {
    for (size_t i = 0; i < clients.size(); ++i) {
      if (closed[i]) continue;
      PollEntry entry{clients[i].fd(), true, false};
      std::array<uint8_t, 1> in{};
      size_t n = 0;
      // Before its request is whole the server sends nothing: a readable socket has ended.
      closed[i] = !clients[i].write_all(std::span(&byte, 1)) ||
                  (wait_ready(std::span(&entry, 1), 0) && entry.readable &&
                   clients[i].read_now(in, &n) != SocketIo::kDone);
    }
    if (std::all_of(closed.begin(), closed.end(), [](bool c) { return c; })) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Clients that keep their places by sending a byte now and then, never idle, are dropped once a
// request takes too long to arrive; their places go to others.
TEST_F(TricklingServer, TricklingConnections_AreClosed_AndTheirPlacesTaken) {
  std::vector<StreamSocket> tricklers;
  tricklers.push_back(connect());
  tricklers.push_back(connect());
  Buffer buffer{};
  EXPECT_TRUE(trickle_until_closed(tricklers, request('T', 0, &buffer)));
  StreamSocket c = connect();
  ASSERT_TRUE(c.write_all(request('V', 0)));
  EXPECT_EQ(receive(c, 8), unhex("00000000 001d0201"));
}

// The bound is on one request's bytes, not on the time between requests: a connection quiet
// between its write and its read, holding the board, still gets its answer.
TEST_F(TricklingServer, PauseBetweenRequests_WhileHoldingABoard_IsNotBounded) {
  StreamSocket a = connect();
  const Frame sn = command(cmd::kGetSn);
  ASSERT_TRUE(a.write_all(pass(0, 0x4C, &sn)));
  (void)receive(a, 263);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * 300));
  ASSERT_TRUE(a.write_all(pass(0, 0x4D, nullptr)));
  EXPECT_EQ(answer_echo(receive(a, 263)), 0x00E3);
}

class LimitedServer : public ServedBoards {
 protected:
  ServeLimits limits() const override {
    ServeLimits l;
    l.max_connections = 2;
    l.max_backlog = 1024;
    l.send_buffer = 4096;  // so that a client's answers back up soon
    return l;
  }
};

TEST_F(LimitedServer, ConnectionsPastTheCap_AreClosed_OthersServed) {
  StreamSocket a = connect();
  StreamSocket b = connect();
  ASSERT_TRUE(a.write_all(request('V', 0)));
  EXPECT_EQ(receive(a, 8), unhex("00000000 001d0201"));
  StreamSocket refused = connect();
  std::array<uint8_t, 1> byte{};
  EXPECT_EQ(refused.read_exact(byte), SocketRead::kClosed);
  ASSERT_TRUE(b.write_all(request('V', 0)));
  EXPECT_EQ(receive(b, 8), unhex("00000000 001d0201"));
}

TEST_F(LimitedServer, ClientThatNeverReads_IsDropped_WithoutDelayingOthers) {
  StreamSocket flooder = connect();
  StreamSocket bystander = connect();
  ASSERT_TRUE(flooder.set_nonblocking());
  // Requests until nothing more goes in; the flooder reads none of its answers.
  std::vector<uint8_t> burst;
  for (int i = 0; i < 512; ++i) {
    const std::vector<uint8_t> one = request('V', 0);
    burst.insert(burst.end(), one.begin(), one.end());
  }
  size_t n = 0;
  for (int i = 0; i < 100000 && flooder.write_now(burst, &n) == SocketIo::kDone; ++i) {
  }
  // Served turn about with the flooder, whose answers back up meanwhile: a server blocked on
  // sending to it would miss these deadlines.
  bystander.set_timeout_ms(3000);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(bystander.write_all(request('V', 0)));
    ASSERT_EQ(receive(bystander, 8), unhex("00000000 001d0201"));
  }
  // The flooder was dropped: after the answers that made it out, its stream ends.
  flooder.set_timeout_ms(3000);
  std::vector<uint8_t> rest(4096);
  SocketRead got = SocketRead::kOk;
  while (got == SocketRead::kOk) got = flooder.read_exact(rest);
  // (A Unix socket closed with requests unread reports a reset.)
  EXPECT_NE(got, SocketRead::kTimedOut);
}

// Out of descriptors, accept says so rather than failing like any error: the server then pauses
// accepting instead of spinning on a connection it cannot take.
TEST(ListenerLimits, OutOfDescriptors_IsExhausted) {
  kvx::testing::TempDir tmp;
  Listener listener;
  std::string error;
  ASSERT_TRUE(listener.listen_unix(tmp.path() + "/sock", &error)) << error;
  StreamSocket waiting;
  ASSERT_TRUE(connect_unix(tmp.path() + "/sock", &waiting, &error)) << error;
  const pid_t pid = fork();
  if (pid == 0) {
    const int lowest_free = dup(0);
    close(lowest_free);
    const rlimit none{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(2);
    StreamSocket s;
    _exit(listener.accept(&s, &error) == Accept::kExhausted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A socket file made and left by a process that is gone: nothing listens on it.
void make_stale_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

bool answers(const std::string& path) {
  StreamSocket s;
  std::string error;
  return connect_unix(path, &s, &error);
}

TEST(UnixListener, PathWhereAServerAnswers_IsRefused_AndStaysThatServers) {
  kvx::testing::TempDir tmp;
  const std::string path = tmp.file("sock");
  Listener first;
  std::string error;
  ASSERT_TRUE(first.listen_unix(path, &error)) << error;
  {
    Listener second;
    EXPECT_FALSE(second.listen_unix(path, &error));
    EXPECT_EQ(error, path + ": a server is already listening there");
  }
  EXPECT_TRUE(answers(path));
  StreamSocket client;
  ASSERT_TRUE(connect_unix(path, &client, &error)) << error;
  StreamSocket taken;
  EXPECT_EQ(first.accept(&taken, &error), Accept::kOk);  // the client reached the first server
}

TEST(UnixListener, OnlyAStaleSocket_IsReplaced) {
  kvx::testing::TempDir tmp;
  make_stale_socket(tmp.file("stale"));
  kvx::testing::write_file(tmp.file("file"), "keep");
  ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0700), 0);
  std::string error;
  Listener listener;
  EXPECT_TRUE(listener.listen_unix(tmp.file("stale"), &error)) << error;
  EXPECT_TRUE(answers(tmp.file("stale")));
  for (const char* name : {"file", "dir"}) {
    Listener refused;
    EXPECT_FALSE(refused.listen_unix(tmp.file(name), &error)) << name;
    EXPECT_EQ(error, tmp.file(name) + ": exists and is not a socket");
  }
  EXPECT_EQ(kvx::testing::read_file(tmp.file("file")), "keep");
}

// A link is refused for what it is, wherever it leads; the server and the link stay.
TEST(UnixListener, SymbolicLink_IsRefused_AsALink) {
  kvx::testing::TempDir tmp;
  Listener live;
  std::string error;
  ASSERT_TRUE(live.listen_unix(tmp.file("sock"), &error)) << error;
  make_stale_socket(tmp.file("stale"));
  for (const char* target : {"sock", "stale", "none"}) {
    const std::string link = tmp.file(std::string("to-") + target);
    ASSERT_EQ(symlink(tmp.file(target).c_str(), link.c_str()), 0);
    Listener refused;
    EXPECT_FALSE(refused.listen_unix(link, &error)) << target;
    EXPECT_EQ(error, link + ": is a symbolic link");
  }
  EXPECT_TRUE(answers(tmp.file("to-sock")));
  EXPECT_TRUE(kvx::testing::file_exists(tmp.file("stale")));
}

// A server that lost its path to another (someone removed its socket file) leaves the other's
// socket alone when it stops.
TEST(UnixListener, Close_RemovesTheSocketOnlyWhileItIsItsOwn) {
  kvx::testing::TempDir tmp;
  const std::string path = tmp.file("sock");
  Listener first;
  Listener second;
  std::string error;
  ASSERT_TRUE(first.listen_unix(path, &error)) << error;
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(second.listen_unix(path, &error)) << error;
  first.close();
  EXPECT_TRUE(answers(path));
  second.close();
  EXPECT_FALSE(kvx::testing::file_exists(path));
}

}  // namespace
}  // namespace kvx::sim
