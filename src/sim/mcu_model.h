#pragma once

#include <cstdint>

#include "sim/board.h"
#include "sim/mcu_commands.h"

namespace kvx::sim {

/// What a command handler gets: the board (loaded under the directory lock), the request frame,
/// and the response frame whose payload (from offset 8) it fills. Echo and status are the
/// model's business.
struct McuContext {
  Board& board;
  FrameIn request;
  FrameOut response;
  bool info_changed = false;     // the board's text fields
  bool image_changed = false;    // its data flash image
  bool devices_changed = false;  // its device settings
  bool host_changed = false;     // the host status records it keeps
  bool loader_changed = false;   // its transfer state
  bool raw_answer = false;       // the handler wrote the whole answer: no echo, no status
};

/// A command handler returns the status word of its answer.
using McuHandler = uint32_t (*)(McuContext& context);

/// A command and the handler that answers it.
struct McuRoute {
  McuCommand command;
  McuHandler handler;
};

/// The MCU's answer to one request frame: the checksum echo, the status word (1 for a command it
/// does not know) and the handler's payload. The context records what changed.
void answer_frame(McuContext& context);

}  // namespace kvx::sim
