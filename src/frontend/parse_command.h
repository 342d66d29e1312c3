#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/console.h"
#include "protocol/executor.h"
#include "protocol/report.h"

namespace kvx {

using ParameterArea = std::span<uint8_t, kParameterAreaSize>;

/// The file a command line names, and what the front end does with it before the command runs.
enum class FileUse : uint8_t {
  kNone,
  kTransfer,   // read into the transfer buffer; the parameter count becomes the file size
  kListImage,  // "dflash list": read into the device image buffer and shown; nothing is sent
};

/// What the front end does with a parsed command line.
enum class CommandAction : uint8_t {
  kRunRow,        // run the row of the command table (or show the image "dflash list" names)
  kSessionCheck,  // "session check": a secure session, not a row of the table
};

/// The words of "session check".
struct SessionCheckWords {
  const char* user = nullptr;   // nullptr: the KVX_NET_USER setting
  bool key_from_input = false;  // "-": the key is read from standard input, else KVX_NET_KEY
  uint8_t auth_alg = 0;         // 0: the session's default
};

/// What one command line asks for.
struct ParsedCommand {
  CommandAction action = CommandAction::kRunRow;
  SessionCheckWords session;
  uint32_t index = 0;
  std::array<uint8_t, kParameterAreaSize> parameters{};
  uint32_t count = 0;
  TargetDescriptor target;
  FileUse file_use = FileUse::kNone;
  const char* file = nullptr;
  uint8_t chip = 0;                         // chip variant of a listed image
  std::optional<ConfigIdRecord> config_id;  // "configID": what it shows, with no board reached
};

/// A command word and the words that may follow it, for shell completion. Forms are separated by
/// ';', their words by a blank; a word is alternatives joined by '|' or a placeholder: FILE (a file
/// name), N (a number), TEXT (any word), N... (one or more numbers). "[-x V]" is an option with its
/// value, given in any order after the other words.
struct WordForms {
  const char* word;
  const char* forms;
};

/// The grammar's command words in the order they are matched, with their forms.
[[nodiscard]] std::span<const WordForms> command_word_forms();

/// What a test or a tool may know of one row of the grammar besides its forms.
struct CommandWord {
  const char* word;
  uint64_t rows;  // the command table rows the word may run, bit i for row i; 0 for none
  /// Where the word's form is shown: nullptr when the numbered usage lines show it; else the form
  /// its refusal (or "help WORD") shows, or kUnlisted for a word shown nowhere.
  const char* usage;
};

/// A word the usage never shows (a step of another command, kept for testing the board).
inline constexpr const char* kUnlisted = "";

/// The numbered usage text, a line each (two headings, then a form of a word per line).
[[nodiscard]] std::span<const char* const> usage_lines();

/// The grammar's rows, in the order of command_word_forms().
[[nodiscard]] std::span<const CommandWord> command_words();

/// The form a command line names when it only prints and touches no board ("configID",
/// "dflash list"), matched as the parse matches it; nullptr for any other.
[[nodiscard]] const char* print_only_form(int argc, char** argv);

/// Whether word `n` of a command line (the command word is word 1) is a password or a key, as the
/// grammar reads the line; a printout of the command line shows no such word.
[[nodiscard]] bool secret_word(int argc, char** argv, int n);

/// Maps one command line onto what to run; reads no file. 0 when `command` is to be carried out;
/// 1 when nothing is to be run: everything has been printed (a refusal, the usage), or the word
/// only shows what it was given (configID: `command.config_id`, for the caller to report).
[[nodiscard]] int parse_command(Console& console, int argc, char** argv, ParsedCommand& command);

}  // namespace kvx
