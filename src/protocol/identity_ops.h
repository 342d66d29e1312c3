#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "protocol/board.h"
#include "protocol/executor.h"

namespace kvx {

// Read-only queries of the board's identity and abilities. Each runs one command transaction on
// its own table row and prints what the MCU answered; 0 or -1.

int32_t get_mac_address(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_fw_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
/// With a non-empty `out` (13 bytes at least) the serial number is copied there, unterminated,
/// and nothing is printed.
int32_t get_sn(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
               std::span<uint8_t> out = {});
/// The serial number as text: the board's bytes up to the first zero; empty when it could not be
/// read (get_sn has printed why).
std::string read_serial_number(Board& board);
int32_t firmware_version(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
// Mixed case: the name its messages print ("[Fail] read write: get_deviceID line 635").
int32_t get_deviceID(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_capability(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t ipaddr_get(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t message_get(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
/// `out` (56 bytes at least) receives the response from offset 8; printing is the same.
int32_t device_msg(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                   std::span<uint8_t> out = {});
/// `out` (18 bytes at least) receives version, platform and data; printing is the same.
int32_t get_oem(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count,
                std::span<uint8_t> out = {});
int32_t get_port_info(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);
int32_t get_product_name(Board& board, uint32_t index, const uint8_t* parameters, uint32_t count);

/// The command table rows this group runs (who the board is).
std::span<const OperationRow> identity_operations();

}  // namespace kvx
