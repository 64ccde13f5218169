// The JACK clients that a library opens and closes itself, through libjack's
// own functions as RtMidi does, when their server dies under them.
#include "platform/foundation/JackClientOpening.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <memory>

namespace {

void noteShutDown(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

// A library's client, whose server quits: the process's next open, which
// fails, has libjack close and free it, and the library's own close after
// that leaves it alone (it called through what libjack had freed). A client
// the library opens on the next server is closed as any.
TEST(JackClientOpening, ALibrarysCloseLeavesAClientLibjackFreedAfterItsServerWentAlone) {
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  jack_client_t* library = jack_client_open("library", JackNoStartServer, nullptr);
  ASSERT_NE(library, nullptr);
  std::atomic<bool> shutDown{false};
  jack_on_shutdown(library, &noteShutDown, &shutDown);
  ASSERT_EQ(jack_activate(library), 0);

  jack.reset();
  ASSERT_TRUE(waitFor([&] { return shutDown.load(); }, 30.0));
  EXPECT_EQ(jack_client_open("after", JackNoStartServer, nullptr), nullptr);
  EXPECT_EQ(jack_client_close(library), 0);

  JackServer next;
  ASSERT_TRUE(next.ready()) << next.error().toStdString();
  jack_client_t* again = jack_client_open("library", JackNoStartServer, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(jack_client_close(again), 0);
}

}  // namespace
