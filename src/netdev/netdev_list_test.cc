/*
 * Tests netdev_list on a zeroed block with captured console output. The fixture constructor clears
 * the list before each test. The tests check the empty print, overwriting by ID, entries that are
 * created but not listed, the 255-entry limit, and the size checks, including that refused stores
 * change nothing.
 */
#include "netdev/netdev_list.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/console_capture.h"

namespace kvx {
namespace {

// This matches the heading and rule line that print writes after the total.
const std::string kHeading =
    "IDX IP Address \t     MAC Address \t productName \t\t\t  SN\t\tAlias\n"
    "--------------------------------------------------------------------------------------------"
    "------\n";

class NetdevListTest : public ::testing::Test {
 protected:
  NetdevListTest() { netdev_list_clear(console, list); }
  int32_t store(uint8_t id, const std::vector<uint8_t>& data) {
    return netdev_list(console, list, kNetdevStoreData, id, data.data(),
                       static_cast<uint32_t>(data.size()));
  }
  std::array<uint8_t, kNetdevListSize> list{};
  testing::ConsoleCapture console;
};

// Device data from the MAC address on, with the state byte at data offset 70 set to "listed".
std::vector<uint8_t> device(uint8_t last_mac, const std::string& pname, const std::string& sn,
                            const std::string& alias) {
  // The 71 bytes reach data offset 70, which is entry offset 78, the state byte, so a stored
  // device shows up in print.
  std::vector<uint8_t> d(71, 0);
  const std::array<uint8_t, 6> mac = {0x02, 0x5a, 0x11, 0x00, 0x00, last_mac};
  std::copy(mac.begin(), mac.end(), d.begin());
  // Field offsets are measured from the entry, while this buffer starts at kEntryData, so the two
  // are subtracted.
  std::copy(pname.begin(), pname.end(), d.begin() + (kEntryPname - kEntryData));
  std::copy(sn.begin(), sn.end(), d.begin() + (kEntrySn - kEntryData));
  std::copy(alias.begin(), alias.end(), d.begin() + (kEntryAlias - kEntryData));
  d[kEntryState - kEntryData] = kEntryListed;
  return d;
}

TEST_F(NetdevListTest, EmptyListPrintsNoList) {
  netdev_list_print(console, list);
  EXPECT_EQ(console.take_out(), "NO List\n");
}

TEST_F(NetdevListTest, StoresByIdAndPrintsOnlyListedEntries) {
  ASSERT_EQ(store(5, device(1, "P", "S", "A")), 0);
  // The second store for ID 5 replaces the first, so count stays 1 until ID 9 arrives with an IP
  // only.
  ASSERT_EQ(store(5, device(7, "KVX-SIM512", "KVX0000000001", "rack1")), 0);  // overwrites
  const uint8_t ip[4] = {192, 168, 1, 100};
  ASSERT_EQ(netdev_list(console, list, kNetdevStoreIp, 5, ip, 4), 0);
  ASSERT_EQ(netdev_list(console, list, kNetdevStoreIp, 9, ip, 4),
            0);  // created, counted, not listed
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[kNetdevHeaderSize + kNetdevEntrySize + kEntryState], kEntryCreated);
  EXPECT_EQ(netdev_list(console, list, 3, 1, ip, 4), 0);  // other codes do nothing
  netdev_list_print(console, list);
  // The total is 2, but only entry 0 prints, since ID 9 was only created. Fields print at full
  // width with their zero bytes: 10 + 22 fills the product name's 32, the serial fills 13 exactly,
  // and 5 + 5 fills the alias's 10.
  EXPECT_EQ(console.take_out(), "Total 2 KVX devices:\n" + kHeading +
                                    "[0] 192.168.001.100  02-5a-11-00-00-07\t " + "KVX-SIM512" +
                                    std::string(22, '\0') + " KVX0000000001\track1" +
                                    std::string(5, '\0') + "\n");
}

TEST_F(NetdevListTest, HoldsAtMost255Entries) {
  // IDs 0 to 254 fill the list to its one-byte limit. ID 255 is then new and refused by both store
  // kinds, each printing the message once.
  for (int id = 0; id < 255; ++id) ASSERT_EQ(store(static_cast<uint8_t>(id), {1}), 0) << id;
  EXPECT_EQ(list[0], 255);
  EXPECT_EQ(store(255, {1}), -1);
  const uint8_t ip[4] = {1, 2, 3, 4};
  EXPECT_EQ(netdev_list(console, list, kNetdevStoreIp, 255, ip, 4), -1);
  EXPECT_EQ(console.take_out(),
            "Reach Max list number, Can't add \nReach Max list number, Can't add \n");
  EXPECT_EQ(list[0], 255);
  // ID 7 already has an entry, so it is found before the full-list check.
  EXPECT_EQ(store(7, {2}), 0) << "a known device is still updated";
  EXPECT_EQ(list[kNetdevHeaderSize + 7 * kNetdevEntrySize + kEntryData], 2);
  // Nothing was written past the 255th entry.
  for (size_t i = kNetdevHeaderSize + 255 * kNetdevEntrySize; i < kNetdevListSize; ++i) {
    // Entries 255 and 256 of the block's 257 must stay zero.
    ASSERT_EQ(list[i], 0) << i;
  }
}

TEST_F(NetdevListTest, DataNeverPassesItsEntry) {
  // 72 bytes fill the entry from offset 8 to its last byte, 4 + 80 - 1, without touching the next
  // entry.
  std::vector<uint8_t> full(kEntryDataMost, 0xAB);
  EXPECT_EQ(store(1, full), 0);
  EXPECT_EQ(list[kNetdevHeaderSize + kNetdevEntrySize - 1], 0xAB);
  EXPECT_EQ(list[kNetdevHeaderSize + kNetdevEntrySize], 0) << "next entry untouched";
  full.push_back(0xCD);
  EXPECT_EQ(store(2, full), -1);
  const uint8_t ip[3] = {1, 2, 3};
  // Three IP bytes are refused even though they would fit. Neither refused store added an entry,
  // so the count stays 1.
  EXPECT_EQ(netdev_list(console, list, kNetdevStoreIp, 3, ip, 3), -1);
  EXPECT_EQ(console.take_out(),
            "netdev_list: 73 data bytes do not fit an entry\n"
            "netdev_list: 3 data bytes do not fit an entry\n");
  EXPECT_EQ(list[0], 1);
}

}  // namespace
}  // namespace kvx
