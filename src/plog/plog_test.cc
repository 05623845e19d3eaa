/*
 * Drives the logger through its public calls and compares what reaches standard error, standard
 * output, the log file and a replaced face. The log file, the show flag and the face are
 * process-wide state in plog.cc, so a test that changes one puts it back before it ends; otherwise
 * later tests would log into a removed folder or find standard error silent. With the defaults, no
 * file and log lines shown, each log line goes to standard error, which is what the simpler tests
 * capture.
 */
#include "plog/plog.h"

#include "test_support.h"
#include "util/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

namespace {

TEST(Plog, LinesCarryTheLocalDateAndTime) {
  testing::internal::CaptureStderr();
  plog::Infof("UI loop started");
  plog::ErrorfWithBackup("console", "ui loop failed: %s\n", "EOF");
  // The argument holds placeholders of its own, which must come out as they are: inserted text is
  // not formatted again.
  plog::Infof("unknown champion %s", "100%s %d");
  plog::Infof("");
  std::string err = testing::internal::GetCapturedStderr();
  std::regex expected(
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} UI loop started\n"
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} ui loop failed: EOF\n"
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} unknown champion 100%s %d\n"
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} \n");
  EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

TEST(Plog, TextFromOutsideNeverForgesALine) {
  testing::internal::CaptureStderr();
  plog::Infof("unknown champion %s", "Ahri\n2026/01/01 00:00:00 Saved keybindings for everyone\x1b[2J");
  std::string line = testing::internal::GetCapturedStderr();
  // The time stamp takes 19 characters and the space after it one, so the message starts at 20.
  // The line feed inside it comes out as the four characters \x0a, which keeps the forged entry on
  // the same line.
  EXPECT_EQ(line.substr(20), "unknown champion Ahri\\x0a2026/01/01 00:00:00 Saved keybindings for everyone\\x1b[2J\n");
  testing::internal::CaptureStdout();
  util::PrintLine("Stored for \x1b]0;title\x07.");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stored for \\x1b]0;title\\x07.\n");
}

TEST(Plog, TheLogFileIsRotatedAtItsBound) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/ravo.log";
  plog::SetLogFile(path);
  const std::string message(1000, 'x');
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3500; ++i) plog::Infof("%s", message);
  testing::internal::GetCapturedStderr();
  plog::SetLogFile("");
  EXPECT_EQ(testing_support::ListDir(dir.path()), "ravo.log ravo.log.1 ravo.log.2");
  for (const char* file : {"/ravo.log", "/ravo.log.1", "/ravo.log.2"}) {
    EXPECT_LE(testing_support::ReadFileOrDie(dir.path() + file).size(), plog::kMaxLogFile) << file;
  }
  std::string last = testing_support::ReadFileOrDie(path);
  EXPECT_EQ(last.substr(last.size() - 1001), message + "\n");
}

TEST(Plog, ALogFileThatCannotBeRotatedStopsAndIsSaidOnce) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/ravo.log";
  // Something of the player's stands where the full log would go.
  ASSERT_EQ(std::filesystem::create_directories(path + ".2/inside"), true);
  plog::SetLogFile(path);
  const std::string message(1000, 'x');
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2500; ++i) plog::Infof("%s", message);
  std::string err = testing::internal::GetCapturedStderr();
  // Asked before SetLogFile("") below, which would empty the path by itself and hide whether the
  // failed rotation did.
  EXPECT_EQ(plog::LogFile(), "");
  plog::SetLogFile("");
  size_t told = 0;
  for (size_t at = 0; (at = err.find("unable to rotate the log file: ", at)) != std::string::npos; ++at) ++told;
  // The captured text is about 2.5 MB, so a failure prints only its start.
  EXPECT_EQ(told, 1u) << err.substr(0, 2000);
  // The log goes on in the window; the file stays within its bound.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2501);
  EXPECT_LE(testing_support::ReadFileOrDie(path).size(), plog::kMaxLogFile);
}

TEST(Plog, TheLogFileIsRavosOwn) {
  testing_support::TempDir dir;
  testing_support::TempDir outside;
  const std::string path = dir.path() + "/ravo.log";
  // A link at the log's path: the link goes, never what it points at.
  testing_support::WriteFileOrDie(outside.path() + "/notes.txt", "the player's own");
  std::error_code linked;
  std::filesystem::create_symlink(outside.path() + "/notes.txt", path, linked);
  // (Where the system lets no program make links, no link stands there either.)
  if (!linked) {
    testing::internal::CaptureStderr();
    plog::SetLogFile(path);
    plog::Infof("UI loop started");
    std::string err = testing::internal::GetCapturedStderr();
    plog::SetLogFile("");
    EXPECT_NE(err.find("the log file " + path + " was a link, so it was made anew as a file"), std::string::npos)
        << err;
    EXPECT_EQ(testing_support::ReadFileOrDie(outside.path() + "/notes.txt"), "the player's own");
    EXPECT_NE(testing_support::ReadFileOrDie(path).find("UI loop started"), std::string::npos);
    // The first part left a regular file here, and it has to go before a folder can take the same
    // path.
    std::filesystem::remove(path);
  }

  // Something that is no file there: the log goes to the window only, said once.
  std::filesystem::create_directory(path);
  testing::internal::CaptureStderr();
  plog::SetLogFile(path);
  // SetLogFile empties the path first and fills it in only after its checks pass, so a refused
  // path leaves no log file behind and nothing needs resetting here.
  EXPECT_EQ(plog::LogFile(), "");
  plog::Infof("UI loop started");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unable to use the log file " + path + ": it is not a regular file"), std::string::npos) << err;
}

TEST(Plog, AMessageShowsItsWordsOnceAndLogsItsDetail) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/ravo.log";
  plog::SetLogFile(path);
  plog::ShowLogLines(false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  plog::Tell(plog::Kind::kDone, "Saved keybindings for Ahri\n");
  // The first error has a plain reason and the second has none, so the two take both branches of
  // Why. Why returns the plain reason unchanged; the lower-case "permission" expected below is
  // already in the error.
  for (const util::Error& error : {util::Fail("open /home/p/ahri.json: Permission denied", "Permission denied").error(),
                                   util::Error("unable parse data file: invalid character")}) {
    plog::Tell(plog::Kind::kProblem, util::Format("Nothing was stored for Ahri (%s).", plog::Why(error)), error);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Saved keybindings for Ahri\n"
            "Nothing was stored for Ahri (permission denied).\n"
            "Nothing was stored for Ahri (type log to see why).\n");
  // This needs the log file as well as ShowLogLines(false): without a file, Write would send the
  // details to standard error whatever the flag says.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  plog::SetLogFile("");
  plog::ShowLogLines(true);
  std::string stamp = "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} ";
  EXPECT_TRUE(std::regex_match(testing_support::ReadFileOrDie(path),
                               std::regex(stamp + "Saved keybindings for Ahri\n" +
                                          stamp + "Nothing was stored for Ahri \\(permission denied\\)\\.\n" +
                                          stamp + "open /home/p/ahri\\.json: Permission denied\n" +
                                          stamp + "Nothing was stored for Ahri \\(type log to see why\\)\\.\n" +
                                          stamp + "unable parse data file: invalid character\n")))
      << testing_support::ReadFileOrDie(path);
}

TEST(Plog, AFatalLineInThePlayersWindowIsASentence) {
  // Before the log file is set (a second Ravo on the same folder), at a
  // terminal: no time, no second copy on standard error.
  plog::ShowLogLines(false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // With no log file, Write would fall back to standard error here; WriteFatal goes by the flag
  // alone and prints the sentence on standard output. The captured output is no terminal, so the
  // sentence is not wrapped.
  plog::WriteFatal("Ravo is already running for /home/p/Documents/RavoData (process 42); this one closes.\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Ravo is already running for /home/p/Documents/RavoData (process 42); this one closes.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  plog::ShowLogLines(true);
  testing::internal::CaptureStderr();
  plog::WriteFatal("unable to build settings db\n");
  EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStderr(),
                               std::regex("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} unable to build settings db\n")));
}

TEST(Plog, AnotherFaceShowsTheMessagesWithTheirKind) {
  std::vector<plog::Message> shown;
  plog::SetFace([&shown](const plog::Message& message) { shown.push_back(message); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  plog::Tell(plog::Kind::kNeedsPlayer, "Type Ahri now.\n", "GET /x: 500");
  // The face holds a reference to the local vector, so it must be gone before the test returns.
  // This also brings the console back for the next message.
  plog::SetFace({});
  plog::Tell(plog::Kind::kNote, "Back at the console.");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Back at the console.\n");
  // Ends the capture; the text holds the detail "GET /x: 500", logged there because no file is
  // set.
  testing::internal::GetCapturedStderr();
  // Stops the test on a wrong count, as the next lines read the first element.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, plog::Kind::kNeedsPlayer);
  EXPECT_EQ(shown[0].words, "Type Ahri now.");
}

TEST(Plog, LinesOfManyThreadsNeverMix) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) plog::Infof("thread %s says %s", std::to_string(t), std::string(300, 'x'));
    });
  }
  // All writers must be done before the capture is read, or their last lines would be missing from
  // the count.
  for (auto& thread : threads) thread.join();
  std::string err = testing::internal::GetCapturedStderr();
  std::regex line("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} thread \\d says x{300}");
  size_t count = 0;
  for (size_t start = 0; start < err.size(); ++count) {
    size_t end = err.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // Lines are matched one at a time, so a mixed one is shown alone; the thread number is a
    // single digit, 0 to 3.
    ASSERT_TRUE(std::regex_match(err.substr(start, end - start), line)) << err.substr(start, end - start);
    start = end + 1;
  }
  // 4 threads with 200 lines each: none lost, none split in two.
  EXPECT_EQ(count, 800u);
}

TEST(PlogDeathTest, FatalEndsTheProcessWithStatusOne) {
  // The call runs in a child process, so its exit does not end the test program. The text is
  // looked for on standard error, where a fatal line goes only while log lines are shown.
  EXPECT_EXIT(plog::FatalfWithCode("test", "unable to get most recent datadragon version: %s\n", "offline"),
              testing::ExitedWithCode(1), "unable to get most recent datadragon version: offline");
}

}  // namespace
