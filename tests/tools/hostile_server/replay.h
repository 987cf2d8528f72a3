// The replay: serves every connection with a plan (plan.h), the server's
// packets sent and the client's awaited, what the client sends not looked at.
#pragma once

#include "tools/hostile_server/plan.h"

namespace hostile {

// Listens on 127.0.0.1, prints its port and then the plan's description as
// the first two lines of standard output, and serves every connection with
// the plan until the client closes it; ends after 60 s at most. Returns the
// exit status.
int Replay(const Plan& plan);

}  // namespace hostile
