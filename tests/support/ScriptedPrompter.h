#pragma once
// A prompter for tests: each expected prompt is queued with the answer to give.
// A prompt that was not expected, or that differs from the next expectation,
// fails the test; prompts left over are reported by VerifyDone().
#include <gtest/gtest.h>

#include <deque>

#include "shared/unit_Prompter.h"

class TScriptedPrompter : public IPrompter {
 public:
  struct Prompt {
    Kind kind;
    QString textContains;  // empty: any text
    Button answer = NoButton;
  };

  void Expect(Kind kind, const QString& textContains = {}, Button answer = Ok) { FQueue.push_back({kind, textContains, answer}); }
  void ExpectInform(const QString& t = {}) { Expect(Kind::Information, t); }
  void ExpectWarn(const QString& t = {}) { Expect(Kind::Warning, t); }
  void ExpectError(const QString& t = {}) { Expect(Kind::Error, t); }
  void ExpectAsk(const QString& t, Button answer) { Expect(Kind::Question, t, answer); }

  void VerifyDone() {
    for (const auto& p : FQueue) ADD_FAILURE() << "expected prompt never came: " << p.textContains.toStdString();
    FQueue.clear();
  }
  const QStringList& Seen() const { return FSeen; }

  void Inform(const QString& text, const QString&) override { Take(Kind::Information, text); }
  void Warn(const QString& text, const QString&) override { Take(Kind::Warning, text); }
  void Error(const QString& text, const QString&) override { Take(Kind::Error, text); }
  Button Ask(const QString& question, Buttons, Button defaultButton, const QString&) override {
    const Button b = Take(Kind::Question, question);
    return b == NoButton ? defaultButton : b;
  }

 private:
  Button Take(Kind kind, const QString& text) {
    FSeen << text;
    if (FQueue.empty()) {
      ADD_FAILURE() << "unexpected prompt: " << text.toStdString();
      return NoButton;
    }
    const Prompt p = FQueue.front();
    FQueue.pop_front();
    EXPECT_EQ(static_cast<int>(p.kind), static_cast<int>(kind)) << "prompt: " << text.toStdString();
    if (!p.textContains.isEmpty())
      EXPECT_TRUE(text.contains(p.textContains))
          << "prompt \"" << text.toStdString() << "\" lacks \"" << p.textContains.toStdString() << "\"";
    return p.answer;
  }

  std::deque<Prompt> FQueue;
  QStringList FSeen;
};
