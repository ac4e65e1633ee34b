/*
 * Stands in for the wizard's real window by storing what it is told in public fields, where a test
 * can read it, and by answering questions from a preset value. Tasks collect in posted_ until
 * PumpMessages is called, so the caller decides when they run.
 */
#pragma once
// A wizard window without a window: buttons and pages are recording
// controls, posted work waits for the next pump, and the tests press the
// buttons through the events.
#include <chrono>
#include <thread>

#include "ui/headless/recording_widgets.h"
#include "ui/pages/task_queue.h"
#include "ui/pages/wizard_frame.h"

namespace qvp::ui {

class RecordingFrame : public WizardFrame {
 public:
  WidgetFactory& PageFactory() override { return factory_; }
  Widget& BackButton() override { return back_; }
  Widget& NextButton() override { return next_; }
  Widget& CancelButton() override { return cancel_; }
  Widget& LanguageButton() override { return language_; }
  void SetEvents(WizardEvents events) override { Events = std::move(events); }
  void SetCaption(const WideString& caption) override { Caption = caption; }
  void SetPageColour(std::uint32_t colour) override { PageColour = colour; }
  void SetLanguageMenu(const std::vector<WideString>& names, int checked) override {
    MenuItems = names;
    CheckedItem = checked;
  }
  // Never blocks: keeps the question as "caption: text" and gives the answer set beforehand in
  // AnswerYes, which is yes by default.
  bool AskYesNo(const WideString& text, const WideString& caption) override {
    Questions.push_back(caption + u": " + text);
    return AnswerYes;
  }
  void Post(std::function<void()> task) override { posted_.Push(std::move(task)); }
  void PumpMessages() override { posted_.RunAll(); }
  // Sleeps the full time and runs nothing; posted tasks still need PumpMessages.
  void WaitForMessages(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  // Returns at once, as there is no message loop here to stay in.
  void Run() override {}
  void Close() override { Closed = true; }

  WizardEvents Events;
  WideString Caption;
  std::uint32_t PageColour = 0;
  std::vector<WideString> MenuItems;
  int CheckedItem = -1;
  std::vector<WideString> Questions;
  bool AnswerYes = true;
  bool Closed = false;

 private:
  RecordingWidgetFactory factory_;
  // With no stacking list, SendToBack does nothing for these four buttons.
  RecordingWidget back_{ControlKind::Button, "BackButton", nullptr};
  RecordingWidget next_{ControlKind::Button, "NextButton", nullptr};
  RecordingWidget cancel_{ControlKind::Button, "CancelButton", nullptr};
  RecordingWidget language_{ControlKind::Button, "LanguageButton", nullptr};
  TaskQueue posted_;
};

}  // namespace qvp::ui
