// ZAPH's alerts shown as message boxes on the screen, as on stage, and
// answered in turn by the test.
#pragma once

#include "platform/foundation/Alert.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <vector>

// One question the performer is asked: the box whose text holds `asks` is
// answered with `button`, once `meanwhile` has run while it shows.
struct Answer {
  QString asks;
  std::function<void()> meanwhile;
  QString button;
};

// While it lives ZAPH's alerts are message boxes on the screen, as on stage,
// and the message boxes shown are answered in turn; a box not expected is
// declined and kept.
class Questions {
 public:
  explicit Questions(std::vector<Answer> answers) : answers_(std::move(answers)) {
    Alert::clearScriptedAnswers();
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start(20);
  }
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  bool allAnswered() const { return next_ == answers_.size(); }
  QStringList unexpected() const { return unexpected_; }

 private:
  void look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (answering_ || !box || !box->isVisible()) return;
    const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
    if (next_ == answers_.size() || !text.contains(answers_[next_].asks)) {
      unexpected_ << text;
      box->reject();
      return;
    }
    const Answer& answer = answers_[next_++];
    answering_ = true;
    if (answer.meanwhile) answer.meanwhile();
    answering_ = false;
    for (QAbstractButton* button : box->buttons())
      if (button->text().remove(QLatin1Char('&')) == answer.button) return button->click();
    unexpected_ << QStringLiteral("no button %1 in: %2").arg(answer.button, text);
    box->reject();
  }

  std::vector<Answer> answers_;
  size_t next_ = 0;
  bool answering_ = false;
  QStringList unexpected_;
  ScopedEnvironmentVariable shownBoxes_{"ZAPH_HEADLESS_ALERTS"};  // real boxes, as on stage
  QTimer timer_;
};
