// Quitting while the JACK server does not answer.
#include "app/shell/AppController.h"

#include "framework/datasource/MIDIManager.h"
#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Continues the stopped server once `quit` has ended, or after a minute if
// it has not: a quit that waits for the server ends only then.
class ServerHold {
 public:
  explicit ServerHold(pid_t server) : server_(server) {
    releaser_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      quitEnded_.wait_for(lock, std::chrono::minutes(1), [this] { return ended_; });
      continuedBeforeTheEnd_ = !ended_;
      ::kill(server_, SIGCONT);
    });
  }
  ~ServerHold() { quitEnded(); }
  void quitEnded() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    quitEnded_.notify_all();
    if (releaser_.joinable()) releaser_.join();
  }
  bool continuedBeforeTheEnd() const { return continuedBeforeTheEnd_; }

 private:
  const pid_t server_;
  std::mutex mutex_;
  std::condition_variable quitEnded_;
  bool ended_ = false;
  bool continuedBeforeTheEnd_ = false;
  std::thread releaser_;
};

TEST(AppControllerQuitJack, QuitEndsWhileTheServerDoesNotAnswerAndLogsTheClientsLeft) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  LogCapture log;
  auto controller = std::make_unique<AppController>();
  ASSERT_TRUE(controller->midiManagerObject()->endpointsOpen());

  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  {
    ServerHold hold(jack.pid());
    controller->applicationWillTerminate();
    controller.reset();
    hold.quitEnded();
    EXPECT_FALSE(hold.continuedBeforeTheEnd()) << "the quit waited for the server";
  }
  // "To ZAPH" and "From ZAPH", and the audio device's watch.
  const QStringList left = log.lines().filter(QStringLiteral("is left open"));
  for (const char* client : {"\"ZAPH in\"", "\"ZAPH out\"", "\"ZAPH audio watch\""})
    EXPECT_EQ(left.filter(QLatin1String(client)).size(), 1) << client << " in:\n"
                                                            << left.join('\n').toStdString();

  // The server answers again: the closes left open end, and what their
  // clients' calls reach is still there.
  EXPECT_TRUE(JackClientClosing::waitUntilNoneStuck(30.0));
}

}  // namespace
