"""What the tests of the Windows build under Wine share: the build, Wine, its
prefix, the certificate the static-data client must trust, the stand-in for
the client's process, and ravo.exe started with its folder in the prefix."""

import os
import subprocess

from harness import E2ETest, Ravo

BUILD = os.environ.get("RAVO_WINDOWS_BUILD", "")
WINE = os.environ.get("RAVO_WINE", "wine64")
PREFIX = os.environ.get("WINEPREFIX", "")


def folder_of(first_line):
    """The Linux path of the folder that "Your sets are kept in C:\\Users\\NAME\\..." names."""
    user = first_line.split("\\")[2]
    return os.path.join(PREFIX, "drive_c", "users", user, "Documents", "RavoData")


class WineTest(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The static-data client checks certificates against the Windows store.
        subprocess.run([WINE, os.path.join(BUILD, "import_root_certificate.exe"),
                        "Z:" + os.path.join(cls.cert_dir, "ca.pem")], check=True)

    def start_stand_in(self, sim):
        stand_in = subprocess.Popen(
            [WINE, os.path.join(BUILD, "LeagueClientUx.exe"), "--app-port=%d" % sim.port,
             "--remoting-auth-token=" + sim.token], stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait()))

    def start_client(self):
        """The simulated client in the lobby, with its stand-in process."""
        sim = self.start_sim("--client", program="simclient.py")
        self.start_stand_in(sim)
        sim.control("POST", "phase", "Lobby")
        return sim

    def start_exe(self, static, *args, **kwargs):
        """ravo.exe with `args`, using the static-data service `static`."""
        ravo = Ravo(self.home, {"RAVO_DATA_DRAGON_URL": static.url},
                    command=[WINE, os.path.join(BUILD, "ravo.exe"), *args], **kwargs)
        self.ravos.append(ravo)
        return ravo
