// The virtual board's text file reader, and `kvx_sim set` (first line the key, the rest the
// value). A text that was read must read back the same after it is written.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sim/board.h"
#include "sim/board_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  kvx::sim::BoardInfo info;
  if (kvx::sim::parse_board_info(text, &info, &error)) {
    kvx::sim::BoardInfo again;
    if (!kvx::sim::parse_board_info(kvx::sim::format_board_info(info, 0), &again, &error) ||
        !(again == info))
      std::abort();
  }

  const size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  for (const kvx::sim::Chip chip : {kvx::sim::Chip::kM054, kvx::sim::Chip::kM487}) {
    kvx::sim::Board board = kvx::sim::fresh_board(0, chip);
    if (kvx::sim::set_board_field(board, text.substr(0, newline), text.substr(newline + 1), &error))
      (void)kvx::sim::describe_board(board, 0);
  }
  return 0;
}
