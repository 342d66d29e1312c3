/*
 * Maps a port's 4-bit speed code to its printed link speed through two five-entry tables, one per
 * interface family, both read through one shared bounds check.
 */
#include "protocol/link_speed.h"

#include <array>

namespace kvx {

namespace {

constexpr std::array<const char*, 5> kSasSpeeds = {"1.5Gb/s", "3Gb/s", "6Gb/s", "12Gb/s", "24Gb/s"};
constexpr std::array<const char*, 5> kNvmeSpeeds = {"2.5Gb/s", "5Gb/s", "8Gb/s", "16Gb/s",
                                                    "32Gb/s"};

const char* by_code(const std::array<const char*, 5>& texts, unsigned code) {
  // Codes count from 1, so SAS code 3 picks texts[2], "6Gb/s"; code 0 and anything above the
  // table's size give nullptr.
  return code >= 1 && code <= texts.size() ? texts[code - 1] : nullptr;
}

}  // namespace

const char* sas_link_speed(unsigned code) {
  return by_code(kSasSpeeds, code);
}

const char* nvme_link_speed(unsigned code) {
  return by_code(kNvmeSpeeds, code);
}

}  // namespace kvx
