#pragma once

#include <cjson/cJSON.h>

#include "session/session_check.h"

namespace kvx {

/// Document fields of a session check (after its "kind"); no key ever enters them.
void write_json(cJSON* object, const SessionCheckRecord& r);

}  // namespace kvx
