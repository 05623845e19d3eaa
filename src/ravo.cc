// Ravo keeps a set of spell-casting key bindings for each League of Legends
// champion and swaps them into the client.
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "util/console.h"

int main() {
  opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("settings", "%s", settingsDB.error().text);
  util::PrintLine("Talking to the League client is not built yet: nothing more to do.");
  return 0;
}
