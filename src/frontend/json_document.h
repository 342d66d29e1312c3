#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/upgrade_record.h"
#include "platform/console.h"
#include "protocol/report.h"

// The document a tool writes on standard output under --json: what ran, on which board, what it
// read, how it ended, and the messages the texts would have shown. Its shape is described by
// share/kvx/kvx.schema.json; a change of a field's meaning changes the format version.

namespace kvx {

inline constexpr int kJsonFormatMajor = 1;
inline constexpr int kJsonFormatMinor = 2;

/// What a document shows in place of a password or key of the command line: always the same, so
/// it gives away no length either.
inline constexpr const char* kHiddenWord = "********";

/// One board's part of a document.
struct BoardPart {
  uint32_t index = 0;
  std::optional<std::string> serial_number;  // as read before the command; else from its record
  ReportState report;                        // the record and the MCU's status word
  std::vector<ConsoleMessage> messages;      // about this board
  int exit_status = 0;                       // written for each of several boards only
};

struct ToolDocument {
  const char* program = "kvx_cli";  // the key of the program's object
  std::vector<std::string> argv;    // passwords and keys as kHiddenWord, in `words` too
  int exit_status = 0;
  std::vector<std::string> words;  // the command words, after the leading options
  std::optional<uint32_t> index;   // the command table row the words chose
  /// One board: the board the command reached (none: refused before the channel). Its part is
  /// written at the top level.
  std::optional<BoardPart> board;
  /// Several boards: each part is written under "boards", and `board` is not used.
  std::optional<std::vector<BoardPart>> boards;
  std::vector<ConsoleMessage> messages;  // not about one of several boards
  /// No board: what a word that touches none gave (an image shown or generated).
  std::optional<ResultRecord> result;
  /// kvx_upgrade: "upgrade" stands in place of the board fields, null when a form other than the
  /// upgrade ran (help, the conversion, a refused form).
  bool upgrade_tool = false;
  std::optional<UpgradeOutcome> upgrade;
};

/// The document as text: cJSON's indented form and one line break.
[[nodiscard]] std::string document_text(const ToolDocument& document);

}  // namespace kvx
