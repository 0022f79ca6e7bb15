#pragma once
// Who is told of a worker pair line whose connection cannot be read. The application installs
// its report once; until then such pairs are only skipped.
#include "bot/transport_worker.hpp"

namespace pm::bot {

void set_unreadable_pair_report(UnreadablePairReport report);
UnreadablePairReport unreadable_pair_report();

}  // namespace pm::bot
