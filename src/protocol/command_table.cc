/*
 * Keeps a per-thread writable copy of the command table: reset refills each descriptor from
 * kCommandRows.
 */
#include "protocol/command_table.h"

#include <algorithm>

namespace kvx {

void CommandTableState::reset() {
  for (const CommandRow& r : kCommandRows) {
    CommandDescriptor& d = rows[r.index];
    // Zeroing first leaves the name's tail as NUL bytes, since copy_n writes no terminator.
    d = CommandDescriptor{};
    std::copy_n(r.name, std::char_traits<char>::length(r.name), d.name);
    d.group = r.group;
    d.code = r.code;
    d.request_length = r.request_length;
    d.response_length = r.response_length;
  }
}

CommandTableState& command_table_state() {
  static thread_local CommandTableState state;
  return state;
}

CommandDescriptor& command_descriptor(uint32_t index) {
  // Any index at or past kCommandCount reads the reserved row instead.
  return command_table_state().rows[index < kCommandCount ? index : kReserved];
}

}  // namespace kvx
