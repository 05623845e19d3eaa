/*
 * With no log-in switch here, On says off, Set fails even for false, and Follow succeeds.
 */
#include "util/startup.h"

namespace util::startup {

bool Available() { return false; }

util::Result<bool> On() { return false; }

util::Result<void> Set(bool /*on*/) { return util::Fail("starting with the log-in is Windows's alone"); }

util::Result<void> Follow() { return {}; }

}  // namespace util::startup
