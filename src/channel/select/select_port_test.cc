/*
 * Tests select_port's reading of KVX_PORT values. Each accepted sim: and remote: form is checked
 * by casting the returned port to its concrete type and reading back the options it was built
 * with. Each refused form is checked by its exact error text. One test shows that a sim port makes
 * its directory only on first use. Another serves a board set over TCP, and over a Unix socket
 * where the system has them, through Served, and checks that in-process and remote ports give the
 * same answer bytes to the same frames.
 */
#include "channel/select/select_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "channel/remote/remote_port.h"
#include "channel/sim/sim_port.h"
#include "sim/sim_server.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

TEST(SelectPort, SimValues) {
  Console console;
  struct Case {
    const char* value;
    SimPortOptions expected;
  };
  // Each expected value fills SimPortOptions in declaration order: dir, boards, chip_given, m487
  // and legacy, then the expected timing.fast. Boards 0 leaves the count to the directory, and 32
  // is the largest count accepted. "sim:a:b=c" shows that the directory is everything up to the
  // first comma, colons and equals signs included. Options come in any order, and chip=m054 still
  // sets chip_given.
  const Case cases[] = {
      {"sim:./b", {"./b", 0, false, false, false, false}},
      {"sim:/tmp/x,boards=3,chip=m487,legacy,fast", {"/tmp/x", 3, true, true, true, true}},
      {"sim:d,fast,boards=32,chip=m054", {"d", 32, true, false, false, true}},
      {"sim:a:b=c", {"a:b=c", 0, false, false, false, false}},
  };
  for (const Case& c : cases) {
    PortSelection s = select_port(console, c.value);
    ASSERT_EQ(s.error, "") << c.value;
    auto* port = dynamic_cast<SimPort*>(s.port.get());
    ASSERT_NE(port, nullptr) << c.value;
    const SimPortOptions& o = port->options();
    EXPECT_EQ(o.dir, c.expected.dir) << c.value;
    EXPECT_EQ(o.boards, c.expected.boards) << c.value;
    EXPECT_EQ(o.chip_given, c.expected.chip_given) << c.value;
    EXPECT_EQ(o.m487, c.expected.m487) << c.value;
    EXPECT_EQ(o.legacy, c.expected.legacy) << c.value;
    EXPECT_EQ(o.timing.fast, c.expected.timing.fast) << c.value;
  }
}

TEST(SelectPort, RemoteValues) {
  Console console;
  struct Case {
    const char* value;
    RemotePortOptions expected;
  };
  // Fields in order are unix_path, host, port, timeout_ms and timing. Without timeout= the wait is
  // 10000 ms, and timeout=3 becomes 3000 through seconds * 1000. "./a:1b" stays a path because
  // "1b" after the last colon is not all digits. Brackets are stripped from an IPv6 host, and a
  // zone such as "%eth0" is kept.
  const Case cases[] = {
      {"remote:/run/kvx.sock", {"/run/kvx.sock", "", 0, 10000, {false}}},
      {"remote:/run/kvx.sock,fast", {"/run/kvx.sock", "", 0, 10000, {true}}},
      {"remote:localhost:5555,timeout=3", {"", "localhost", 5555, 3000, {false}}},
      {"remote:127.0.0.1:65535,fast", {"", "127.0.0.1", 65535, 10000, {true}}},
      {"remote:sock:abc", {"sock:abc", "", 0, 10000, {false}}},  // not ":<digits>" at the end
      {"remote:./a:1b", {"./a:1b", "", 0, 10000, {false}}},
      {"remote:sock,timeout=3600", {"sock", "", 0, 3600000, {false}}},
      {"remote:[::1]:5555,fast", {"", "::1", 5555, 10000, {true}}},
      {"remote:[fe80::1%eth0]:80", {"", "fe80::1%eth0", 80, 10000, {false}}},
  };
  for (const Case& c : cases) {
    PortSelection s = select_port(console, c.value);
    if (!kUnixSockets && !c.expected.unix_path.empty()) {
      // A system without Unix sockets refuses a path at once.
      EXPECT_EQ(s.port, nullptr) << c.value;
      EXPECT_NE(s.error.find("Unix sockets are not supported"), std::string::npos) << c.value;
      continue;
    }
    ASSERT_EQ(s.error, "") << c.value;
    auto* port = dynamic_cast<RemotePort*>(s.port.get());
    ASSERT_NE(port, nullptr) << c.value;
    const RemotePortOptions& o = port->options();
    EXPECT_EQ(o.unix_path, c.expected.unix_path) << c.value;
    EXPECT_EQ(o.host, c.expected.host) << c.value;
    EXPECT_EQ(o.port, c.expected.port) << c.value;
    EXPECT_EQ(o.timeout_ms, c.expected.timeout_ms) << c.value;
    EXPECT_EQ(o.timing.fast, c.expected.timing.fast) << c.value;
  }
}

TEST(SelectPort, Refusals_NameTheSetting) {
  Console console;
  // Only a value with no known head gets the list of accepted forms; an error inside a sim: or
  // remote: value names just the problem and the quoted value.
  const std::string expected_forms =
      "(expected sim:DIR[,boards=N][,chip=m054|m487][,legacy][,fast], "
      "remote:PATH[,fast][,timeout=S] or remote:HOST:PORT[,fast][,timeout=S])";
  struct Case {
    const char* value;
    std::string error;
  };
  // The heads are case-sensitive, so "SIM:" is unknown. "fast=1" is unknown because fast is
  // matched exactly. Repeats are found by the name before '=', and the later option is named in
  // full. "0x2", "-1" and an empty value fail the all-digits check before any range check. In
  // "remote::80" the digits after the last colon make a port, which leaves the host empty.
  // Sim-only options are unknown to remote.
  const Case cases[] = {
      {"", "KVX_PORT: unknown port '' " + expected_forms},
      {"sim", "KVX_PORT: unknown port 'sim' " + expected_forms},
      {"SIM:./b", "KVX_PORT: unknown port 'SIM:./b' " + expected_forms},
      {"driver", "KVX_PORT: unknown port 'driver' " + expected_forms},
      {"sim:", "KVX_PORT: missing directory in 'sim:'"},
      {"sim:,fast", "KVX_PORT: missing directory in 'sim:,fast'"},
      {"sim:./b,fsat", "KVX_PORT: unknown option 'fsat' in 'sim:./b,fsat'"},
      {"sim:./b,Fast", "KVX_PORT: unknown option 'Fast' in 'sim:./b,Fast'"},
      {"sim:./b,fast=1", "KVX_PORT: unknown option 'fast=1' in 'sim:./b,fast=1'"},
      {"sim:./b,", "KVX_PORT: empty option in 'sim:./b,'"},
      {"sim:./b,,fast", "KVX_PORT: empty option in 'sim:./b,,fast'"},
      {"sim:./b,fast,fast", "KVX_PORT: repeated option 'fast' in 'sim:./b,fast,fast'"},
      {"sim:./b,chip=m054,chip=m487",
       "KVX_PORT: repeated option 'chip=m487' in 'sim:./b,chip=m054,chip=m487'"},
      {"sim:./b,boards=0", "KVX_PORT: boards must be 1 to 32 in 'sim:./b,boards=0'"},
      {"sim:./b,boards=33", "KVX_PORT: boards must be 1 to 32 in 'sim:./b,boards=33'"},
      {"sim:./b,boards=", "KVX_PORT: boards must be 1 to 32 in 'sim:./b,boards='"},
      {"sim:./b,boards=0x2", "KVX_PORT: boards must be 1 to 32 in 'sim:./b,boards=0x2'"},
      {"sim:./b,boards=-1", "KVX_PORT: boards must be 1 to 32 in 'sim:./b,boards=-1'"},
      {"sim:./b,chip=M054", "KVX_PORT: chip must be m054 or m487 in 'sim:./b,chip=M054'"},
      {"sim:./b,chip=", "KVX_PORT: chip must be m054 or m487 in 'sim:./b,chip='"},
      {"remote:", "KVX_PORT: missing socket path or HOST:PORT in 'remote:'"},
      {"remote:,fast", "KVX_PORT: missing socket path or HOST:PORT in 'remote:,fast'"},
      {"remote:host:0", "KVX_PORT: port must be 1 to 65535 in 'remote:host:0'"},
      {"remote:host:65536", "KVX_PORT: port must be 1 to 65535 in 'remote:host:65536'"},
      {"remote::80", "KVX_PORT: missing host in 'remote::80'"},
      {"remote:[]:80", "KVX_PORT: missing host in 'remote:[]:80'"},
      {"remote:[::1]:0", "KVX_PORT: port must be 1 to 65535 in 'remote:[::1]:0'"},
      {"remote:/s,legacy", "KVX_PORT: unknown option 'legacy' in 'remote:/s,legacy'"},
      {"remote:/s,boards=2", "KVX_PORT: unknown option 'boards=2' in 'remote:/s,boards=2'"},
      {"remote:/s,fast,fast", "KVX_PORT: repeated option 'fast' in 'remote:/s,fast,fast'"},
      {"remote:/s,timeout=0", "KVX_PORT: timeout must be 1 to 3600 in 'remote:/s,timeout=0'"},
      {"remote:/s,timeout=", "KVX_PORT: timeout must be 1 to 3600 in 'remote:/s,timeout='"},
      {"remote:/s,timeout=3601", "KVX_PORT: timeout must be 1 to 3600 in 'remote:/s,timeout=3601'"},
      {"sim:d,pause=60001", "KVX_PORT: pause must be 0 to 60000 in 'sim:d,pause=60001'"},
  };
  for (const Case& c : cases) {
    PortSelection s = select_port(console, c.value);
    EXPECT_EQ(s.port, nullptr) << c.value;
    EXPECT_EQ(s.error, c.error) << c.value;
  }
}

// Selecting only builds options. The directory appears when enclosure_count first reaches the
// board, and with no boards= on a new directory it reports one board.
TEST(SelectPort, NothingIsTouchedUntilFirstUse) {
  Console console;
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/later";
  PortSelection s = select_port(console, ("sim:" + dir + ",fast").c_str());
  ASSERT_NE(s.port, nullptr);
  EXPECT_FALSE(kvx::testing::file_exists(dir));
  EXPECT_EQ(s.port->enclosure_count(0), 1u);
  EXPECT_TRUE(kvx::testing::file_exists(dir + "/board0/dataflash.bin"));
}

// A board set served over one transport (a Unix socket at `unix_path`, else loopback TCP) until the
// object goes.
class Served {
 public:
  Served(const sim::DriverOptions& options, const std::string& unix_path) : server_(options) {
    std::string error;
    const bool listening =
        unix_path.empty() ? server_.listen_tcp(0, &error) : server_.listen_unix(unix_path, &error);
    EXPECT_TRUE(listening) << error;
    where_ = unix_path.empty() ? "127.0.0.1:" + std::to_string(server_.port()) : unix_path;
    thread_ = std::thread([this] {
      std::string failure;
      EXPECT_TRUE(server_.run(stop_, &failure)) << failure;
    });
  }
  // stop_ is notified and the thread joined before any member is destroyed, so the thread never
  // outlives server_ or stop_.
  ~Served() {
    stop_.notify();
    thread_.join();
  }
  const std::string& where() const { return where_; }

 private:
  sim::SimServer server_;
  Wakeup stop_;
  std::thread thread_;
  std::string where_;
};

// The same exchanges in-process and over the wire (each transport this system has) give the same
// bytes.
TEST(SelectPort, SimAndRemote_AnswerAlike) {
  Console console;
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  // The servers and the sim port are given the same directory and two boards, so every port works
  // on one board set in one place.
  sim::DriverOptions options;
  options.dir = dir;
  options.set.boards = 2;
  Served tcp(options, "");
  // optional, so the Unix-socket server is built only where the system has Unix sockets.
  std::optional<Served> unix_socket;
  if (kUnixSockets) unix_socket.emplace(options, tmp.path() + "/sock");

  std::vector<PortSelection> ports;
  ports.push_back(select_port(console, ("sim:" + dir + ",boards=2,fast").c_str()));
  ports.push_back(select_port(console, ("remote:" + tcp.where() + ",fast").c_str()));
  if (unix_socket)
    ports.push_back(select_port(console, ("remote:" + unix_socket->where() + ",fast").c_str()));
  for (const PortSelection& selected : ports) {
    ASSERT_NE(selected.port, nullptr) << selected.error;
    DriverPort* port = selected.port.get();
    EXPECT_EQ(port->version(), 0x01021D00u);
    EXPECT_EQ(port->enclosure_count(0), 2u);
    // Frames start zeroed, so every byte not set below is zero.
    std::array<uint8_t, kPassThroughSize> write{};
    write[2] = 5;
    write[4] = 1;  // board 1
    write[5] = 64;
    write[6] = 0x4C;
    write[7] = 0x00;
    write[8] = 0xB1;  // DEVICEID
    // The second frame starts as a copy of the first, changes byte 6 and clears bytes 7 and 8. It
    // is sent after the first frame, and only its response is checked.
    std::array<uint8_t, kPassThroughSize> read = write;
    read[6] = 0x4D;
    read[7] = read[8] = 0;
    std::array<uint8_t, kPassThroughSize> response{};
    uint32_t returned = 0;
    ASSERT_EQ(port->i2c_transaction(write, response, &returned), 0);
    ASSERT_EQ(port->i2c_transaction(read, response, &returned), 0);
    EXPECT_EQ(returned, 64u);
    // Only the first 15 response bytes are compared, and they must be the same for every port in
    // the list.
    const std::array<uint8_t, 15> expected{0x00, 0xB1, 0,    0,    0,    0,    0,   0,
                                           0x05, 0x12, 0x1F, 0x3D, 0x01, 0x02, 0x0A};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), response.begin()));
  }
}

}  // namespace
}  // namespace kvx
