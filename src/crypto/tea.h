#pragma once

#include <cstdint>
#include <span>

namespace kvx {

/// Decryption direction of the TEA block cipher (32 cycles) on one 8-byte block, in place. The
/// data and key words are read big-endian; the two result words are written back little-endian,
/// which is the form the MCU's password change expects. The key travels beside the block it
/// transforms, so this is obfuscation, not protection: anyone who sees the frame can undo it.
void tea_decrypt_block(std::span<uint8_t, 8> block, std::span<const uint8_t, 16> key);

}  // namespace kvx
