/*
 * Keeps a board's host status records per kind, each a fixed-length byte row whose leading
 * key_length bytes identify it. store_record replaces the record with the same key or appends up
 * to the kind's capacity, find_record looks one up by key, and valid_key limits keys to slots the
 * board has. format_host_records writes the records as hexadecimal lines, kind by kind in
 * kRecordLayouts order, and parse_host_records reads such text, checking each line before anything
 * is kept.
 */
#include "sim/host_records.h"

#include <algorithm>

#include "sim/byte_lines.h"
#include "sim/text_lines.h"

namespace kvx::sim {

namespace {

// A record shorter than the key never matches.
bool same_key(const std::vector<uint8_t>& record, std::span<const uint8_t> key) {
  return record.size() >= key.size() && std::equal(key.begin(), key.end(), record.begin());
}

}  // namespace

bool valid_key(RecordKind kind, std::span<const uint8_t> key) {
  // Disk keys need the first byte below kControllers and the second below kPortsPerController,
  // RAID keys a non-zero byte, PCIe keys a first byte below kControllers.
  if (key.size() != record_layout(kind).key_length) return false;
  switch (kind) {
    case RecordKind::kDiskStatus:
    case RecordKind::kDiskModel:
    case RecordKind::kDiskSn:
    case RecordKind::kDiskInfo:
      return key[0] < kControllers && key[1] < kPortsPerController;
    case RecordKind::kRaidInfo:
    case RecordKind::kRaidStatus:
      return std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; });
    case RecordKind::kPcieInfo:
      return key[0] < kControllers;
  }
  return false;
}

const std::vector<uint8_t>* find_record(const HostRecords& host, RecordKind kind,
                                        std::span<const uint8_t> key) {
  for (const std::vector<uint8_t>& r : host.records[static_cast<size_t>(kind)]) {
    if (same_key(r, key)) return &r;
  }
  return nullptr;
}

bool store_record(HostRecords& host, RecordKind kind, std::span<const uint8_t> record) {
  const RecordLayout& entry = record_layout(kind);
  if (record.size() != entry.length) return false;
  auto& list = host.records[static_cast<size_t>(kind)];
  const std::span<const uint8_t> key = record.first(entry.key_length);
  // Replacing in place keeps one record per key; only a new key meets the capacity check.
  for (std::vector<uint8_t>& r : list) {
    if (same_key(r, key)) {
      r.assign(record.begin(), record.end());
      return true;
    }
  }
  if (list.size() >= entry.capacity) return false;
  list.emplace_back(record.begin(), record.end());
  return true;
}

std::string format_host_records(const HostRecords& host, uint32_t index) {
  std::string out = "# kvx virtual board " + std::to_string(index) +
                    ": host status records, one per line, hexadecimal bytes\n";
  for (const RecordLayout& entry : kRecordLayouts) {
    for (const std::vector<uint8_t>& r : host.records[static_cast<size_t>(entry.kind)]) {
      out += format_byte_line(entry.name, r, ByteBase::kHex);
    }
  }
  return out;
}

bool parse_host_records(std::string_view text, HostRecords* host, std::string* error) {
  HostRecords parsed;
  const auto take = [&](std::string_view key, std::string_view value, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!parse_byte_values(key, value, ByteBase::kHex, &bytes, why)) return false;
    const auto entry = std::find_if(kRecordLayouts.begin(), kRecordLayouts.end(),
                                    [&](const RecordLayout& s) { return key == s.name; });
    if (entry == kRecordLayouts.end()) {
      *why = "unknown record '" + std::string(key) + "'";
      return false;
    }
    const std::string named(key);
    if (bytes.size() != entry->length) {
      *why = named + ": expected " + std::to_string(entry->length) + " bytes";
      return false;
    }
    const std::span<const uint8_t> record(bytes);
    if (!valid_key(entry->kind, record.first(entry->key_length))) {
      *why = named + ": no such slot on the board";
      return false;
    }
    // Repeats are refused here although store_record would replace them, so no line is silently
    // overwritten.
    if (find_record(parsed, entry->kind, record.first(entry->key_length)) != nullptr) {
      *why = named + ": repeated record";
      return false;
    }
    if (!store_record(parsed, entry->kind, record)) {
      *why = named + ": more than " + std::to_string(entry->capacity) + " records";
      return false;
    }
    return true;
  };
  if (!read_key_value_lines(text, take, error)) return false;
  *host = std::move(parsed);
  return true;
}

}  // namespace kvx::sim
