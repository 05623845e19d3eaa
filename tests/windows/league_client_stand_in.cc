// A stand-in for the League client's user-interface process under Wine: a
// Windows program named LeagueClientUx.exe whose command line carries the
// simulated client's --app-port and --remoting-auth-token, so that Ravo's
// native process listing finds it. It does nothing until it is ended.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
