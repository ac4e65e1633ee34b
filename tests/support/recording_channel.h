#pragma once
// A channel that records what the program tells and asks, and which way each
// message took ("tell", "retry", "okcancel", "fatal"), safely across threads;
// its answers are the tests' to choose.
#include <functional>
#include <mutex>
#include <vector>

#include "base/user_channel.h"
#include "platform/threads.h"

namespace qvp::test {

class RecordingChannel : public UserChannel {
 public:
  struct Message {
    AnsiString Way;
    AnsiString Caption;
    AnsiString Text;
    bool operator==(const Message&) const = default;
  };

  void Tell(const AnsiString& text, const AnsiString& caption) override { Add({"tell", caption, text}); }
  bool AskRetry(const AnsiString& text, const AnsiString& caption) override {
    Add({"retry", caption, text});
    const auto answer = Retry;
    return answer && answer(text, caption);
  }
  bool AskOkCancel(const AnsiString& text, const AnsiString& caption) override {
    Add({"okcancel", caption, text});
    return OkAnswer;
  }
  void EndFatally(const AnsiString& text, bool shown) override { Add({"fatal", shown ? "shown" : "", text}); }
  bool Attended() const override { return Person; }

  std::vector<Message> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // "caption|text" of every message, whichever way it took.
  std::vector<AnsiString> Lines() const {
    std::vector<AnsiString> lines;
    for (const Message& m : Messages()) lines.push_back(m.Caption + "|" + m.Text);
    return lines;
  }
  std::vector<AnsiString> Ways() const {
    std::vector<AnsiString> ways;
    for (const Message& m : Messages()) ways.push_back(m.Way);
    return ways;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

  // The answer to Retry/Cancel (none: Cancel), and to OK/Cancel.
  std::function<bool(const AnsiString& text, const AnsiString& caption)> Retry;
  bool OkAnswer = true;
  // A person answers (the questions above); false: an unattended run.
  bool Person = true;

 private:
  void Add(Message message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  mutable platform::Mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace qvp::test
