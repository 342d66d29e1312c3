#pragma once

#include <span>

#include "frontend/upgrade_record.h"

namespace kvx {

/// The table that ends a run with --board or --parallel: a blank line, a header, one row per
/// record in the order given, and a count of the boards upgraded.
void print_upgrade_summary(std::span<const BoardUpgradeRecord> records);

}  // namespace kvx
