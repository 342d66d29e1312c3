/*
 * Takes one kvx_cli command line from words to an exit status. `prepare_command` does all the work
 * that needs no port: usage and help, parsing, preparing "session check", reading a named file,
 * and checking that the operation is built in. Only if that returns 0 does `command_front_end`
 * install the port and call `run_prepared_command`. That function opens the channel, executes the
 * command, prints completion or failure, and closes the device. `command_exit_status` maps the
 * results 0, -1 and 1 to exit statuses, also using what `board.outcome` recorded.
 */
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
#include "protocol/board.h"
#include "protocol/command_table.h"
#include "update/command_executor.h"

namespace kvx {

// kTransfer sets the command's count to the file's size. kListImage always returns 1 once the
// image is loaded, because showing it is the whole run. Its fields are reported only when
// `image_fields` can read them.
int read_command_file(Board& board, ParsedCommand& command) {
  Console& console = board.console();
  uint32_t size = 0;
  switch (command.file_use) {
    case FileUse::kNone:
      return 0;
    case FileUse::kTransfer:
      if (!load_transfer_file(console, board.transfer, command.file, size)) return 1;
      command.count = size;
      return 0;
    case FileUse::kListImage: {
      if (!load_image_file(console, board.device_image, command.file, command.chip, size)) return 1;
      ImageListRecord listed{command.file, {}};
      if (dflash::image_fields(std::span(board.device_image.buffer).first(size), command.chip,
                               &listed.image)) {
        report(board, listed);
      }
      return 1;
    }
  }
  // None of the listed cases reach this line. Any other value ends the run as refused.
  return 1;
}

// Result 0 with an incomplete outcome gives 255, as a short serial-number read does. Result 0 with
// a refused outcome gives 2. Result 1 gives 1, and -1 or any other value gives 255.
int command_exit_status(const Board& board, int result) {
  switch (result) {
    case 0:
      if (board.outcome.incomplete()) return kCliExitFailed;
      return board.outcome.board_refused() ? kCliExitMcuStatus : kCliExitDone;
    case 1:
      return kCliExitRefused;
    default:
      return kCliExitFailed;
  }
}

int prepare_command(int argc, char** argv, Board& board, ParsedCommand& command) {
  Console& console = board.console();
  if (argc < 2) {
    console.message(Severity::kError, "too few parameters\n");
    print_usage(console, false);
    return 1;
  }
  // Any word beginning with "help" matches. The full usage is printed when there is no topic or
  // the topic is unknown, and help always ends the run with 1.
  if (std::strncmp(argv[1], "help", 4) == 0) {
    if (argc < 3 || !print_word_usage(console, argv[2])) print_usage(console, true);
    return 1;
  }
  if (const int parsed = parse_command(console, argc, argv, command); parsed != 0) {
    // The config ID is reported even when parsing refuses the line, so "configID 7749 1f3d" shows
    // its PID and VID and still exits 1.
    if (command.config_id) report(board, *command.config_id);
    return parsed;
  }
  // "session check" returns before the file and availability steps.
  if (command.action == CommandAction::kSessionCheck) {
    return prepare_session_check(board, command.session);
  }
  if (const int read = read_command_file(board, command); read != 0) return read;
  // No port exists yet, so a command missing from this build is refused without sending anything.
  if (!operation_available(command.index)) {
    const std::string_view name = command_name(command.index);
    console.message(Severity::kError, "%.*s is not available in this build\n",
                    static_cast<int>(name.size()), name.data());
    return 1;
  }
  return 0;
}

int run_prepared_command(Board& board, ParsedCommand& command, CommandRun& run) {
  Console& console = board.console();
  if (command.action == CommandAction::kSessionCheck) return run_session_check(board, run);
  const uint32_t index = command.index;
  run.index = index;
  const CommandDescriptor& row = command_descriptor(index);
  (void)open_command_channel(board, run);
  const int32_t result =
      execute_command(board, index, command.parameters.data(), command.count, &command.target);
  // A command that read its data but could not write its file did not do what was asked.
  if (result < 0 || board.outcome.file_not_written) {
    console.message(Severity::kError, "current required cmd(%d) %s Failed!\n",
                    static_cast<int>(index), row.name);
    // The device is closed on both the failure and the success path.
    drv_close_device(board);
    return -1;
  }
  console.print("=== %s operation completed ===\n", row.name);
  drv_close_device(board);
  return 0;
}

int command_front_end(int argc, char** argv, Board& board, CommandRun& run) {
  ParsedCommand command;
  if (const int prepared = prepare_command(argc, argv, board, command); prepared != 0) {
    return prepared;
  }
  // The port is installed only after preparation succeeded, so refused lines never create a board.
  // A failed install ends the run with 1.
  InstalledPort port(board);
  if (!port.install()) return 1;
  return run_prepared_command(board, command, run);
}

}  // namespace kvx
