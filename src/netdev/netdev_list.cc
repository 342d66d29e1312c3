/*
 * Keeps a device table in a caller's byte block: byte 0 holds the entry count, and entries sit
 * packed from index 0 after a 4-byte header. One function dispatches on the operation code. Clear
 * zeroes the block; the two store operations find or append the device's entry and copy bytes at
 * fixed offsets; print lists only the entries whose state byte says listed. The clear and print
 * wrappers just call it with their codes.
 */
#include "netdev/netdev_list.h"

#include <algorithm>

#include "platform/console.h"

namespace kvx {

namespace {

// Entry i begins at byte 4 + i * 80, e.g. entry 2 at byte 164.
std::span<uint8_t, kNetdevEntrySize> entry(NetdevList list, size_t i) {
  return list.subspan(kNetdevHeaderSize + i * kNetdevEntrySize).first<kNetdevEntrySize>();
}

// The entry of the device, or a new one; nullptr (message printed) when the list is full.
uint8_t* entry_for(Console& console, NetdevList list, uint8_t device_id) {
  // Only the first `count` entries are searched, and free ones are skipped, so an ID matches only
  // a created or listed entry.
  const size_t count = list[0];
  for (size_t i = 0; i < count; ++i) {
    auto e = entry(list, i);
    if (e[kEntryState] != kEntryFree && e[kEntryId] == device_id) return e.data();
  }
  // The search runs first, so a full list still updates devices it already holds. Only a new ID is
  // refused.
  if (count >= kNetdevMostEntries) {
    console.print("Reach Max list number, Can't add \n");
    return nullptr;
  }
  auto e = entry(list, count);
  e[kEntryId] = device_id;
  // A new entry is marked created, not listed, so print skips it until stored data sets the state
  // byte at offset 78.
  e[kEntryState] = kEntryCreated;
  list[0] = static_cast<uint8_t>(count + 1);
  return e.data();
}

void print_chars(Console& console, std::span<const uint8_t> e, size_t at, size_t width) {
  console.write_received(e.data() + at, width);  // byte for byte, zero bytes included
}

}  // namespace

int32_t netdev_list(Console& console, NetdevList list, int32_t operation, uint8_t device_id,
                    const uint8_t* data, uint32_t length) {
  switch (operation) {
    case kNetdevClear:
      // This zeroes the count and every entry, so all state bytes return to free.
      std::fill(list.begin(), list.end(), uint8_t{0});
      return 0;
    case kNetdevStoreData:
    case kNetdevStoreIp: {
      // IP writes 4 bytes at offset 4. Data writes `length` bytes from offset 8, up to and
      // including the state byte.
      const size_t at = operation == kNetdevStoreIp ? kEntryIp : kEntryData;
      const size_t width = operation == kNetdevStoreIp ? 4 : length;
      // These checks run before entry_for, so a rejected store creates no entry. Room is 80 minus
      // the offset: 72 for data and 76 for IP, so 73 data bytes are refused. An IP with fewer than
      // 4 bytes is refused too.
      if ((data == nullptr && width != 0) || width > kNetdevEntrySize - at ||
          (operation == kNetdevStoreIp && length < 4)) {
        console.print("netdev_list: %u data bytes do not fit an entry\n",
                      static_cast<unsigned>(length));
        return -1;
      }
      uint8_t* e = entry_for(console, list, device_id);
      if (e == nullptr) return -1;
      std::copy_n(data, width, e + at);
      return 0;
    }
    case kNetdevPrint:
      break;
    default:
      // An unknown code leaves the list untouched and still returns 0.
      return 0;
  }
  const size_t count = list[0];
  if (count == 0) {
    console.print("NO List\n");
    return 0;
  }
  // The total counts created entries that are not yet listed, so it can exceed the number of rows
  // printed.
  console.print("Total %d KVX devices:\n", static_cast<int>(count));
  console.print("IDX IP Address \t     MAC Address \t productName \t\t\t  SN\t\tAlias\n");
  console.print(
      "--------------------------------------------------------------------------------------------"
      "------\n");
  for (size_t i = 0; i < count; ++i) {
    const auto e = entry(list, i);
    if (e[kEntryState] != kEntryListed) continue;
    const uint8_t* m = e.data() + kEntryMac;
    // The IP prints as zero-padded decimal octets and the MAC as dash-separated hex.
    console.print("[%d] %03d.%03d.%03d.%03d  %02x-%02x-%02x-%02x-%02x-%02x", static_cast<int>(i),
                  e[kEntryIp], e[kEntryIp + 1], e[kEntryIp + 2], e[kEntryIp + 3], m[0], m[1], m[2],
                  m[3], m[4], m[5]);
    console.print("\t ");
    print_chars(console, e, kEntryPname, kEntryPnameWidth);
    console.print(" ");
    print_chars(console, e, kEntrySn, kEntrySnWidth);
    console.print("\t");
    print_chars(console, e, kEntryAlias, kEntryAliasWidth);
    console.print("\n");
  }
  return 0;
}

void netdev_list_clear(Console& console, NetdevList list) {
  (void)netdev_list(console, list, kNetdevClear, 0, nullptr, 0);
}

void netdev_list_print(Console& console, NetdevList list) {
  (void)netdev_list(console, list, kNetdevPrint, 0, nullptr, 0);
}

}  // namespace kvx
