#pragma once

#include <span>

#include "frontend/upgrade_record.h"
#include "platform/console.h"

namespace kvx {

/// The table that ends a run with --board or --parallel: a blank line, a header, one row per
/// record in the order given, and a count of the boards upgraded.
void print_upgrade_summary(Console& console, std::span<const BoardUpgradeRecord> records);

/// The table that ends --plan: a blank line, a header, one row per record in the order given (the
/// firmware the board runs, the image's, what a run would do), and a count of the boards a run
/// would upgrade.
void print_upgrade_plan(Console& console, std::span<const BoardUpgradeRecord> records,
                        uint32_t image_version);

}  // namespace kvx
