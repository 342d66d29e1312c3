#include "frontend/command_front_end.h"

#include <cstring>
#include <span>
#include <string_view>

#include "channel/device_channel.h"
#include "dataflash/image_fields.h"
#include "frontend/file_load.h"
#include "frontend/parse_command.h"
#include "frontend/port_setup.h"
#include "frontend/session_front_end.h"
#include "frontend/usage.h"
#include "platform/console.h"
#include "protocol/command_table.h"
#include "protocol/executor.h"
#include "protocol/report.h"
#include "update/device_image.h"

namespace kvx {

int read_command_file(ParsedCommand& command) {
  uint32_t size = 0;
  switch (command.file_use) {
    case FileUse::kNone:
      return 0;
    case FileUse::kTransfer:
      if (!load_transfer_file(command.file, size)) return 1;
      command.count = size;
      return 0;
    case FileUse::kListImage: {
      if (!load_image_file(command.file, command.chip, size)) return 1;
      ImageListRecord listed{command.file, {}};
      if (dflash::image_fields(std::span(device_image_state().buffer).first(size), command.chip,
                               &listed.image)) {
        report(listed);
      }
      return 1;
    }
  }
  return 1;
}

int command_exit_status(int result) {
  switch (result) {
    case 0:
      if (outcome_state().incomplete()) return kCliExitFailed;
      return outcome_state().board_refused() ? kCliExitMcuStatus : kCliExitDone;
    case 1:
      return kCliExitRefused;
    default:
      return kCliExitFailed;
  }
}

uint32_t open_command_channel(CommandRun& run) {
  run.board_reached = true;
  const int32_t opened = drv_open_device(kBuiltinI2cDevice);
  if (opened < 0) {
    console_message(Severity::kWarning, "builtin-I2C failed %x\n", static_cast<unsigned>(opened));
  } else {
    console_printf("builtin-I2C open %x\n", static_cast<unsigned>(opened));
  }
  return static_cast<uint32_t>(opened);
}

int prepare_command(int argc, char** argv, ParsedCommand& command) {
  if (argc < 2) {
    console_message(Severity::kError, "too few parameters\n");
    print_usage(false);
    return 1;
  }
  if (std::strncmp(argv[1], "help", 4) == 0) {
    if (argc < 3 || !print_word_usage(argv[2])) print_usage(true);
    return 1;
  }
  if (const int parsed = parse_command(argc, argv, command); parsed != 0) return parsed;
  if (command.action == CommandAction::kSessionCheck) {
    return prepare_session_check(command.session);
  }
  if (const int read = read_command_file(command); read != 0) return read;
  if (!operation_available(command.index)) {
    const std::string_view name = command_name(command.index);
    console_message(Severity::kError, "%.*s is not available in this build\n",
                    static_cast<int>(name.size()), name.data());
    return 1;
  }
  return 0;
}

int run_prepared_command(ParsedCommand& command, CommandRun& run) {
  if (command.action == CommandAction::kSessionCheck) return run_session_check(run);
  const uint32_t index = command.index;
  run.index = index;
  const CommandDescriptor& row = command_descriptor(index);
  uint32_t handle = open_command_channel(run);
  const int32_t result = execute_command(handle, index, command.parameters.data(), command.count,
                                         &handle, &command.target);
  // A command that read its data but could not write its file did not do what was asked.
  if (result < 0 || outcome_state().file_not_written) {
    console_message(Severity::kError, "current required cmd(%d) %s Failed!\n",
                    static_cast<int>(index), row.name);
    drv_close_device(handle);
    return -1;
  }
  console_printf("=== %s operation completed ===\n", row.name);
  drv_close_device(handle);
  return 0;
}

int command_front_end(int argc, char** argv, CommandRun& run) {
  ParsedCommand command;
  if (const int prepared = prepare_command(argc, argv, command); prepared != 0) return prepared;
  if (!install_port_from_setting()) return 1;
  return run_prepared_command(command, run);
}

}  // namespace kvx
