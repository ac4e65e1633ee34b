#pragma once
// A clean engine for one test: a run of its own, a private folder to install
// into, a language with the status texts, a recording progress view, and a
// channel that records what it is told and asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "engine/path_vars.h"
#include "engine/progress.h"
#include "engine/run_state.h"
#include "platform/system.h"
#include "support/recording_channel.h"
#include "support/scratch.h"
#include "support/setup_builder.h"
#include "texts/languages.h"
#include "uninstall/uninstall_list.h"

namespace qvp::test {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = platform::TempFolder() + UniqueName("engine");
    MakeFolders(root);
    run.SetInstallFolder(root + "\\Product");
    // Where a process may run only one thread at a time (32-bit Wine under qemu), blocks are decoded as they
    // are written.
    if (std::getenv("QVP_TEST_NO_THREADS")) run.Decoders = 1;
    run.Values.ProgramFilesFolder = root + "\\Program Files\\";
    run.Values.ProgramsFolder = root + "\\Start Menu\\Programs\\";
    run.Values.DesktopFolder = root + "\\Desktop\\";
    const Buffer language =
        LanguageFile({u"English", u"0409;", u"17 Copying <%FILENAME%>", u"18 Extracting <%FILENAME%>",
                      u"23 Setup failed.", u"40 Token text"});
    run.Languages.AddLanguage(language.data(), language.size());
    run.Languages.CurrentIndex = 0;
    run.SetProgressView(&view);
    run.SetChannel(&channel);
  }

  void TearDown() override {
    run.SetupArchive.reset();  // the archive's file let go before its folder goes
    RemoveTree(root);
  }

  AnsiString InstallDir() const { return run.InstallFolder(); }

  // Makes a setup archive of the entries and makes it the run's.
  void SetArchive(const std::vector<SetupEntry>& entries) {
    const AnsiString path = root + "\\setup.dat";
    {
      archive::EntryArchiveWriter pak(path, true);
      for (const auto& e : entries)
        pak.WriteEntry(pak.AddEntry(e.Name, "", e.Group), e.Content.data(), e.Content.size());
      ASSERT_TRUE(pak.WriteDirectory());
    }
    run.SetupArchive = std::make_unique<archive::TPak>(path);
  }

  AnsiString root;  // no trailing backslash
  engine::RecordingProgressView view;
  // What the run told and asked, and which way each message took.
  RecordingChannel channel;
  // Declared last, so that it goes before the view and the channel it points at.
  engine::TSetupRun run;
};

}  // namespace qvp::test
