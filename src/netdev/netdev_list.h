#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include "platform/console.h"

namespace kvx {

// Network device list: a caller-owned block of a 4-byte header and 80-byte entries, keyed by a
// one-byte device ID.

inline constexpr size_t kNetdevHeaderSize = 4;
inline constexpr size_t kNetdevEntrySize = 80;
inline constexpr size_t kNetdevRoom = 257;  // entries the block has room for
inline constexpr size_t kNetdevListSize = kNetdevHeaderSize + kNetdevRoom * kNetdevEntrySize;
static_assert(kNetdevListSize == 20564);
/// The entry count is one byte.
inline constexpr size_t kNetdevMostEntries = 255;

// Entry layout.
inline constexpr size_t kEntryId = 0;
inline constexpr size_t kEntryIp = 4;
inline constexpr size_t kEntryData = 8;  // device data from the MAC address on
inline constexpr size_t kEntryMac = 8, kEntryMacWidth = 6;
inline constexpr size_t kEntryPname = 14, kEntryPnameWidth = 32;
inline constexpr size_t kEntrySn = 46, kEntrySnWidth = 13;
inline constexpr size_t kEntryAlias = 62, kEntryAliasWidth = 10;
inline constexpr size_t kEntryState = 78;
inline constexpr size_t kEntryDataMost = kNetdevEntrySize - kEntryData;  // 72
static_assert(kEntryAlias + kEntryAliasWidth <= kEntryState);

inline constexpr uint8_t kEntryFree = 0, kEntryCreated = 1, kEntryListed = 2;

enum NetdevOperation : int32_t {
  kNetdevClear = 0,
  kNetdevStoreData = 1,
  kNetdevStoreIp = 4,
  kNetdevPrint = 6,
};

using NetdevList = std::span<uint8_t, kNetdevListSize>;

/// 0; -1 when the list is full or the data does not fit an entry (message printed, nothing
/// changed). Other operation codes do nothing.
int32_t netdev_list(Console& console, NetdevList list, int32_t operation, uint8_t device_id,
                    const uint8_t* data, uint32_t length);
void netdev_list_clear(Console& console, NetdevList list);
void netdev_list_print(Console& console, NetdevList list);

}  // namespace kvx
