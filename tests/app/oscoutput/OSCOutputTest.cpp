/*
 * Checks the plug-in that sends data source values as OSC messages. A row ties an address to a
 * source; a changed value goes into the sender's queue, and each tick, run by DSCProc() directly
 * or by dsc.threadProc(), empties the queue into one bundle for the chosen port. The first tests
 * read the queue before a tick drains it, or edit rows and snapshots. The last ones choose a port
 * that leads to a real liblo server on loopback and compare what arrives there.
 */
#include "app/plugins/oscoutput/OSCOutput.h"
#include "app/plugins/oscoutput/OSCOutputSender.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/osc/OSCOutPort.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OutputPluginHost.h"
#include "tests/support/Screenshot.h"

#include <lo/lo.h>

#include <limits>
#include <mutex>

namespace {

class OSCOutputTest : public OutputPluginHost {
 protected:
  OSCOutputTest() {
    // The manager has to exist before the plug-in is made, since oscManager() would return null
    // until then.
    osc = std::make_unique<QKOSCManager>(this);
    outputUnderTest = output = make<OSCOutput>();
  }
  // The plug-ins go in the destructor's body, while osc is still alive; members are destroyed only
  // after it.
  ~OSCOutputTest() override { manager->deleteAllPlugins(); }
  QKOSCManager* oscManager() override { return osc.get(); }

  using Queue = std::vector<std::pair<QByteArray, float>>;
  // Encodes an address as the sender's queue holds it, so expected queues can be compared byte for
  // byte.
  static QByteArray address(const char* text) {
    return OSCFloatBundleWriter::encodeAddress(QString::fromLatin1(text));
  }
  QStringList addresses() const {
    QStringList list;
    for (int row = 0; row < static_cast<int>(output->items().size()); ++row)
      list << output->cellValue(row, 0).toString();
    return list;
  }

  std::unique_ptr<QKOSCManager> osc;
  OSCOutput* output = nullptr;
};

TEST_F(OSCOutputTest, ATickQueuesEveryChangeOfItsRowsInPushOrder) {
  auto [a, b] = bindTwoRows();
  // Empties the queue of anything that binding the rows put there, so only the changes below are
  // compared.
  output->sender()->DSCProc();
  a->setValue(0.3f);
  // The same value again is no change and adds nothing. The later 0.7 is queued behind b's 0.5 and
  // does not replace a's earlier 0.3.
  a->setValue(0.3f);
  b->setValue(0.5f);
  a->setValue(0.7f);
  EXPECT_EQ(
      output->sender()->queued(),
      (Queue{{address("/ZAPH/1"), 0.3f}, {address("/ZAPH/2"), 0.5f}, {address("/ZAPH/1"), 0.7f}}));
  output->sender()->DSCProc();  // no port: dropped
  EXPECT_TRUE(output->sender()->queued().empty());
}

TEST_F(OSCOutputTest, SoloMutesOtherRowsWithoutRecordingTheirValues) {
  auto [a, b] = bindTwoRows();
  output->sender()->DSCProc();
  output->soloToggleUsed(1);
  // Solo is already on when the selection moves, and it has to follow: only the selected row's
  // value is queued below.
  output->selectRow(1);
  a->setValue(0.4f);
  b->setValue(0.4f);
  EXPECT_EQ(output->sender()->queued(), (Queue{{address("/ZAPH/2"), 0.4f}}));
  output->soloToggleUsed(0);
  a->setValue(0.4f);  // pushed while muted, so not recorded: it goes now
  EXPECT_EQ(output->sender()->queued().back(), (std::pair{address("/ZAPH/1"), 0.4f}));
}

TEST_F(OSCOutputTest, NewRowsTakeTheLowestFreeAddress) {
  // The plug-in starts with one row, so two more make three.
  output->createItem();
  output->createItem();
  EXPECT_EQ(addresses(), (QStringList{"/ZAPH/1", "/ZAPH/2", "/ZAPH/3"}));
  output->selectRow(1);
  output->deleteKeyPressed();
  output->createItem();
  EXPECT_EQ(addresses().last(), QStringLiteral("/ZAPH/2"));
  // The rows now read 1, 3, 2. Row 2 becomes a second 3 before row 1 gives up the first, so 3 must
  // still count as taken while 2 is free again.
  output->setCellValue(2, 0, QStringLiteral("/ZAPH/3"));
  output->setCellValue(1, 0, QStringLiteral("/x"));
  output->createItem();
  EXPECT_EQ(addresses().last(), QStringLiteral("/ZAPH/2"));
  // Row 3 gives up 2 and row 0 then swaps 1 for it, which leaves 1 as the lowest free number even
  // though the new row comes last.
  output->setCellValue(3, 0, QStringLiteral("/y"));
  output->setCellValue(0, 0, QStringLiteral("/ZAPH/2"));
  output->createItem();
  EXPECT_EQ(addresses(), (QStringList{"/ZAPH/2", "/x", "/ZAPH/3", "/y", "/ZAPH/1"}));
}

TEST_F(OSCOutputTest, AnAddressEditNeedsALeadingSlashAndNoPatternCharacters) {
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"/fader/1", true}, {"/ZAPH/é", true}, {"", false},      {"fader", false},
               {"/a b", false},    {"/a\tb", false},  {"/a#", false},   {"/a*", false},
               {"/a,b", false},    {"/a?", false},    {"/a[1]", false}, {"/a{b}", false}};
  LogCapture log;
  for (const auto& c : cases) {
    // Puts a known address back before each case, so a refused edit can be seen to leave it in
    // place.
    output->setCellValue(0, 0, QStringLiteral("/ZAPH/1"));
    EXPECT_EQ(output->setCellValue(0, 0, QString::fromUtf8(c.typed)), c.accepted) << c.typed;
    EXPECT_EQ(addresses().front(),
              c.accepted ? QString::fromUtf8(c.typed) : QStringLiteral("/ZAPH/1"));
  }
  EXPECT_FALSE(output->setCellValue(0, 0, 3));  // not text
}

TEST_F(OSCOutputTest, AStoredInvalidAddressLoadsAndSavesUnchangedAndSendsNothing) {
  const QVariantMap snapshot{
      {OSCOutput::kOutputPortName, QStringLiteral("Missing")},
      {OSCOutput::kItemArray, QVariantList{QVariantMap{{"address", "no slash"},
                                                       {"syncArray", QStringList{"T", "a"}},
                                                       {"syncFlag", true}},
                                           42}}};
  auto a = addSource(QStringLiteral("a"));
  LogCapture log;
  // The entry 42 is no dictionary and is skipped with a log line, leaving one row. The port it
  // names does not exist, so the menu shows none.
  output->loadSnapshot(snapshot);
  ASSERT_EQ(output->items().size(), 1u);
  EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), OutputPlugin::kNone);
  a->setValue(0.5f);
  // Two values reach the row with the invalid address, yet the log gets one line about it, not one
  // for each value.
  a->setValue(0.6f);
  EXPECT_TRUE(output->sender()->queued().empty());
  EXPECT_EQ(log.lines().filter(QStringLiteral("is no OSC address")).size(), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("not a dictionary")));
  // The address is saved as it was loaded, invalid or not, but the missing port's name is not
  // kept.
  const QVariantMap saved = output->createSnapshot();
  EXPECT_EQ(saved.value(OSCOutput::kItemArray).toList().front().toMap().value("address"),
            QVariant(QStringLiteral("no slash")));
  EXPECT_EQ(saved.value(OSCOutput::kOutputPortName), QVariant(QStringLiteral("<none>")));
}

// A liblo server on loopback: every bundle it gets and the floats in it.
// A bundle counts once its last message is in (liblo hands a bundle's
// start, messages and end to its thread one after the other).
class Receiver {
 public:
  // With no port given, liblo picks a free one, which port() reports to the test.
  Receiver() : thread_(lo_server_thread_new(nullptr, nullptr)) {
    lo_server server = lo_server_thread_get_server(thread_);
    lo_server_add_bundle_handlers(server, &Receiver::bundleStart, &Receiver::bundleEnd, this);
    // A null path matches every address, and the type "f" lets in only messages with a single
    // float, which is why message() can read argv[0]->f without checking.
    lo_server_thread_add_method(thread_, nullptr, "f", &Receiver::message, this);
    lo_server_thread_start(thread_);
  }
  // Freeing the server thread also stops it, so no handler runs once the mutex and the vectors are
  // destroyed.
  ~Receiver() { lo_server_thread_free(thread_); }
  int port() const { return lo_server_thread_get_port(thread_); }
  std::vector<std::vector<std::pair<std::string, float>>> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reset under the same lock as the bundles, so the count and the list start over together.
    ended_ = 0;
    return std::exchange(bundles_, {});
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list's size would not do here: a bundle is added at its start, before its messages are
    // in.
    return ended_;
  }

 private:
  static int bundleStart(lo_timetag, void* self) {
    auto* receiver = static_cast<Receiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    receiver->bundles_.emplace_back();
    return 0;
  }
  static int bundleEnd(void* self) {
    auto* receiver = static_cast<Receiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    ++receiver->ended_;
    return 0;
  }
  static int message(const char* path, const char*, lo_arg** argv, int, lo_message, void* self) {
    auto* receiver = static_cast<Receiver*>(self);
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    // A message that comes before any bundle has started has nowhere to go and is dropped.
    if (!receiver->bundles_.empty()) receiver->bundles_.back().emplace_back(path, argv[0]->f);
    return 0;
  }
  lo_server_thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<std::pair<std::string, float>>> bundles_;
  std::size_t ended_ = 0;
};

TEST_F(OSCOutputTest, ALoopbackListenerGetsOneBundleATickUntilThePortIsDeleted) {
  Receiver receiver;
  const auto port = osc->createNewOutputToAddress(QStringLiteral("127.0.0.1"), receiver.port(),
                                                  QStringLiteral("Listener"));
  MainThread::processUntil([] { return false; }, 0.05);  // the port list follows
  auto [a, b] = bindTwoRows();
  dsc.threadProc();  // the values the subscriptions started with: no port yet
  output->choosePort(QStringLiteral("Listener"));
  ASSERT_EQ(output->outPort(), port);
  a->setValue(0.25f);  // chosen: every row's next value goes, unchanged too
  b->setValue(0.0f);
  dsc.threadProc();
  dsc.threadProc();  // nothing queued: nothing sent
  a->setValue(1.0f);
  dsc.threadProc();
  // The server receives on its own thread, so both bundles must have ended before take(). The
  // empty tick in between must leave no trace; an empty bundle would show up below as an empty
  // list.
  ASSERT_TRUE(waitFor([&] { return receiver.count() >= 2; }));
  using Bundle = std::vector<std::pair<std::string, float>>;
  EXPECT_EQ(receiver.take(),
            (std::vector<Bundle>{{{"/ZAPH/1", 0.25f}, {"/ZAPH/2", 0.0f}}, {{"/ZAPH/1", 1.0f}}}));

  if (QKWindow* window = output->window()) {
    window->show();
    saveScreenshot(window->grab().toImage(), QStringLiteral("osc-output"));
  }

  // The port pointer is cleared within this call, while the stored name and the menu follow
  // through the main loop.
  osc->removeOutput(port);
  EXPECT_EQ(output->outPort(), nullptr);  // at once
  MainThread::processUntil([&] { return output->outputPortName().isEmpty(); }, 2.0);
  EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), OutputPlugin::kNone);
}

// NaN and infinities are not sent: a real liblo listener gets only the
// finite values, and the log one line for the lot.
TEST_F(OSCOutputTest, NaNAndInfinitiesAreNotSent) {
  Receiver receiver;
  const auto port = osc->createNewOutputToAddress(QStringLiteral("127.0.0.1"), receiver.port(),
                                                  QStringLiteral("Listener"));
  MainThread::processUntil([] { return false; }, 0.05);  // the port list follows
  auto [a, b] = bindTwoRows();
  dsc.threadProc();
  output->choosePort(QStringLiteral("Listener"));
  ASSERT_EQ(output->outPort(), port);
  // Starts the log's limits afresh, so messages from earlier tests cannot affect the one line
  // counted below.
  Log::resetLimits();
  LogCapture log;
  a->setValue(std::numeric_limits<float>::quiet_NaN());
  b->setValue(std::numeric_limits<float>::infinity());
  a->setValue(-std::numeric_limits<float>::infinity());
  // The only finite value of this tick, so the first bundle holds it alone, although three others
  // were pushed before it.
  b->setValue(0.5f);
  dsc.threadProc();
  // A finite value after NaN and an infinity on the same row must still go out.
  a->setValue(0.25f);
  dsc.threadProc();
  ASSERT_TRUE(waitFor([&] { return receiver.count() >= 2; }));
  using Bundle = std::vector<std::pair<std::string, float>>;
  EXPECT_EQ(receiver.take(), (std::vector<Bundle>{{{"/ZAPH/2", 0.5f}}, {{"/ZAPH/1", 0.25f}}}));
  EXPECT_EQ(log.lines().filter(QStringLiteral("not a finite number")).size(), 1)
      << log.lines().join(u'\n').toStdString();
  osc->removeOutput(port);
}

}  // namespace
