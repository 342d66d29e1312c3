/*
 * Serialises a ToolDocument into the tool's JSON text. The root holds the format version, a
 * program block named by d.program (version, argv, exit status), the command, and then one of
 * three shapes: an upgrade outcome, a per-board array, or a single board or boardless result.
 * upgrade_tool takes precedence over boards, and boards over the single case. Every node is
 * attached to the root, so printing once and deleting the root frees the whole tree.
 */
#include "frontend/json_document.h"

#include <cjson/cJSON.h>

#include "frontend/banner.h"
#include "frontend/json_fields.h"
#include "frontend/record_json.h"
#include "protocol/command_table.h"

namespace kvx {

namespace {

// Makes a two-element integer array, e.g. 1 and 2 give [1,2].
cJSON* int_pair(int first, int second) {
  const int both[] = {first, second};
  return cJSON_CreateIntArray(both, 2);
}

cJSON* string_array(const std::vector<std::string>& items) {
  cJSON* array = cJSON_CreateArray();
  for (const std::string& s : items) {
    // Every string is passed through utf8_text, since argv and words may hold bytes that are not
    // UTF-8.
    cJSON_AddItemToArray(array, cJSON_CreateString(utf8_text(s).c_str()));
  }
  return array;
}

void add_messages(cJSON* array, const std::vector<ConsoleMessage>& messages) {
  for (const ConsoleMessage& m : messages) {
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "severity", severity_name(m.severity));
    cJSON_AddStringToObject(item, "text", utf8_text(m.text).c_str());
    cJSON_AddItemToArray(array, item);
  }
}

void add_result(cJSON* object, const std::optional<ResultRecord>& result) {
  if (result) {
    cJSON_AddItemToObject(object, "result", record_json(*result));
  } else {
    add_null(object, "result");
  }
}

// "board", "mcu_status" and "result" of a board's part; without one, the result of a word that
// touches no board.
void add_board_fields(cJSON* object, const BoardPart* part,
                      const std::optional<ResultRecord>& boardless) {
  // With no board, "board" and "mcu_status" are still written as null, so the keys are the same
  // either way.
  if (part == nullptr) {
    add_null(object, "board");
    add_null(object, "mcu_status");
    add_result(object, boardless);
    return;
  }
  cJSON* board = cJSON_AddObjectToObject(object, "board");
  add_number(board, "index", part->index);
  // The part's own serial number comes first; failing that, the result record's, if it carries
  // one. With neither, "board" has no serial_number key at all.
  if (part->serial_number) {
    add_string(board, "serial_number", utf8_text(*part->serial_number));
  } else if (part->report.result) {
    if (auto sn = record_serial_number(*part->report.result))
      add_string(board, "serial_number", *sn);
  }
  // "mcu_status" is null when the report holds none.
  add_optional_number(object, "mcu_status", part->report.mcu_status);
  add_result(object, part->report.result);
}

void add_version(cJSON* object, const char* name, const std::optional<uint32_t>& version) {
  if (version) {
    add_string(object, name, hex_value(*version, 8));
  } else {
    add_null(object, name);
  }
}

cJSON* upgrade_entry(const BoardUpgradeRecord& r) {
  cJSON* entry = cJSON_CreateObject();
  add_number(entry, "index", r.index);
  // The string's bytes are viewed as uint8_t, so the serial number goes through the same
  // board-text handling as other board fields.
  add_board_text(
      entry, "serial_number",
      std::span(reinterpret_cast<const uint8_t*>(r.serial_number.data()), r.serial_number.size()));
  add_version(entry, "firmware_before", r.firmware_before);
  add_version(entry, "firmware_after", r.firmware_after);
  add_bool(entry, "found_in_loader", r.found_in_loader);
  add_string(entry, "action", action_name(r.action).json);
  add_string(entry, "firmware", step_name(r.firmware).json);
  add_string(entry, "dataflash", step_name(r.dataflash).json);
  // Boards never started get null seconds; otherwise milliseconds are divided by 1000, e.g. 1500
  // gives 1.5.
  if (r.result == BoardResult::kNotStarted) {
    add_null(entry, "seconds");
  } else {
    add_number(entry, "seconds", r.milliseconds / 1000.0);
  }
  add_string(entry, "result", result_name(r).json);
  add_messages(cJSON_AddArrayToObject(entry, "messages"), r.messages);
  return entry;
}

void add_upgrade(cJSON* root, const std::optional<UpgradeOutcome>& upgrade) {
  if (!upgrade) {
    add_null(root, "upgrade");
    return;
  }
  cJSON* object = cJSON_AddObjectToObject(root, "upgrade");
  add_optional_number(object, "boards_found", upgrade->boards_found);
  add_number(object, "side_by_side", upgrade->side_by_side);
  add_bool(object, "plan", upgrade->plan);
  add_bool(object, "skip_current", upgrade->skip_current);
  // The same constant for every board, not a per-board value.
  add_string(object, "image_firmware", hex_value(kNewFirmwareVersion, 8));
  cJSON* boards = cJSON_AddArrayToObject(object, "boards");
  for (const BoardUpgradeRecord& r : upgrade->boards)
    cJSON_AddItemToArray(boards, upgrade_entry(r));
}

}  // namespace

std::string document_text(const ToolDocument& d) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddItemToObject(root, "json_format_version", int_pair(kJsonFormatMajor, kJsonFormatMinor));

  cJSON* program = cJSON_AddObjectToObject(root, d.program);
  cJSON_AddItemToObject(program, "version", int_pair(kToolVersionMajor, kToolVersionMinor));
  cJSON_AddItemToObject(program, "argv", string_array(d.argv));
  add_number(program, "exit_status", d.exit_status);

  cJSON* command = cJSON_AddObjectToObject(root, "command");
  cJSON_AddItemToObject(command, "words", string_array(d.words));
  add_optional_number(command, "index", d.index);
  if (d.index) {
    add_string(command, "name", std::string(command_name(*d.index)));
  } else {
    add_null(command, "name");
  }

  // The array is created first but attached last, so "messages" follows the boards or the result.
  // In the single-board case the board's messages join this top-level list, while in the per-board
  // array each entry keeps its own list.
  cJSON* messages = cJSON_CreateArray();
  add_messages(messages, d.messages);
  if (d.upgrade_tool) {
    add_upgrade(root, d.upgrade);
  } else if (d.boards) {
    cJSON* boards = cJSON_AddArrayToObject(root, "boards");
    for (const BoardPart& part : *d.boards) {
      cJSON* entry = cJSON_CreateObject();
      add_board_fields(entry, &part, std::nullopt);
      cJSON* own = cJSON_AddArrayToObject(entry, "messages");
      add_messages(own, part.messages);
      add_number(entry, "exit_status", part.exit_status);
      cJSON_AddItemToArray(boards, entry);
    }
  } else {
    // The optional board becomes a pointer; without one, the boardless d.result is written
    // instead.
    add_board_fields(root, d.board ? &*d.board : nullptr, d.result);
    if (d.board) add_messages(messages, d.board->messages);
  }
  cJSON_AddItemToObject(root, "messages", messages);

  char* printed = cJSON_Print(root);
  // cJSON_Print gives null when printing fails, and then "{}" is used. The text is copied before
  // the printed buffer and the tree are freed.
  std::string text = printed != nullptr ? printed : "{}";
  text += '\n';
  cJSON_free(printed);
  cJSON_Delete(root);
  return text;
}

}  // namespace kvx
