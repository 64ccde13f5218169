/*
 * Finds an alert's answer from three sources, tried in order: a scripted title, the default button
 * when headless, then the presenter run through MainThread. show() first brings the button indexes
 * into range and records the outcome whichever source gave it. Scripted answers and records share
 * one mutex, which is released before the presenter runs; the presenter pair lies outside that
 * mutex.
 */
#include "platform/foundation/Alert.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QGuiApplication>

#include <deque>
#include <mutex>
#include <optional>

namespace {

std::mutex& recordMutex() {
  static std::mutex m;
  return m;
}

std::vector<Alert::Record>& records() {
  static std::vector<Alert::Record> list;
  return list;
}

void record(const Alert::Record& r) {
  std::lock_guard<std::mutex> lock(recordMutex());
  records().push_back(r);
}

struct AlertPresenter {
  Alert::Presenter show = nullptr;
  Alert::PresenterAvailable available = nullptr;
};

AlertPresenter& presenter() {
  static AlertPresenter p;
  return p;
}

// Callers hold recordMutex(). The environment is read at first use, so its titles come before
// those scriptAnswers() adds, and "Yes|No" queues Yes, then No.
std::deque<QString>& scripted() {
  static std::deque<QString> answers = [] {
    std::deque<QString> fromEnvironment;
    const QString list = qEnvironmentVariable("ZAPH_ALERT_ANSWERS");
    if (!list.isEmpty())
      for (const QString& title : list.split(QLatin1Char('|'))) fromEnvironment.push_back(title);
    return fromEnvironment;
  }();
  return answers;
}

std::optional<QString> nextScriptedAnswer() {
  std::lock_guard<std::mutex> lock(recordMutex());
  if (scripted().empty()) return std::nullopt;
  QString title = scripted().front();
  scripted().pop_front();
  return title;
}

}  // namespace

void Alert::setPresenter(Presenter show, PresenterAvailable available) {
  presenter() = {show, available};
}

void Alert::scriptAnswers(const QStringList& buttonTitles) {
  std::lock_guard<std::mutex> lock(recordMutex());
  for (const QString& title : buttonTitles) scripted().push_back(title);
}

void Alert::clearScriptedAnswers() {
  std::lock_guard<std::mutex> lock(recordMutex());
  scripted().clear();
}

bool Alert::headless() {
  if (qEnvironmentVariableIsSet("ZAPH_HEADLESS_ALERTS")) return true;
  if (!presenter().show || !presenter().available || !presenter().available()) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int Alert::show(const QString& title, const QString& message, const QStringList& buttons,
                int defaultButton, int cancelButton) {
  const QStringList shown = buttons.isEmpty() ? QStringList{QStringLiteral("Okay")} : buttons;
  // Callers index their buttons with the answer: keep it in range.
  const int fallback = defaultButton >= 0 && defaultButton < shown.size() ? defaultButton : 0;
  // With two buttons, a cancel index of 2 becomes -1 (no cancel button), while a default of 2
  // becomes 0.
  const int cancel = cancelButton >= 0 && cancelButton < shown.size() ? cancelButton : -1;
  int answer = fallback;
  if (const std::optional<QString> scriptedTitle = nextScriptedAnswer()) {
    // The title is already off the queue, even if no button matches and the fallback stands. Among
    // equal titles the first index wins.
    if (shown.contains(*scriptedTitle)) answer = static_cast<int>(shown.indexOf(*scriptedTitle));
    Log::line(QStringLiteral("alert (answered %1): %2: %3").arg(shown.at(answer), title, message));
  } else if (headless()) {
    Log::line(QStringLiteral("alert (headless): %1: %2").arg(title, message));
  } else {
    // The lambda writes to a local by reference, so this must not return before the lambda has
    // run.
    MainThread::runAndWait(
        [&] { answer = presenter().show(title, message, shown, fallback, cancel); });
  }
  record({title, message, shown, answer});
  return answer;
}

void Alert::postWarning(const QString& message) {
  // Captured by value, because the caller's string may be gone when the queued call runs.
  MainThread::post([message] { show(QStringLiteral("Warning!"), message); });
}

std::vector<Alert::Record> Alert::recorded() {
  std::lock_guard<std::mutex> lock(recordMutex());
  // The copy is made under the lock, so later alerts do not change the caller's list.
  return records();
}

void Alert::clearRecorded() {
  std::lock_guard<std::mutex> lock(recordMutex());
  records().clear();
}
