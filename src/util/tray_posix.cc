/*
 * Stands in where there is no notification area: Run fails at once, and what is sent to the icon
 * or window is dropped.
 */
#include "util/tray.h"

namespace util::tray {

bool Available() { return false; }

util::Result<void> Run(Handlers /*handlers*/) { return util::Fail("there is no notification area here"); }

void SetTooltip(std::string_view /*text*/) {}
void AddLine(std::string_view /*line*/) {}
void Notify(std::string_view /*text*/) {}
void OpenWindow() {}
void LeaveConsole() {}

bool BringUpRunning() { return false; }

}  // namespace util::tray
