#include "protocol/command_table.h"

namespace kvx {

namespace {

// The MCU's command set; `param` and `checksum` start at 0 and change at run time. Some names
// end in blanks: they are printed as they stand.
constexpr std::array<CommandDescriptor, kCommandCount> kInitialTable = {{
    {"LED CONTROL", 0x00, 0xF1, 0, 5, 8, 0},
    {"BEEP CONTROL", 0x00, 0xF2, 0, 6, 9, 0},
    {"FAN CONTROL", 0x00, 0xF3, 0, 4, 8, 0},
    {"TEMP CONTROL", 0x00, 0xF4, 0, 10, 15, 0},
    {"GET MAC", 0x00, 0xE7, 0, 4, 14, 0},
    {"UPDATE MAC", 0x00, 0xE6, 0, 10, 14, 0},
    {"GET_FW_INFO", 0x00, 0xE5, 0, 4, 17, 0},
    {"UPDATE_BOOT_FLAG", 0x00, 0xE4, 0, 5, 8, 0},
    {"UPDATE_SN", 0x00, 0xE2, 0, 17, 21, 0},
    {"CLEAR_DISK_STATUS", 0x00, 0xD0, 0, 4, 8, 0},
    {"WRITE_DISK_STATUS", 0x00, 0xD1, 0, 7, 8, 0},
    {"", 0x00, 0xF0, 0, 36, 24, 0},  // reserved: keeps its place, used by nothing
    {"UPDATE_CONFIG", 0x00, 0xA1, 0, 4, 8, 0},
    {"UPDATE_APROM", 0x00, 0xA0, 0, 12, 17, 0},
    {"CONTINUE", 0x00, 0x00, 0, 64, 64, 0},
    {"GET SN", 0x00, 0xE3, 0, 4, 21, 0},
    {"RESET ", 0x00, 0xAD, 0, 4, 8, 0},
    {"FW_VERSION", 0x00, 0xA6, 0, 4, 16, 0},
    {"RUN LDROM", 0x00, 0xAC, 0, 4, 8, 0},
    {"GET FLASHMODE", 0x00, 0xCA, 0, 4, 9, 0},
    {"DEVICEID", 0x00, 0xB1, 0, 4, 15, 0},
    {"CAPABILITY", 0x00, 0x10, 0, 4, 12, 0},
    {"RUN APROM", 0x00, 0xAB, 0, 4, 8, 0},
    {"SIMPLE WRITE", 0x00, 0x30, 0, 12, 0, 0},
    {"SIMPLE READ ", 0x00, 0x30, 0, 0, 8, 0},
    {"GET IPADDR ", 0x00, 0xE8, 0, 4, 12, 0},
    {"GET MESSAGE ", 0x00, 0xE1, 0, 4, 40, 0},
    {"NET USER LOGIN ", 0x10, 0x00, 0, 64, 64, 0},
    {"NET USER CHANGE ", 0x10, 0x01, 0, 64, 64, 0},
    {"NET PWD CHANGE", 0x10, 0x02, 0, 64, 64, 0},
    {"NET DEV MSG", 0x10, 0x03, 0, 64, 64, 0},
    {"UPDATE ALIAS", 0x00, 0xEE, 0, 14, 18, 0},
    {"WRITE RAID STATUS", 0x00, 0x91, 0, 21, 8, 0},
    {"WRITE PCIE INFO", 0x00, 0x98, 0, 7, 8, 0},
    {"WRITE DISK MODEL", 0x00, 0xD2, 0, 46, 8, 0},
    {"WRITE DISK SN", 0x00, 0xD3, 0, 24, 8, 0},
    {"WRITE DISK INFO", 0x00, 0xD4, 0, 44, 8, 0},
    {"WRITE RAID INFO", 0x00, 0x90, 0, 40, 8, 0},
    {"UPDATE DATA FLASH", 0x00, 0xC3, 0, 12, 8, 0},
    {"GET DATA FLASH", 0x00, 0xC4, 0, 12, 64, 0},
    {"GET OEM DATA", 0x00, 0xEA, 0, 5, 26, 0},
    {"UPDATE OEM DATA", 0x00, 0xE9, 0, 22, 26, 0},
    {"GET PORT INFO", 0x00, 0xEB, 0, 4, 64, 0},
    {"SET UPDATE TARGET", 0x00, 0xA7, 0, 16, 8, 0},
    {"GET UPDATE TARGET", 0x00, 0xA8, 0, 4, 40, 0},
    {"UPDATE PNAME", 0x00, 0xEC, 0, 20, 24, 0},
    {"GET PNAME", 0x00, 0xED, 0, 4, 24, 0},
    {"GET RAID INDEX", 0x10, 0x10, 0, 4, 40, 0},
    {"GET RAID INFO", 0x10, 0x90, 0, 8, 44, 0},
    {"GET RAID STATUS", 0x10, 0x91, 0, 8, 21, 0},
    {"GET PCIE INFO  ", 0x10, 0x98, 0, 5, 11, 0},
    {"GET DISK STATUS", 0x10, 0xD1, 0, 6, 11, 0},
    {"GET DISK MODEL", 0x10, 0xD2, 0, 6, 50, 0},
    {"GET DISK SN", 0x10, 0xD3, 0, 6, 30, 0},
    {"GET DISK INFO", 0x10, 0xD4, 0, 6, 48, 0},
}};

}  // namespace

void CommandTableState::reset() {
  rows = kInitialTable;
}

CommandTableState& command_table_state() {
  static CommandTableState state;
  return state;
}

CommandDescriptor& command_descriptor(uint32_t index) {
  return command_table_state().rows[index < kCommandCount ? index : kReserved];
}

}  // namespace kvx
