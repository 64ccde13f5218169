/*
 * Keeps one stored callback and carries it through to an answer. Asking stores it, and the
 * comparison is put off through the main loop for as long as work waits for a frame. Once none
 * waits, the callback is taken out and gets its answer, unless the set is busy.
 */
#include "app/shell/SaveChangesQuestion.h"

#include "app/shell/PresetManagerHost.h"
#include "app/shell/SetChanges.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <utility>

SaveChangesQuestion::SaveChangesQuestion(PresetManagerHost* host, SetChanges& changes, Set set)
    : host_(host), changes_(changes), set_(std::move(set)) {}

void SaveChangesQuestion::ask(std::function<void(Answer)> answered) {
  // A callback displaced here is dropped without an answer; a landing already scheduled serves the
  // new one.
  answered_ = std::move(answered);
  if (!landingAsked_) askOnceLanded();
}

// The work waiting for a frame runs between frames, in order; the
// comparison follows it there, then leaves the frames free before it asks
// (the question turns the main loop).
void SaveChangesQuestion::askOnceLanded() {
  if (host_ && host_->workWaitsForAFrame()) {
    landingAsked_ = true;
    host_->runBetweenFrames([this, alive = lifetime_.weak()] {
      MainThread::post(alive, [this] {
        // Cleared before the retry, which may find newer work waiting and schedule another
        // landing.
        landingAsked_ = false;
        askOnceLanded();
      });
    });
    return;
  }
  // Emptied before anything is called, so waiting() is already false and the callback may itself
  // ask again.
  const std::function<void(Answer)> answered = std::exchange(answered_, nullptr);
  if (!answered) return;
  if (set_.busy()) {
    Log::line(QStringLiteral("\t\twas busy on a change of the set"));
    return;
  }
  if (!changes_.changed()) {
    answered(Answer::Unchanged);
    return;
  }
  if (host_ && host_->fullscreenWouldHideAModal()) host_->leaveFullscreen();
  const QString name = set_.name();
  set_.hold(true);
  const int answer = Alert::show(
      name.isEmpty() ? QStringLiteral("Save changes to the new project?")
                     : QStringLiteral("Save changes to “%1”?").arg(name),
      QStringLiteral("The changes made since the project was opened or saved are lost if you "
                     "don't save them."),
      {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")}, 0, 2);
  set_.hold(false);
  answered(answer == 0 ? Answer::Save : answer == 1 ? Answer::DontSave : Answer::Cancel);
}
