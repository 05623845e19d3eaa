// Starting Ravo when the player logs in to Windows: the value "Ravo" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, whose command is this
// program with "--tray". Elsewhere there is no such switch: Available() is
// false.
#pragma once

#include <string>

#include "util/error.h"

namespace util::startup {

// Whether this system can start Ravo at log-in.
bool Available();

// Whether the value is there (whatever program it names).
util::Result<bool> On();

// Writes the value, naming this program with "--tray"; or removes it.
util::Result<void> Set(bool on);

// The value is there but names another program or other arguments (Ravo was
// moved, or started from another copy): it is made to name this one. Nothing
// when it is not there.
util::Result<void> Follow();

}  // namespace util::startup
