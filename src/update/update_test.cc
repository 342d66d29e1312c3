// The firmware and data flash transfers against the in-process virtual board: texts, the
// board's state afterwards, and every pause (through the port, never waited for).

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "channel/device_channel.h"
#include "channel/passthrough.h"
#include "protocol/board.h"
#include "protocol/executor.h"
#include "protocol/frame.h"
#include "sim/board_store.h"
#include "support/board_port.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"
#include "update/command_executor.h"
#include "update/dataflash_update.h"
#include "update/firmware_update.h"
#include "update/upgrade_operations.h"

namespace kvx {
namespace {

// The virtual board, keeping the parameter word of the last frame written to it.
class WatchedBoardPort final : public testing::BoardPort {
 public:
  using BoardPort::BoardPort;
  uint16_t last_param = 0;

 protected:
  int do_i2c_transaction(PassThroughIn request, PassThroughOut response,
                         uint32_t* returned) override {
    if (request[kLegacyDirection] == kDirectionWrite) {
      last_param = static_cast<uint16_t>(request[kLegacyData + kReqParamLow] |
                                         request[kLegacyData + kReqParamHigh] << 8);
    }
    return BoardPort::do_i2c_transaction(request, response, returned);
  }
};

class Update : public ::testing::Test {
 protected:
  Update() : port_(dir_.path()) {}
  uint32_t version() {
    uint32_t v = 0;
    EXPECT_EQ(query_firmware_version(board, v), 0);
    return v;
  }
  uint32_t device_id() {
    uint32_t id = 0;
    EXPECT_EQ(query_device_id(board, id), 0);
    return id;
  }
  // An image of `length` bytes carrying the version record the virtual board reads.
  static std::vector<uint8_t> aprom_image(uint32_t length, uint8_t minor) {
    std::vector<uint8_t> image(length);
    for (uint32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    const uint8_t record[] = {'K', 'V', 'F', 'W', 1, 4, minor, 0, 0, 0, 0};
    std::copy(std::begin(record), std::end(record), image.begin() + 0x200);
    return image;
  }
  void set_faults(const std::string& rules) { testing::write_file(dir_.file("faults"), rules); }
  // Changes a byte of board 0's stored data flash as another writer would (a tool, kvx_sim set),
  // so that the port's store loads the board again.
  void flip_stored_byte(size_t offset) {
    sim::BoardStore store(dir_.path());
    std::string error;
    sim::SetConfig config;
    sim::Board stored;
    ASSERT_TRUE(store.lock(&error) && store.load_config(&config, &error) &&
                store.lock_board(0, &error) && store.load_board(0, config.chip, &stored, &error))
        << error;
    stored.image[offset] ^= 0x40;
    ASSERT_TRUE(store.save_board(0, stored, false, true, &error)) << error;
    store.unlock_board(0);
    store.unlock();
  }

  testing::ConsoleCapture console_;
  testing::TempDir dir_;
  WatchedBoardPort port_;
  Board board{&port_, console_};
};

std::string visible(std::string text) {
  std::replace(text.begin(), text.end(), '\b', '~');
  return text;
}

TEST_F(Update, Aprom_TransfersAnnouncesResetsAndRunsTheNewVersion) {
  const std::vector<uint8_t> image = aprom_image(661, 6);  // 11 full chunks and one of 1 byte
  ASSERT_EQ(aprom_upgrade_operation(board, image.data(), static_cast<uint32_t>(image.size())), 0);
  const std::string out = visible(console_.take_out());
  std::string progress;
  for (int i = 1; i <= 12; ++i) {
    char step[16];
    std::snprintf(step, sizeof step, "~~~~~~%2d%%", std::min(i * 60, 661) * 100 / 661);
    progress += step;
  }
  EXPECT_EQ(out,
            "firmware version: 00010405  ===> 00010406\n"
            "=====current required cmd(13) UPDATE_APROM=====\n"
            "[flashmode] in APROM\n[RUN LDROM] OK\n[RUN APROM] OK\n[RUN LDROM] OK\n"
            "[updating]:\n" +
                progress + "\nReset OK\n=== UPDATE_APROM operation completed ===\n\n");
  EXPECT_EQ(version(), 0x010406u);
  EXPECT_EQ(device_id(), kApplicationDeviceId);

  // Queries 100 each, flash mode 100, three switches of 100 + 10 s, the announcement's 10 s
  // settle and 1 s pause, then per chunk a 100 ms settle and, after full chunks, 100 ms more.
  std::vector<uint32_t> expected = {100, 100, 100, 100, 10000, 100, 10000, 100, 10000, 10000, 1000};
  for (int i = 0; i < 11; ++i) expected.insert(expected.end(), {100, 100});
  expected.insert(expected.end(), {100, 100});  // last chunk, RESET
  expected.insert(expected.end(), {100, 100});  // the two queries above
  EXPECT_EQ(port_.sleeps, expected);
}

TEST_F(Update, Aprom_RefusalsAndAnInterruptedTransferThatRecovers) {
  const std::vector<uint8_t> older = aprom_image(600, 4);
  ASSERT_EQ(aprom_upgrade_operation(board, older.data(), 600), 0);
  console_.take_out();
  // An older image than the board's 1.4.4? Equal: upgraded again; the check runs before anything.
  ASSERT_EQ(check_firmware_version(board, 0x010403, kApplicationDeviceId), -2);
  EXPECT_EQ(console_.take_out(), "NO need upgrade to an older version!\n");
  ASSERT_EQ(check_firmware_version(board, 0x010404, 0x01020304), -2);
  EXPECT_EQ(console_.take_out(), "ID not match!\n");
  ASSERT_EQ(check_firmware_version(board, 0x010404, kApplicationDeviceId), 0);
  EXPECT_EQ(console_.take_out(), "Same version!\nfirmware version: 00010404  ===> 00010404\n");

  // The fifth chunk never reaches the board: the transfer stops, the board stays in its loader.
  set_faults("code=0x00 nth=5 fail-write\n");
  const std::vector<uint8_t> image = aprom_image(1200, 6);
  EXPECT_EQ(aprom_upgrade_operation(board, image.data(), 1200), -1);
  const std::string out = visible(console_.take_out());
  EXPECT_NE(out.find("[Fail] read write: update_continue line 919\n"
                     "update firmware APROM failed at 4th times\n"
                     "current required cmd(13) UPDATE_APROM Failed!\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(device_id(), kInterruptedDeviceId);

  set_faults("");
  ASSERT_EQ(aprom_upgrade_operation(board, image.data(), 1200), 0);
  EXPECT_EQ(console_.take_out().substr(0, 51),
            "Last time upgrade interrupted, anyway do upgrade!\n=");
  EXPECT_EQ(version(), 0x010406u);
  EXPECT_EQ(device_id(), kApplicationDeviceId);
}

TEST_F(Update, Aprom_AnnouncementRefusedOutsideTheLoaderSendsNothing) {
  // The last switch to the loader is lost: the application refuses the announcement.
  set_faults("code=0xAC nth=2 no-answer\n");
  const std::vector<uint8_t> image = aprom_image(600, 6);
  ASSERT_EQ(aprom_upgrade_operation(board, image.data(), 600), 0);
  const std::string out = console_.take_out();
  EXPECT_NE(out.find("[RUN LDROM] OK\nupdate configure:NOT SUPPORT\n"
                     "=== UPDATE_APROM operation completed ===\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(board.outcome.nonzero_status_reported);
  EXPECT_EQ(version(), 0x010405u);
}

TEST_F(Update, DataFlash_ReadsMergesWritesAndReadsBack) {
  ASSERT_EQ(get_dataflash(board, kGetDataFlash, nullptr, 0, 0, "Reading"), 0);
  const std::string read = visible(console_.take_out());
  EXPECT_EQ(read.substr(0, 11), "[Reading]:\n");
  EXPECT_TRUE(read.ends_with("~~~~~~98%~~~~~~100%[OK]\n")) << read;
  std::vector<uint8_t> image(board.device_image.buffer.begin(),
                             board.device_image.buffer.begin() + 4096);
  const std::vector<uint8_t> before = image;
  image[4000] ^= 0x5A;  // outside the configuration page: the board's own byte is kept
  port_.sleeps.clear();

  ASSERT_EQ(dataflash_upgrade_operation(board, image.data(), 4096), 0);
  const std::string out = visible(console_.take_out());
  EXPECT_NE(out.find("[updating data flash]:\n"), std::string::npos);
  EXPECT_NE(out.find("=== UPDATE DATA FLASH operation completed ===\n\n"), std::string::npos);
  EXPECT_FALSE(board.update.readback_differs);
  ASSERT_EQ(get_dataflash(board, kGetDataFlash, nullptr, 0, 0, "Reading"), 0);
  EXPECT_EQ(board.device_image.buffer[4000], before[4000]);

  // 74 reads of 200 ms, the announcement's 1 s, 200 ms, 69 chunks (68 with a pause), 74 reads.
  std::vector<uint32_t> expected(74, 200);
  expected.insert(expected.end(), {1000, 200});
  for (int i = 0; i < 68; ++i) expected.insert(expected.end(), {100, 100});
  expected.push_back(100);
  expected.insert(expected.end(), 74, 200);
  expected.insert(expected.end(), 74, 200);  // the read above
  EXPECT_EQ(port_.sleeps, expected);
}

// What --skip-current asks: does the board hold what an update with the image would leave there?
// Not counted: the update time (every update stamps its own) and what the merge takes from the
// board (the bytes outside the configuration page, the serial number); every other byte of the
// page is. The check reads quietly; a read that fails says so.
TEST_F(Update, DataFlashCurrent_CountsWhatTheUpdateWouldWrite) {
  ASSERT_EQ(get_dataflash(board, kGetDataFlash, nullptr, 0, 0, "Reading"), 0);
  std::vector<uint8_t> image(board.device_image.buffer.begin(),
                             board.device_image.buffer.begin() + 4096);
  image[2700] ^= 0x01;  // a new configuration page: the board does not hold it yet
  EXPECT_EQ(dataflash_current(board, image, 0), 0);
  ASSERT_EQ(dataflash_upgrade_operation(board, image.data(), 4096), 0);
  (void)console_.take_out();
  EXPECT_EQ(dataflash_current(board, image, 0), 1);
  EXPECT_EQ(console_.take_out(), "");
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  EXPECT_EQ(dataflash_current(board, longer, 0), 0);

  struct Case {
    size_t offset;
    int32_t current;
  };
  const Case cases[] = {
      {2848 + 50, 1},   // update time
      {2848 + 57, 1},   // its last byte
      {2848 + 169, 1},  // serial number
      {4000, 1},        // outside the page: the board's own
      {2560, 0},        // first byte of the page
      {2848 + 49, 0},   // the port entry before the update time
      {2848 + 58, 0},   // the OEM version after it
      {3071, 0},        // last byte of the page
  };
  for (const Case& c : cases) {
    flip_stored_byte(c.offset);
    EXPECT_EQ(dataflash_current(board, image, 0), c.current) << c.offset;
    flip_stored_byte(c.offset);
  }
  set_faults("code=0xC4 nth=3 status=1\n");
  EXPECT_EQ(dataflash_current(board, image, 0), -1);
  EXPECT_EQ(console_.take_out(), "get_dataflash status[NOT SUPPORT] not good!\n");
}

TEST_F(Update, DataFlash_PiecesOfTheM487AndTheDumpName) {
  // The board is an M054: the M487's pieces run past its image and are refused; the piece
  // number travels in the header.
  EXPECT_EQ(get_dataflash(board, kGetDataFlash, nullptr, 0, 1, "Dumping"), -1);
  EXPECT_TRUE(console_.take_out().ends_with("get_dataflash status[ERROR] not good!\n"));
  EXPECT_EQ(port_.last_param, 73);
  const std::string long_name(32, 'n');
  EXPECT_EQ(get_dataflash(board, kGetDataFlash, long_name.c_str(), 32, 0, "Dumping"), -1);
  EXPECT_EQ(console_.take_out(), "dump file name is longer than 31 characters\n");
}

TEST_F(Update, Targets_EepromChunksAndRefusedOptions) {
  std::vector<uint8_t> eeprom(70, 0xEE);
  TransferState& t = board.transfer;
  std::copy(eeprom.begin(), eeprom.end(), t.buffer.begin());
  t.image_length = 70;
  TargetDescriptor target{{0x10, 0x03, 0x34, 0x12}};  // option, revision, device ID 0x1234
  ASSERT_EQ(set_update_target(board, kSetUpdateTarget, nullptr, 70, &target), 0);
  EXPECT_EQ(visible(console_.take_out()), "[updating EEPROM]:\n~~~~~~85%~~~~~~100%\n");
  // The result is the whole transfer's, not its last chunk's.
  const ReportState sent = take_report_of(board, kSetUpdateTarget);
  ASSERT_TRUE(sent.result.has_value());
  const auto* transfer = std::get_if<ImageTransferRecord>(&*sent.result);
  ASSERT_NE(transfer, nullptr);
  EXPECT_EQ(transfer->target, ImageTransferRecord::Target::kEeprom);
  EXPECT_EQ(transfer->length, 70u);
  EXPECT_EQ(transfer->byte_sum, 70u * 0xEE);
  EXPECT_TRUE(transfer->transferred);

  TargetDescriptor both{{0x12, 0x01, 0x78, 0x56}};
  EXPECT_EQ(set_update_target(board, kSetUpdateTarget, nullptr, 70, &both), -1);
  EXPECT_EQ(console_.take_out(), "[updating APROM]: please issue fw update command\n");
  TargetDescriptor neither{{0x01, 0x01, 0x9A, 0x00}};
  EXPECT_EQ(set_update_target(board, kSetUpdateTarget, nullptr, 70, &neither), -1);
  EXPECT_EQ(console_.take_out(), "[UNKnown update target]!\n");

  ASSERT_EQ(get_update_target(board, kGetUpdateTarget, nullptr, 0), 0);
  EXPECT_EQ(console_.take_out(),
            "target[0]:deviceID(1234) rev(3) APROM(NOT Upgrade)  EEPROM(Upgrade)\n"
            "target[1]:deviceID(5678) rev(1) APROM(Upgrade)  EEPROM(Upgrade)\n"
            "target[2]:deviceID(009a) rev(1) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n"
            "target[3]:deviceID(0000) rev(0) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n"
            "target[4]:deviceID(0000) rev(0) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n"
            "target[5]:deviceID(0000) rev(0) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n"
            "target[6]:deviceID(0000) rev(0) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n"
            "target[7]:deviceID(0000) rev(0) APROM(NOT Upgrade)  EEPROM(NOT Upgrade)\n");
}

TEST_F(Update, Continue_WithoutAnImageLengthShowsWholeChunks) {
  // No image length is loaded, as for the "continue" word: the progress shows each chunk whole.
  std::fill(board.transfer.buffer.begin(), board.transfer.buffer.end(), uint8_t{0x11});
  TargetDescriptor target{{0x10, 0x01, 0x01, 0x00}};
  ASSERT_EQ(set_update_target(board, kSetUpdateTarget, nullptr, 120, &target), 0);
  EXPECT_EQ(visible(console_.take_out()), "[updating EEPROM]:\n~~~~~~100%~~~~~~100%\n");

  // A lone chunk with no transfer under way is not taken: the board echoes nothing.
  std::array<uint8_t, 60> chunk{};
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(execute_command(board, kContinue, chunk.data(), 60, nullptr), -1);
  EXPECT_EQ(console_.take_out(),
            "=====current required cmd(14) CONTINUE=====\nupdated data not match!!! \n");
}

TEST_F(Update, Continue_ResumesAnInterruptedTransfer_WithTheChunkAsItsResult) {
  std::fill(board.transfer.buffer.begin(), board.transfer.buffer.end(), uint8_t{0x11});
  // The second chunk of two never reaches the board: its transfer stays under way.
  set_faults("code=0x00 nth=2 fail-write\n");
  TargetDescriptor target{{0x10, 0x01, 0x01, 0x00}};
  EXPECT_EQ(set_update_target(board, kSetUpdateTarget, nullptr, 120, &target), -1);
  EXPECT_FALSE(take_report_of(board, kSetUpdateTarget).result.has_value());
  set_faults("");
  (void)console_.take_out();

  std::array<uint8_t, 60> chunk{};
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(0x80 + i);
  EXPECT_EQ(execute_command(board, kContinue, chunk.data(), 60, nullptr), 0);
  EXPECT_EQ(visible(console_.take_out()),
            "=====current required cmd(14) CONTINUE=====\n~~~~~~100%");
  const ReportState taken = take_report_of(board, kContinue);
  ASSERT_TRUE(taken.result.has_value());
  const auto* sent = std::get_if<SentRecord>(&*taken.result);
  ASSERT_NE(sent, nullptr);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), sent->bytes.begin(),
                         sent->bytes.begin() + sent->count));
  EXPECT_EQ(sent->count, chunk.size());
}

}  // namespace
}  // namespace kvx
