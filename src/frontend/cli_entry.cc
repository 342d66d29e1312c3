#include "frontend/cli_entry.h"

namespace kvx {

int cli_main(int, char**) { return 1; }

}  // namespace kvx
