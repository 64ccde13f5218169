/*
 * Drives the thumbnail generator through whole runs without a real web view or real time. Queuing
 * a file starts a run after a short delay; a page is then loaded, its finish or time-out leads to
 * a capture, the poster is set on the file and the next page follows, until the queue is empty and
 * the view is closed. The fake renderer stands for the page and the manual clock fires the delayed
 * calls, so a test sends an event and then advances the clock by the delay that should follow it.
 * The fixture's host maps IDs to files, which is how queued IDs find their way back to a file.
 */
#include "framework/media/QKFlashThumbnailGenerator.h"

#include "framework/media/MediaNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebArchive.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/framework/media/ThumbnailTestSupport.h"
#include "tests/support/ManualDelayedCalls.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// The generator's page, driven by the test: it records what it is asked,
// and the test sends the page's events and chooses its pictures.
class FakeRenderer : public WebThumbnailRenderer {
 public:
  void setListener(Listener* l) override { listener = l; }
  void prepare() override { prepared = true; }
  void close() override {
    prepared = false;
    ++closes;
  }
  bool isPrepared() const override { return prepared; }
  bool load(const QUrl& url) override {
    // Recorded before the refusal is decided, so a refused address still shows up in the list of
    // loads.
    loads << url.toString();
    loading = !refused.contains(url.toString());
    return loading;
  }
  bool loadArchive(const WebArchive& archive) override {
    // The prefix tells an archive load from a plain load of the same address.
    loads << QStringLiteral("archive:") + archive.mainResource().url.toString();
    loading = true;
    return true;
  }
  void stop() override {
    // Only a stop that interrupts a load is counted, so a stop on an idle view does not disturb
    // the tests' totals.
    if (loading) ++stops;
    loading = false;
  }
  bool isLoading() const override { return loading; }
  QImage render() override {
    ++renders;
    if (pictures.empty()) return {};
    QImage next = pictures.front();
    // The pictures are handed out in turn and the last one repeats: white then red gives white,
    // red, red and so on. With no pictures at all the result is a null image.
    if (pictures.size() > 1) pictures.pop_front();
    return next;
  }
  QImage icon() const override { return siteIcon; }
  QColor backgroundColor() const override { return Qt::white; }

  // The page's events, as the view sends them.
  void finish() {
    // Cleared before the listener hears of it, so that a load started from inside the callback is
    // not marked as over.
    loading = false;
    listener->pageFinished();
  }

  Listener* listener = nullptr;
  bool prepared = false;
  int closes = 0;
  QStringList loads;
  QStringList refused;  // addresses the view will not load
  bool loading = false;
  int stops = 0;
  int renders = 0;
  std::deque<QImage> pictures;  // the last one is kept
  QImage siteIcon;
};

// The default size is 4 to 3, like the poster. The smaller sizes serve as a site icon and as a
// picture for the blank test.
QImage filled(const QColor& color, int width = 480, int height = 360) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

QColor posterCentre(const QKFile& file) { return file.posterImage().pixelColor(40, 30); }

class ThumbnailGeneratorTest : public testing::Test {
 protected:
  // The preference lives in the shared user defaults, so it is set afresh here; a test that turned
  // it off would otherwise affect the next one.
  void SetUp() override {
    allowRemote(true);
    auto fake = std::make_unique<FakeRenderer>();
    // The generator takes ownership of the renderer, so this plain pointer is good only as long as
    // the generator lives.
    renderer = fake.get();
    generator = std::make_unique<QKFlashThumbnailGenerator>(std::move(fake), calls);
    generator->setAppController(&host);
  }

  static void allowRemote(bool allowed) {
    UserDefaults::standard().setValue(QKFlashThumbnailGenerator::kLoadRemoteDefault,
                                      allowed ? 1 : 0);
  }

  std::shared_ptr<TestWebFile> webFile(const QString& address) {
    auto file = std::make_shared<TestWebFile>(&compositor, nextId++);
    file->setUrlString(address);
    // The generator's queue holds IDs, so a file has to be registered with the host before its
    // turn comes.
    host.files[file->uniqueFileId()] = file;
    return file;
  }
  std::shared_ptr<TestWebFile> local(const QString& name) {
    return webFile(QStringLiteral("file:///pages/%1.html").arg(name));
  }
  std::shared_ptr<TestWebFile> remote(const QString& name) {
    return webFile(QStringLiteral("http://example.com/%1").arg(name));
  }

  // The page in work finishes, drawn in `color`, and is captured.
  void finishDrawn(const QColor& color) {
    // Replaces the earlier pictures, so nothing left over from the previous page can be captured
    // for this one.
    renderer->pictures = {filled(color)};
    renderer->finish();
    // The capture also starts the next page's load, so calls to this helper can follow one another
    // with no further delay.
    calls.advance(QKFlashThumbnailGenerator::kCaptureDelay);
  }

  FakeCompositor compositor;
  FakeThumbnailHost host;
  ManualDelayedCalls calls;
  FakeRenderer* renderer = nullptr;
  // Declared after the clock, the host and the compositor, and so destroyed before them: the
  // generator can still cancel its calls on the clock while it goes away.
  std::unique_ptr<QKFlashThumbnailGenerator> generator;
  long nextId = 100;
};

TEST_F(ThumbnailGeneratorTest, LocalFilesGoAheadOfRemotePagesAndAFileIsQueuedOnce) {
  const auto r1 = remote("one"), r2 = remote("two"), r3 = remote("three");
  const auto l1 = local("first"), l2 = local("second");
  // The local file comes last but goes to the front, and the repeats of r1 and l1 add nothing,
  // which leaves l1, r1, r2, r3.
  for (const auto& file : {r1, r2, r3, l1, r1, l1}) generator->addFileToQueue(file);
  EXPECT_EQ(generator->queue(), (std::deque<long>{l1->uniqueFileId(), r1->uniqueFileId(),
                                                  r2->uniqueFileId(), r3->uniqueFileId()}));
  EXPECT_TRUE(renderer->prepared);
  EXPECT_TRUE(renderer->loads.isEmpty());  // the run starts a moment later
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  ASSERT_EQ(renderer->loads, QStringList{l1->urlString()});

  // A local file queued while a page is in work comes right after it.
  generator->addFileToQueue(l2);
  // The file in work counts as present although its page is already loading, so this adds no
  // second load of it.
  generator->addFileToQueue(l1);
  for (int page = 0; page < 5; ++page) finishDrawn(Qt::red);
  EXPECT_EQ(renderer->loads, (QStringList{l1->urlString(), l2->urlString(), r1->urlString(),
                                          r2->urlString(), r3->urlString()}));
  for (const auto& file : {l1, l2, r1, r2, r3}) EXPECT_EQ(posterCentre(*file), QColor(Qt::red));
  EXPECT_FALSE(generator->loading());
}

// Being queued and being loaded are separate results because the two conditions act at different
// moments: the preference when the file is added, the connection when its turn comes. Without a
// connection the page is queued but not loaded.
struct RemoteCase {
  const char* name;
  bool preference;
  bool internet;
  bool queued;
  bool loaded;
};

class ThumbnailRemoteTest : public ThumbnailGeneratorTest,
                            public testing::WithParamInterface<RemoteCase> {};

TEST_P(ThumbnailRemoteTest, RemotePagesNeedThePreferenceAndAConnection) {
  const RemoteCase& c = GetParam();
  // Has to come before the file is added, since that is when a remote page is accepted or turned
  // away.
  allowRemote(c.preference);
  host.internet = c.internet;
  LogCapture log;
  const auto page = remote("page");
  generator->addFileToQueue(page);
  EXPECT_EQ(generator->queue().size(), c.queued ? 1u : 0u);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  EXPECT_EQ(renderer->loads.size(), c.loaded ? 1 : 0);
  // Only a page that got into the queue and was then held back is logged; one turned away at the
  // door leaves no such line.
  EXPECT_EQ(log.contains(QStringLiteral("blocked by prefs or no connection")),
            c.queued && !c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Remote, ThumbnailRemoteTest,
                         testing::Values(RemoteCase{"Allowed", true, true, true, true},
                                         RemoteCase{"PreferenceOff", false, true, false, false},
                                         RemoteCase{"NoConnection", true, false, true, false},
                                         RemoteCase{"Neither", false, false, false, false}),
                         [](const testing::TestParamInfo<RemoteCase>& info) {
                           // The test framework builds the test's name from this, so the case
                           // names are single words without spaces or punctuation.
                           return std::string(info.param.name);
                         });

TEST_F(ThumbnailGeneratorTest, CapturesAMomentAfterTheFinishIntoAnEightyBySixtyPoster) {
  NotificationCounter reloads(MediaNotifications::kReloadAll);
  const auto page = local("page");
  generator->addFileToQueue(page);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  renderer->pictures = {filled(Qt::red)};
  renderer->finish();
  // Just short of the 0.1 s capture delay: nothing may be drawn yet. The next 0.01 s completes it.
  calls.advance(0.09);
  EXPECT_EQ(renderer->renders, 0);
  EXPECT_TRUE(page->posterImage().isNull());
  calls.advance(0.01);
  EXPECT_EQ(renderer->renders, 1);
  EXPECT_EQ(page->posterImage().size(), QSize(80, 60));
  EXPECT_EQ(posterCentre(*page), QColor(Qt::red));
  EXPECT_EQ(reloads.count(), 1);
  ASSERT_EQ(reloads.notes().front().object, generator.get());

  // The queue has run empty: the view is closed a moment later.
  EXPECT_EQ(renderer->closes, 0);
  calls.advance(QKFlashThumbnailGenerator::kCloseDelay);
  EXPECT_EQ(renderer->closes, 1);
  // Neither the page's time-out nor the closing call is left waiting once the view is closed.
  EXPECT_EQ(calls.pendingCount(), 0);
}

// The set the pages belong to goes while one is drawn: the page's late
// finish gives no poster, nothing queued is drawn, the view closes, and the
// next set's page is drawn as ever.
TEST_F(ThumbnailGeneratorTest, ADroppedRunGivesNoPosterAndTheNextRunDrawsItsPages) {
  const auto drawn = local("drawn"), queued = local("queued");
  generator->addFileToQueue(queued);
  // Before a run starts, a local file goes to the very front, so the one added second is loaded
  // first.
  generator->addFileToQueue(drawn);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  ASSERT_EQ(renderer->loads, QStringList{drawn->urlString()});

  generator->dropQueue();
  EXPECT_TRUE(generator->queue().empty());
  EXPECT_FALSE(generator->loading());
  EXPECT_EQ(renderer->stops, 1);
  renderer->pictures = {filled(Qt::red)};
  renderer->finish();
  // The load time-out is the longest wait in play, so a capture, time-out or next load left over
  // from the dropped run would show by now. The closing of the view falls within it too.
  calls.advance(QKFlashThumbnailGenerator::kLoadTimeout);
  EXPECT_EQ(renderer->renders, 0);
  EXPECT_TRUE(drawn->posterImage().isNull());
  EXPECT_TRUE(queued->posterImage().isNull());
  EXPECT_EQ(renderer->loads.size(), 1);
  EXPECT_EQ(renderer->closes, 1);

  const auto next = local("next");
  generator->addFileToQueue(next);
  // The earlier run closed the view, so this also shows that a closed generator can be started
  // again.
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  finishDrawn(Qt::blue);
  EXPECT_EQ(posterCentre(*next), QColor(Qt::blue));
  EXPECT_FALSE(generator->loading());
}

// What a page that does not finish can still yield. With some data, the drawn picture is used
// unless it is blank; otherwise the site icon is used, and without an icon there is no poster.
struct TimeoutCase {
  const char* name;
  bool someData;
  bool blank;  // what was drawn is only the background
  bool siteIcon;
  QColor poster;  // invalid: no poster
};

class ThumbnailTimeoutTest : public ThumbnailGeneratorTest,
                             public testing::WithParamInterface<TimeoutCase> {};

TEST_P(ThumbnailTimeoutTest, APageThatNeverFinishesIsCapturedAtItsTimeout) {
  const TimeoutCase& c = GetParam();
  LogCapture log;
  const auto hanging = remote("hanging");
  const auto next = local("next");
  generator->addFileToQueue(hanging);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  // Added only once the remote page is loading, because a local file queued earlier would have
  // gone ahead of it.
  generator->addFileIDToQueue(next->uniqueFileId());
  renderer->pictures = {filled(c.blank ? Qt::white : Qt::blue)};
  if (c.siteIcon) renderer->siteIcon = filled(Qt::green, 16, 16);
  // This event is what tells the generator that some of the page arrived. Without it the blue
  // picture is ignored, as the case with only an icon shows.
  if (c.someData) renderer->listener->pageProgressed();

  // Stops 0.01 s short of the limit, so the two checks pin the time-out to its exact moment.
  calls.advance(QKFlashThumbnailGenerator::kLoadTimeout - 0.01);
  EXPECT_EQ(renderer->stops, 0);
  calls.advance(0.01);
  EXPECT_EQ(renderer->stops, 1);       // stopped at 8 s
  renderer->listener->pageFinished();  // too late: ignored
  // The capture, and a blank picture's retries.
  calls.advance((QKFlashThumbnailGenerator::kBlankRetries + 1) *
                QKFlashThumbnailGenerator::kCaptureDelay);

  // By now a blank picture has had its first capture and all its retries, so the decision between
  // picture, icon and nothing has been made.
  EXPECT_EQ(hanging->posterImage().isNull(), !c.poster.isValid());
  if (c.poster.isValid()) {
    EXPECT_EQ(posterCentre(*hanging), c.poster);
  }
  EXPECT_EQ(log.contains(QStringLiteral("the page drew nothing")), !c.poster.isValid());
  // The run goes on with the next file.
  EXPECT_EQ(renderer->loads.last(), next->urlString());
}

INSTANTIATE_TEST_SUITE_P(
    Timeout, ThumbnailTimeoutTest,
    testing::Values(TimeoutCase{"DataAndIcon", true, false, true, QColor(Qt::blue)},
                    TimeoutCase{"DataOnly", true, false, false, QColor(Qt::blue)},
                    TimeoutCase{"IconOnly", false, false, true, QColor(Qt::green)},
                    TimeoutCase{"Nothing", false, false, false, QColor()},
                    TimeoutCase{"BlankDataAndIcon", true, true, true, QColor(Qt::green)},
                    TimeoutCase{"BlankData", true, true, false, QColor()}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

TEST_F(ThumbnailGeneratorTest, PagesThatAskForAPasswordOrFailAreSkippedWithoutAPoster) {
  LogCapture log;
  NotificationCounter reloads(MediaNotifications::kReloadAll);
  const auto secret = remote("secret");
  const auto gone = remote("gone");
  const auto good = remote("good");
  for (const auto& file : {secret, gone, good}) generator->addFileToQueue(file);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);

  renderer->listener->pageNeedsAuthentication(QUrl(secret->urlString()));
  // A request for a password ends the load at once instead of waiting for the time-out.
  EXPECT_EQ(renderer->stops, 1);
  renderer->listener->pageFinished();  // the refused page's own end: ignored
  // The next page starts only after this delay, so the failure sent below belongs to the second
  // page and not to the first.
  calls.advance(QKFlashThumbnailGenerator::kSkipDelay);
  renderer->listener->pageFailed(QStringLiteral("connection refused"));
  calls.advance(QKFlashThumbnailGenerator::kSkipDelay);
  finishDrawn(Qt::red);

  EXPECT_TRUE(secret->posterImage().isNull());
  EXPECT_TRUE(gone->posterImage().isNull());
  EXPECT_EQ(posterCentre(*good), QColor(Qt::red));
  // Only the good page is drawn; the two skipped ones do not reach a capture.
  EXPECT_EQ(renderer->renders, 1);
  // One reload for each of the three pages, whether or not it got a poster.
  EXPECT_EQ(reloads.count(), 3);
  EXPECT_TRUE(
      log.contains(QStringLiteral("URL required authorization on thumbnail creation: skipping")));
  EXPECT_TRUE(log.contains(QStringLiteral("connection refused")));
}

TEST_F(ThumbnailGeneratorTest, ARunWithNothingQueuedPostsOneReloadAndClosesTheView) {
  NotificationCounter reloads(MediaNotifications::kReloadAll);
  // With remote pages turned off the file is not queued, which leaves the run with an empty queue
  // from the start.
  allowRemote(false);
  generator->addFileToQueue(remote("refused"));  // not queued, but a run starts
  EXPECT_TRUE(generator->loading());
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  EXPECT_EQ(reloads.count(), 1);
  EXPECT_FALSE(generator->loading());
  EXPECT_EQ(renderer->closes, 0);
  calls.advance(QKFlashThumbnailGenerator::kCloseDelay);
  EXPECT_EQ(renderer->closes, 1);
  // Closing the view posts no reload of its own.
  EXPECT_EQ(reloads.count(), 1);
}

TEST_F(ThumbnailGeneratorTest, FilesThatCannotBeShownGetNoPosterAndTheRunGoesOn) {
  LogCapture log;
  // A plain file with no web page behind it: the host finds it, but there is nothing for the view
  // to show.
  auto other = QKFile::createWithName(QStringLiteral("movie"), &compositor);
  host.files[other->uniqueFileId()] = other;
  const auto flash = local("clip");
  // The capital letters check that Flash is recognised by its extension in either case.
  flash->setUrlString(QStringLiteral("file:///pages/clip.SWF"));
  const auto noAddress = webFile(QString());  // a broken archive leaves neither
  const auto emptyArchive = webFile(QString());
  WebResource empty;
  empty.url = QUrl(QStringLiteral("http://archived.example/"));
  empty.mimeType = QStringLiteral("text/html");
  // This archive has an address and a type but no data, and that is enough to pass it over without
  // asking the view.
  emptyArchive->setWebArchive(WebArchive(empty));
  const auto refused = local("refused");
  const auto good = local("good");

  // IDs are queued in the order given, even for local files, so the good page comes last and is
  // reached only if all the others are passed.
  generator->addFileIDToQueue(4242);  // no such file (deleted)
  for (const auto& id :
       {other->uniqueFileId(), flash->uniqueFileId(), noAddress->uniqueFileId(),
        emptyArchive->uniqueFileId(), refused->uniqueFileId(), good->uniqueFileId()})
    generator->addFileIDToQueue(id);
  renderer->refused << refused->urlString();
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  // A single start delay takes the run past all six unusable entries. Just two get as far as the
  // view: the address it refuses and the good page.
  EXPECT_EQ(renderer->loads, (QStringList{refused->urlString(), good->urlString()}));
  // The five are the unknown ID, the plain file, the Flash file, the file without an address and
  // the empty archive. The refused load adds no line from the generator.
  EXPECT_EQ(log.lines().size(), 5);  // one line each (the view logs its own refusal)
  EXPECT_TRUE(log.contains(QStringLiteral("4242")));
  EXPECT_TRUE(log.contains(QStringLiteral("Flash")));

  finishDrawn(Qt::red);
  EXPECT_EQ(posterCentre(*good), QColor(Qt::red));
  for (const auto& file : {flash, noAddress, emptyArchive, refused})
    EXPECT_TRUE(file->posterImage().isNull());
  EXPECT_FALSE(generator->loading());
}

TEST_F(ThumbnailGeneratorTest, AWebArchiveIsLoadedAsAnArchive) {
  // With no address of its own, the file can be shown only through the archive it is given below.
  const auto saved = webFile(QString());
  WebResource main;
  main.url = QUrl(QStringLiteral("http://archived.example/page.html"));
  main.data = "<p>saved</p>";
  main.mimeType = QStringLiteral("text/html");
  saved->setWebArchive(WebArchive(main));
  generator->addFileToQueue(saved);
  EXPECT_EQ(generator->queue().size(), 1u);  // an archive is local
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  EXPECT_EQ(renderer->loads,
            QStringList{QStringLiteral("archive:http://archived.example/page.html")});
}

// The number of renders counts all captures, the first one included: white then red takes two.
struct BlankCase {
  const char* name;
  std::vector<QColor> pictures;  // invalid colour: no picture
  int renders;
  QColor poster;
};

class ThumbnailBlankGrabTest : public ThumbnailGeneratorTest,
                               public testing::WithParamInterface<BlankCase> {};

TEST_P(ThumbnailBlankGrabTest, ABlankPictureIsTakenAgainForTwoSecondsAtMost) {
  const BlankCase& c = GetParam();
  const auto page = local("page");
  generator->addFileToQueue(page);
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  // An invalid colour becomes a null image. The renderer repeats its last picture, so a list with
  // a single null image stays without a picture for good.
  for (const QColor& color : c.pictures)
    renderer->pictures.push_back(color.isValid() ? filled(color) : QImage());
  renderer->finish();
  // One capture per 0.1 s: after the last expected one, nothing more.
  for (int i = 0; i < c.renders; ++i) {
    // Checked before each step, so the captures have to come one per delay, not early and not in a
    // bunch.
    EXPECT_EQ(renderer->renders, i);
    calls.advance(QKFlashThumbnailGenerator::kCaptureDelay);
  }
  // Ten more capture delays, enough for an extra retry to show up in the count.
  calls.advance(1.0);
  EXPECT_EQ(renderer->renders, c.renders);
  EXPECT_EQ(page->posterImage().isNull(), !c.poster.isValid());
  if (c.poster.isValid()) {
    EXPECT_EQ(posterCentre(*page), c.poster);
  }
}

const QColor kWhite(Qt::white);
const QColor kRed(Qt::red);
// An invalid colour, used both for a capture that gives no picture and for a page that ends
// without a poster.
const QColor kNone;

// Gives one picture more than the number of blanks: blankThen(10, kRed) is ten white ones and then
// a red one, which the eleventh capture picks up.
std::vector<QColor> blankThen(int blanks, const QColor& drawn) {
  std::vector<QColor> pictures(std::size_t(blanks), kWhite);
  pictures.push_back(drawn);
  return pictures;
}

// A page gets 21 captures at most, the first and 20 retries. With 21 blanks the red picture would
// be the 22nd, so it is not reached and the finished page keeps its white poster, unlike a
// timed-out page, which gets its icon or nothing.
INSTANTIATE_TEST_SUITE_P(
    Blank, ThumbnailBlankGrabTest,
    testing::Values(BlankCase{"DrawnAtOnce", {kRed}, 1, kRed},
                    BlankCase{
                        "OneOtherColourIsNotBlank", {QColor(Qt::black)}, 1, QColor(Qt::black)},
                    BlankCase{"BlankOnce", {kWhite, kRed}, 2, kRed},
                    BlankCase{"BlankThreeTimes", {kWhite, kWhite, kWhite, kRed}, 4, kRed},
                    // A loaded machine: the images come a second after the finish.
                    BlankCase{"BlankForASecond", blankThen(10, kRed), 11, kRed},
                    BlankCase{"BlankForTwoSecondsKeepsTheBlank", blankThen(21, kRed), 21, kWhite},
                    BlankCase{"NoPictureThenDrawn", {kNone, kRed}, 2, kRed},
                    BlankCase{"NeverAPicture", {kNone}, 21, kNone}),
    [](const testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

TEST(ThumbnailBlankTest, APictureIsBlankOnlyWhenEveryPixelIsTheBackground) {
  QImage picture = filled(Qt::white, 40, 30);
  EXPECT_TRUE(QKFlashThumbnailGenerator::looksBlank(picture, Qt::white));
  EXPECT_FALSE(QKFlashThumbnailGenerator::looksBlank(picture, Qt::red));
  // The last pixel of the 40 by 30 picture: a scan that skipped pixels or ended early could miss
  // it.
  picture.setPixelColor(39, 29, Qt::black);
  EXPECT_FALSE(QKFlashThumbnailGenerator::looksBlank(picture, Qt::white));
  // A null image counts as blank, so a capture that failed is tried again just like an empty page.
  EXPECT_TRUE(QKFlashThumbnailGenerator::looksBlank(QImage(), Qt::white));
}

TEST_F(ThumbnailGeneratorTest, AGeneratorFreedMidRunLeavesNoCallBehind) {
  generator->addFileToQueue(local("page"));
  calls.advance(QKFlashThumbnailGenerator::kStartDelay);
  EXPECT_GT(calls.pendingCount(), 0);  // the time-out
  // The clock outlives the generator, so a call left on it would later run into a freed object.
  // The renderer pointer is dead from here on too.
  generator.reset();
  EXPECT_EQ(calls.pendingCount(), 0);
}

}  // namespace
