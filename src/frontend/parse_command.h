#pragma once

#include <cstdint>
#include <span>

#include "protocol/executor.h"

namespace kvx {

using ParameterArea = std::span<uint8_t, kParameterAreaSize>;

/// Maps one command line onto a table index, parameter bytes and a count. 0 when a command is to
/// be run; 1 when everything has been printed already (a refusal, the usage, a print-only word).
int parse_command(int argc, char** argv, uint32_t* index, ParameterArea parameters, uint32_t* count,
                  TargetDescriptor* target);

}  // namespace kvx
