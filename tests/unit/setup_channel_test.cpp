// The setup's channel with nobody at the desktop (/S): what each way of
// telling and asking prints on stderr, answers, and puts in the run's log,
// and how a fatal end ends the process.
#include "app/setup_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/run_log.h"
#include "platform/file.h"
#include "platform/system.h"
#include "support/scratch.h"

namespace qvp::app {
namespace {

TEST(UnattendedChannel, EachWayPrintsAnswersAndLogs) {
  SetupChannel channel(true);
  const struct {
    const char* way;
    bool answer;         // what a run with nobody there answers
    const char* logged;  // the run log's line, after its time stamp
  } cases[] = {
      {"tell", true, "Setup Error: line one; line two"},
      {"retry", false, "Setup Error: line one; line two (given up)"},
      {"okcancel", true, "Setup Error: line one; line two (OK)"},
      {"inform", true, "Setup Error: line one; line two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const AnsiString log = platform::TempFolder() + test::UniqueName("channel") + ".log";
    AnsiString reason;
    ASSERT_TRUE(diagnostics::OpenRunLog(log, &reason)) << reason;
    diagnostics::AcceptRunLog();
    ::testing::internal::CaptureStderr();
    bool answer = true;
    const std::string way = c.way;
    if (way == "tell") channel.Tell("line one\rline two", "Setup Error");
    if (way == "retry") answer = channel.AskRetry("line one\rline two", "Setup Error");
    if (way == "okcancel") answer = channel.AskOkCancel("line one\rline two", "Setup Error");
    if (way == "inform") channel.Inform("line one\rline two", "Setup Error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Setup Error: line one\nline two\n");
    EXPECT_EQ(answer, c.answer);
    diagnostics::CloseRunLog();
    const std::string logged = test::TextOf(test::ReadWholeFile(log));
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    platform::RemoveFile(log);
  }
}

// A step that cannot go on ends the run as an archive error: exit code 2,
// the text printed unless the user has read it already.
TEST(UnattendedChannel, AFatalEndEndsWithTheArchiveErrorCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SetupChannel channel(true);
  EXPECT_EXIT(channel.EndFatally("Error Incorrect Password\rFile: game.pak", false),
              ::testing::ExitedWithCode(2), "Error: Error Incorrect Password\\s+File: game.pak");
  EXPECT_EXIT(channel.EndFatally("asked before", true), ::testing::ExitedWithCode(2), "^$");
}

}  // namespace
}  // namespace qvp::app
