// List: the perches of the owlery in byte order of their names, grouped online and offline.
//
// A perch is online when its ready file exists and no numeric pid is recorded, or the pid is
// alive, or (only then asked) a recorded parent pid is alive. Perches in state spine, touch or
// working are never listed; psyche only with include_psyche; a perch that is neither online nor
// has a readable info record is not listed. Pending counts open each listed perch's spool, which
// creates spool.db where there is none. Synchronous; no error result; may throw FatalStop.
#pragma once

#include "owl/records.hpp"

namespace kiv {

ListOutcome list_result(bool online_only, bool live_only, bool include_psyche);

}  // namespace kiv
