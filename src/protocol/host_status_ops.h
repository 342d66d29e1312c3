#pragma once

#include <cstdint>
#include <span>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

// Host status reporting (group 0x00 writes of disk, RAID and PCIe records) and the matching
// queries (group 0x10). Each runs on its own table row; 0 or -1. In this family status 2 is the
// error and any other nonzero status is reported as not supported.

int32_t clear_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_raid_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_pcie_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_disk_model(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_disk_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_disk_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t write_raid_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

int32_t get_raid_index(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_raid_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_raid_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_pcie_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_disk_status(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_disk_model(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_disk_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_disk_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (the host's storage status records).
std::span<const OperationRow> host_status_operations();

}  // namespace kvx
