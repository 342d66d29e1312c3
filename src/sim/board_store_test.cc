/*
 * Tests the board store as the virtual driver uses it, plus the board text format. Most tests make
 * a set in a temporary directory through one VirtualDriver, close it so its state lives only in
 * files, then open new drivers on the same directory and check their answers, the console's error
 * line or the files themselves. Some tests open a BoardStore directly, taking a lock before
 * loading, to read what the drivers stored. Threads and std::async drive concurrency between
 * instances, and one test takes the set's lock file itself.
 */
#include "sim/board_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <numeric>
#include <thread>

#include "platform/bytes.h"
#include "platform/file_lock.h"
#include "sim/board_text.h"
#include "sim/requests_test.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace kvx::sim {
namespace {

using namespace kvx::sim::testing;

// A boards value of 0 asks for whatever the set holds, or one board when the set is new.
DriverOptions options_for(const std::string& dir, uint32_t boards = 0,
                          kvx::Console* console = nullptr) {
  DriverOptions o;
  o.dir = dir;
  o.set.boards = boards;
  o.console = console;
  return o;
}

// The serial sits in the GetSn answer's bytes 8 to 20, so it is 13 characters, as "KVX0000000001"
// is.
std::string sn_of(VirtualDriver& driver, uint8_t board) {
  Exchange e = exchange(driver, board, command(cmd::kGetSn));
  return std::string(e.response.begin() + 8, e.response.begin() + 21);
}

// A new set's data flash file has the chip's real size: 4096 bytes for m054, 12288 for m487.
TEST(BoardStore, NewSet_HasOneM054Board_UnlessAsked) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/a/b";  // parents are made too
  VirtualDriver driver(options_for(dir));
  EXPECT_EQ(driver.enclosure_count(0), 1u);
  EXPECT_EQ(kvx::testing::read_file(dir + "/board_set.txt"),
            "# kvx virtual board set\nchip=m054\nboards=1\n");
  EXPECT_EQ(kvx::testing::read_file(dir + "/board0/dataflash.bin").size(), 4096u);

  // Asks for both the count and the chip, so the new set gets two m487 boards.
  DriverOptions m487 = options_for(tmp.path() + "/c", 2);
  m487.set.chip_given = true;
  m487.set.chip = Chip::kM487;
  VirtualDriver other(m487);
  EXPECT_EQ(other.enclosure_count(0), 2u);
  EXPECT_EQ(kvx::testing::read_file(tmp.path() + "/c/board1/dataflash.bin").size(), 12288u);
}

// A set's chip and board count are fixed when it is made: a request for others names both and
// changes nothing.
TEST(BoardStore, ExistingSet_KeepsItsBoards_RefusesAnotherCountOrChip) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  {
    // Closing this driver before the others open leaves the serial on board 1 only in the set's
    // files.
    VirtualDriver first(options_for(dir, 2));
    (void)exchange(first, 1, command_text(cmd::kUpdateSn, "KEPT-SERIAL-1"));
  }
  // Asks for no count, so it takes the stored 2; the next driver names 2 and matches.
  VirtualDriver same(options_for(dir));
  EXPECT_EQ(same.enclosure_count(0), 2u);
  VirtualDriver named(options_for(dir, 2));
  EXPECT_EQ(named.enclosure_count(0), 2u);
  EXPECT_EQ(sn_of(named, 1), "KEPT-SERIAL-1");

  DriverOptions m487 = options_for(dir);
  m487.set.chip_given = true;
  m487.set.chip = Chip::kM487;
  struct Case {
    DriverOptions options;
    std::string error;
  };
  // Each mismatch is refused with an error naming the directory, the stored value and the asked
  // one.
  const Case cases[] = {
      {options_for(dir, 1), dir + ": holds 2 boards, not 1"},
      {options_for(dir, 32), dir + ": holds 2 boards, not 32"},
      {m487, dir + ": holds m054 boards, not m487"},
  };
  for (const Case& c : cases) {
    kvx::testing::ConsoleCapture console;
    DriverOptions options = c.options;
    options.console = &console;
    VirtualDriver wrong(options);
    // A driver refused at start answers version 0, and the error reaches its console with the
    // "kvx_sim: " prefix.
    EXPECT_EQ(wrong.version(), 0u) << c.error;
    EXPECT_EQ(console.take_err(), "kvx_sim: " + c.error + "\n");
  }
  // Refusals change nothing: the set file still says 2 boards and no third board directory
  // appears.
  EXPECT_EQ(kvx::testing::read_file(dir + "/board_set.txt"),
            "# kvx virtual board set\nchip=m054\nboards=2\n");
  EXPECT_FALSE(kvx::testing::file_exists(dir + "/board2"));

  kvx::testing::TempDir one;
  {
    VirtualDriver single(options_for(one.path()));
    ASSERT_EQ(single.enclosure_count(0), 1u);
  }
  kvx::testing::ConsoleCapture console;
  VirtualDriver grown(options_for(one.path(), 32, &console));
  // A refused driver reports 0xFFFFFFFF boards; the error uses the singular "1 board".
  EXPECT_EQ(grown.enclosure_count(0), 0xFFFFFFFFu);
  EXPECT_EQ(console.take_err(), "kvx_sim: " + one.path() + ": holds 1 board, not 32\n");
}

// Each case damages one file of a made set; the next exchange fails its write with -1 and the
// error names the file and what is wrong with it.
TEST(BoardStore, DamagedState_FailsTheTransaction_WithTheFileNamed) {
  struct Case {
    const char* file;
    std::string content;
    std::string error;  // after "kvx_sim: DIR/"
  };
  const Case cases[] = {
      {"board0/board.txt", "mode=application\nfoo=1\n",
       "board0/board.txt: line 2: unknown key 'foo'"},
      {"board0/board.txt", "mode=sleeping\n",
       "board0/board.txt: line 1: mode: expected application or loader"},
      {"board0/board.txt", "mode=loader\n", "board0/board.txt: missing key 'device_id'"},
      {"board0/board.txt", "garbage", "board0/board.txt: line 1: expected key=value"},
      {"board0/dataflash.bin", std::string(100, '\0'),
       "board0/dataflash.bin: 100 bytes, expected 4096 for chip m054"},
      {"board0/dataflash.bin", std::string(5000, '\0'),
       "board0/dataflash.bin: too large (5000 bytes, at most 4096)"},
  };
  for (const Case& c : cases) {
    kvx::testing::TempDir tmp;
    const std::string dir = tmp.path() + "/set";
    {
      VirtualDriver maker(options_for(dir));
      ASSERT_EQ(maker.enclosure_count(0), 1u);
    }
    kvx::testing::write_file(dir + "/" + c.file, c.content);
    kvx::testing::ConsoleCapture console;
    VirtualDriver driver(options_for(dir, 0, &console));
    Exchange e = exchange(driver, 0, command(cmd::kGetSn));
    EXPECT_EQ(e.write_rc, -1) << c.error;
    EXPECT_EQ(console.take_err(), "kvx_sim: " + dir + "/" + c.error + "\n");
  }
}

// A bad set file makes the driver fail at start, with the error naming the set file and the rule
// broken.
TEST(BoardStore, DamagedSetFile_FailsEveryRequest) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"chip=m999\nboards=1\n", "line 1: chip must be m054 or m487"},
      {"chip=m054\nboards=33\n", "line 2: boards must be 1 to 32"},
      {"chip=m054\n", "chip and boards must both be given"},
      {"chip=m054\nchip=m054\nboards=1\n", "line 2: expected chip=... or boards=... once each"},
  };
  for (const Case& c : cases) {
    kvx::testing::TempDir tmp;
    const std::string dir = tmp.path() + "/set";
    {
      VirtualDriver maker(options_for(dir));
      ASSERT_EQ(maker.enclosure_count(0), 1u);
    }
    kvx::testing::write_file(dir + "/board_set.txt", c.content);
    kvx::testing::ConsoleCapture console;
    VirtualDriver driver(options_for(dir, 0, &console));
    EXPECT_EQ(driver.version(), 0u);
    EXPECT_EQ(console.take_err(), "kvx_sim: " + dir + "/board_set.txt: " + c.error + "\n");
  }
}

// Two port instances (two tool processes) take turns on one board; each must see the other's
// last write, since both keep their fields in the same file.
TEST(BoardStore, Instances_ReloadBeforeEveryExchange) {
  kvx::testing::TempDir tmp;
  VirtualDriver a(options_for(tmp.path() + "/set"));
  VirtualDriver b(options_for(tmp.path() + "/set"));
  // The instances alternate: a writes the alias and b writes a MAC ending in the round number. Had
  // either written from a stale copy, it would have put the other's older value back.
  for (int i = 0; i < 5; ++i) {
    const uint8_t n = static_cast<uint8_t>(i);
    (void)exchange(a, 0, command_text(cmd::kUpdateAlias, "alias-" + std::to_string(i)));
    (void)exchange(b, 0, command(cmd::kUpdateMac, {0x02, 0x5a, 0x11, 0, 0, n}));
  }
  Exchange alias = exchange(a, 0, command(cmd::kNetDevMsg));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&alias.response[8])), "alias-4");
  Exchange mac = exchange(b, 0, command(cmd::kGetMac));
  // The MAC from round 4 follows the 8-byte answer header, and the alias from round 4 survived b's
  // later writes.
  EXPECT_EQ(head(mac.response, 14), unhex("00e7 0000 00000000 025a11000004"));
}

// Concurrent writers of the same file never lose an update. Each thread owns one field of
// board0's text file and checks after every write that the field still holds its last value:
// a writer saving from a stale copy would put an older value back.
TEST(BoardStore, ConcurrentWriters_LoseNoUpdate) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  {
    VirtualDriver maker(options_for(dir, 2));
    ASSERT_EQ(maker.enclosure_count(0), 2u);
  }
  constexpr int kRounds = 40;
  // One counter per thread, so the threads never write the same int.
  int lost[2] = {0, 0};
  auto writer = [&](int who) {
    VirtualDriver driver(options_for(dir));
    for (int i = 0; i < kRounds; ++i) {
      const uint8_t n = static_cast<uint8_t>(i);
      // Thread 0 writes board 0's alias and board 1's serial, then reads the alias back. Thread 1
      // writes a MAC to each board, with byte 4 set to 1 or 2 and byte 5 to the round, then reads
      // board 0's MAC back.
      if (who == 0) {
        const std::string alias = "a-" + std::to_string(i);
        (void)exchange(driver, 0, command_text(cmd::kUpdateAlias, alias));
        (void)exchange(driver, 1, command_text(cmd::kUpdateSn, "sn-" + std::to_string(i)));
        Exchange e = exchange(driver, 0, command(cmd::kNetDevMsg));
        if (std::string(reinterpret_cast<const char*>(&e.response[8])) != alias) ++lost[who];
      } else {
        (void)exchange(driver, 0, command(cmd::kUpdateMac, {2, 0x5a, 0x11, 0, 1, n}));
        (void)exchange(driver, 1, command(cmd::kUpdateMac, {2, 0x5a, 0x11, 0, 2, n}));
        Exchange e = exchange(driver, 0, command(cmd::kGetMac));
        // Answer bytes 12 and 13 are MAC bytes 4 and 5, which this thread last wrote as 1 and n.
        if (e.response[13] != n || e.response[12] != 1) ++lost[who];
      }
    }
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1);
  first.join();
  second.join();
  EXPECT_EQ(lost[0], 0);
  EXPECT_EQ(lost[1], 0);

  // A fresh store reads the final files afresh, with no cached copy in between.
  BoardStore store(dir);
  std::string error;
  SetConfig config;
  Board b0;
  Board b1;
  ASSERT_TRUE(store.lock(&error) && store.load_config(&config, &error) &&
              store.load_board(0, config.chip, &b0, &error) &&
              store.load_board(1, config.chip, &b1, &error))
      << error;
  const std::string last = std::to_string(kRounds - 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b0.info.alias.data())), "a-" + last);
  EXPECT_EQ(b0.info.mac[5], kRounds - 1);
  EXPECT_EQ(b1.info.mac[5], kRounds - 1);
  const Identity id = read_identity(b1.image, config.chip);
  // Comparing through c_str() cuts the serial at its first zero byte, so any padding in the
  // image's serial field is ignored.
  EXPECT_EQ(std::string(id.sn.begin(), id.sn.end()).c_str(), "sn-" + last);
}

// Requests to a board need only that board's lock: a set-wide lock held elsewhere (as while a
// set is made or checked) stops none of them.
TEST(BoardStore, Requests_DoNotWaitForTheSetsLock) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  VirtualDriver driver(options_for(dir, 2));
  // This first exchange makes the set, so the lock file exists before the test takes it.
  ASSERT_EQ(sn_of(driver, 1), "KVX0000000002");
  FileLock set_lock;
  std::string error;
  // Holds the set's lock as another process making or checking the set would.
  ASSERT_TRUE(set_lock.open(dir + "/lock", 0644, &error) && set_lock.lock(&error)) << error;
  auto done = std::async(std::launch::async, [&] { return sn_of(driver, 0); });
  const bool answered = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Unlocking before checking lets a request that did block finish, so get() does not hang.
  set_lock.unlock();
  EXPECT_TRUE(answered);
  EXPECT_EQ(done.get(), "KVX0000000001");
}

// A transfer's chunk is added to loader.bin in place (not a new file per chunk), the count last.
// A writer killed between the chunk's bytes and its count leaves bytes past the count: the next
// process reads the transfer without that chunk, which is then sent again and taken.
TEST(BoardStore, TransferChunks_GoInPlace_AndAChunkHalfWrittenByAKilledWriterIsNotReceived) {
  kvx::testing::TempDir tmp;
  const std::string dir = tmp.path() + "/set";
  const std::string loader = dir + "/board0/loader.bin";
  constexpr size_t kLength = 200;
  // Each continue frame carries this many data bytes after the request header.
  constexpr size_t kChunk = kFrameSize - kReqPayload;
  std::vector<uint8_t> data(kLength);
  for (size_t i = 0; i < kLength; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // The 16-bit byte sum goes into the announcement big-endian, after the length of 200.
  const uint32_t sum = std::accumulate(data.begin(), data.end(), 0u) & 0xFFFF;
  const auto chunk = [&](size_t n) {
    Frame f = command(cmd::kContinue);
    const size_t from = n * kChunk;
    std::copy(data.begin() + static_cast<long>(from),
              data.begin() + static_cast<long>(std::min(kLength, from + kChunk)),
              f.begin() + kReqPayload);
    return f;
  };
  // An unchanged inode after the second chunk shows the file was written in place, not replaced by
  // a new file.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(stat(loader.c_str(), &st), 0);
    return st.st_ino;
  };
  {
    VirtualDriver driver(options_for(dir));
    Exchange announce = exchange(
        driver, 0,
        command(cmd::kUpdateDataFlash, {0, 0, 0, kLength, 0, 0, uint8_t(sum >> 8), uint8_t(sum)}));
    ASSERT_EQ(load_be32(announce.response, kRspStatus), kStatusOk);
    (void)exchange(driver, 0, chunk(0));
    const auto first = inode();
    (void)exchange(driver, 0, chunk(1));
    EXPECT_EQ(inode(), first);
  }
  // The third chunk's bytes, without its count.
  std::string bytes = kvx::testing::read_file(loader);
  // Appends the third chunk's bytes without raising the count, as a writer killed between the two
  // steps leaves them.
  bytes.append(reinterpret_cast<const char*>(&chunk(2)[kReqPayload]), kChunk);
  kvx::testing::write_file(loader, bytes);

  BoardStore store(dir);
  Board board;
  std::string error;
  // The count decides what was received: only the first two chunks, 2 * kChunk bytes, and none of
  // the bytes past it.
  ASSERT_TRUE(store.lock_board(0, &error) && store.load_board(0, Chip::kM054, &board, &error))
      << error;
  store.unlock_board(0);
  EXPECT_EQ(board.loader.received, std::vector<uint8_t>(data.begin(), data.begin() + 2 * kChunk));

  VirtualDriver next(options_for(dir));
  // Resends from chunk 2 until all 200 bytes are covered; the last chunk is short.
  for (size_t n = 2; n * kChunk < kLength; ++n) (void)exchange(next, 0, chunk(n));
  // The whole image arrived with its sum: the board took it as its data flash.
  Exchange piece = exchange(next, 0, command(cmd::kGetDataFlash, {0, 0, 0, 0, 0, 0, 0, 39}));
  EXPECT_EQ(load_be32(piece.response, kRspStatus), kStatusOk);
  // The first 40 bytes of the read answer's payload match the sent data, so the finished image
  // became the board's data flash.
  EXPECT_EQ(Bytes(piece.response.begin() + kRspPayload, piece.response.begin() + kRspPayload + 40),
            Bytes(data.begin(), data.begin() + 40));
}

TEST(BoardText, RoundTrip_WithEscapes) {
  BoardInfo info = fresh_board(5, Chip::kM054).info;
  info.alias = {'a', '\\', 0x01, 'z', 0, 'q', 0, 0, 0, 0};
  info.message.fill(0xFF);
  info.fw_digits = {1, 2, 3, 14, 5, 6};
  const std::string text = format_board_info(info, 5);
  EXPECT_NE(text.find("alias=a\\\\\\x01z\\x00q\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fw=1.1.2.3.14.5.6\n"), std::string::npos) << text;
  BoardInfo back;
  std::string error;
  ASSERT_TRUE(parse_board_info(text, &back, &error)) << error;
  EXPECT_EQ(back, info);
}

}  // namespace
}  // namespace kvx::sim
