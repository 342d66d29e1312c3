#pragma once

namespace kvx {

// Link speeds of disk ports by their 4-bit speed code, as the MCU reports them in port entries
// and in the host's disk records.

/// SATA and SAS: 1 "1.5Gb/s" to 5 "24Gb/s"; nullptr for any other code.
const char* sas_link_speed(unsigned code);
/// NVMe (PCIe lanes): 1 "2.5Gb/s" to 5 "32Gb/s"; nullptr for any other code.
const char* nvme_link_speed(unsigned code);

}  // namespace kvx
