#include "sim/sim_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/bytes.h"
#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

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
  StreamSocket connect() {
    StreamSocket s;
    std::string error;
    EXPECT_TRUE(connect_unix(socket_path(), &s, &error)) << error;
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
  EXPECT_EQ(receive(s, 8), hex("00000000 001d0201"));
  ASSERT_TRUE(s.write_all(request('N', 0)));
  EXPECT_EQ(receive(s, 8), hex("00000000 02000000"));
  ASSERT_TRUE(s.write_all(request('N', 1)));
  EXPECT_EQ(receive(s, 8), hex("00000000 ffffffff"));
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
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 8), hex("00000000 00000000"));
  EXPECT_TRUE(std::all_of(w.begin() + 8, w.end(), [](uint8_t b) { return b == 0; }));
  std::vector<uint8_t> r = receive(s, 8 + 255);
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 29),
            concat({hex("00000000 40000000 00e3 0000 00000000"), text_bytes("KVX0000000002", 13)}));
  EXPECT_TRUE(std::all_of(r.begin() + 29, r.end(), [](uint8_t b) { return b == 0; }));

  // A failed transaction: result -1, nothing returned, a zero buffer.
  const Buffer nowhere = extended(5, 0x4C, &get_sn);
  ASSERT_TRUE(s.write_all(request('T', 0, &nowhere)));
  std::vector<uint8_t> f = receive(s, 8 + 255);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), hex("ffffffff 00000000"));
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
      {"nonzero padding", hex("56 000100 00000000")},
      {"truncated transaction", truncated},
      {"truncated header", hex("5600")},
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
    EXPECT_EQ(receive(bystander, 8), hex("00000000 001d0201")) << c.what;
  }
}

// One answer register per board, as a real MCU: a read gets the answer to whatever frame was
// written to the board last, by any client.
TEST_F(ServedBoards, Connections_ShareTheBoardsAnswer) {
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
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 10), hex("00a6"));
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
  EXPECT_EQ(receive(a, 8), hex("00000000 001d0201"));
  StreamSocket refused = connect();
  std::array<uint8_t, 1> byte{};
  EXPECT_EQ(refused.read_exact(byte), SocketRead::kClosed);
  ASSERT_TRUE(b.write_all(request('V', 0)));
  EXPECT_EQ(receive(b, 8), hex("00000000 001d0201"));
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
    ASSERT_EQ(receive(bystander, 8), hex("00000000 001d0201"));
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

}  // namespace
}  // namespace kvx::sim
