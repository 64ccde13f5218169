// What a performer sees after importing media of every kind into ZAPH and
// playing each on a layer: only the program's own windows, the ones it means
// to show. A page that renders off screen, a composition, a live input or a
// tap opens nothing more; X's own list of mapped windows says so, and so
// does Qt's list of visible windows.
#include "app/capture/QKSGController.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/VidSourceObject.h"
#include "app/shell/AppController.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ScreenWindows.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An empty result means the file could not be opened or was written short, so mediaFiles() can
// check this path in the same loop as the others.
QString writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return {};
  return path;
}

// The test body creates tapSource_ itself, and must do so before importAll(), which reads that
// layer's name to make the tap.
class WindowsOnScreenInZaph : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    UserDefaults::standard().resetForTesting();
    folder_ = TestEnvironment::makeTempDir(QStringLiteral("media-kinds"));
    controller_ = std::make_unique<AppController>();
  }
  // GoogleTest runs TearDown() even after SetUp() has skipped, and then there is no controller to
  // take down.
  void TearDown() override {
    if (!controller_) return;
    tapSource_.reset();  // before the compositor it reports to
    controller_->compositorObject()->deleteAllLayers();
    controller_->applicationWillTerminate();
    controller_.reset();
  }

  // One file of each kind the loader takes from disk.
  QStringList mediaFiles() {
    QStringList paths;
    QString error;
    paths << TestClip::create(TestClipSpec{}, QStringLiteral("movie.mov"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    const QString stillPath = folder_ + QStringLiteral("/still.png");
    EXPECT_TRUE(still.save(stillPath));
    paths << stillPath;
    paths << writeShaderComposition(folder_, QStringLiteral("green.qtz"),
                                    QStringLiteral("void main() { gl_FragColor = vec4(0.0, "
                                                   "amount, 0.0, 1.0); }"),
                                    QStringLiteral("amount"), QStringLiteral("QCNumberPort"), 1.0);
    paths << writeFile(folder_ + QStringLiteral("/page.html"),
                       "<html><body style='background:#c08020'><h1>A page</h1></body></html>");
    for (const QString& path : paths) EXPECT_FALSE(path.isEmpty());
    return paths;
  }

  // Fills the first page in two rounds: the files from disk through the loader's queue, then what
  // has no file there (blank text, URL, tap, capture input) through the page and input
  // controllers. A failed ASSERT in here returns from this function only; the test body still goes
  // on to its own count of the files.
  void importAll() {
    QKFileLoader* loader = controller_->fileLoaderObject();
    loader->addTheseFilesToQueue(mediaFiles(), nullptr, 0, false);
    ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
    QKPageController* pages = controller_->pageController();
    const long page = pages->pages().front()->uniqueFileId();
    pages->addBlankTextFileToPageWithId(page, 4);
    pages->addNewURLFileToPageWithId(page, 5);
    pages->addTapNamed(tapSource_->layerName(), page, 6);
    QKSGController* inputs = controller_->SGController();
    // A machine may have no free capture device, so the input is optional and the test's count
    // leaves it out.
    if (const auto device = inputs->firstFreeDevice()) inputs->addInput(*device);
    ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  }

  // Cells of a page can be null, so those are passed over. The shared pointers keep each file
  // alive while the test plays it.
  std::vector<std::shared_ptr<QKFile>> importedFiles() const {
    std::vector<std::shared_ptr<QKFile>> files;
    for (const auto& cell : controller_->pageController()->pages().front()->contents())
      if (cell) files.push_back(cell);
    return files;
  }

  // The condition is never true, so this handles events for the whole time instead of just
  // sleeping, and windows that are about to open get to do so.
  void settle(double seconds) {
    MainThread::processUntil([] { return false; }, seconds);
  }

  // Waits first, so that a window opening late is counted too, and reads both lists before the
  // screenshot. The picture is taken only when a list has an entry, with `when` in its name. The
  // checks are EXPECTs, so one stray window doesn't keep the remaining files from being played.
  void expectOnlyMeantWindows(const QString& when) {
    settle(1.0);
    const QStringList mapped = ScreenWindows::unmeantMappedWindows();
    const QStringList visible = ScreenWindows::unmeantVisibleWindows();
    if (!mapped.isEmpty() || !visible.isEmpty())
      saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                     QStringLiteral("windows-on-screen-%1").arg(when));
    EXPECT_TRUE(mapped.isEmpty()) << when.toStdString() << ": X maps "
                                  << mapped.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(visible.isEmpty())
        << when.toStdString() << ": Qt shows " << visible.join(QStringLiteral(", ")).toStdString();
  }

  QString folder_;
  std::unique_ptr<AppController> controller_;
  std::shared_ptr<Layer> tapSource_;
};

TEST_F(WindowsOnScreenInZaph, EveryMediaKindImportedAndPlayedShowsOnlyTheProgramsWindows) {
  // If X listed nothing at all under xcb, the empty lists of unmeant windows further down would
  // prove nothing.
  ASSERT_FALSE(ScreenWindows::mappedOnRoot().isEmpty() &&
               QGuiApplication::platformName() == QStringLiteral("xcb"))
      << "X lists the program's windows";
  Compositor* compositor = controller_->compositorObject();
  tapSource_ = compositor->createNewLayer();
  auto layer = compositor->createNewLayer();
  importAll();
  const auto files = importedFiles();
  // Four files from disk plus the text, the URL and the tap make seven.
  ASSERT_GE(files.size(), 7u);
  expectOnlyMeantWindows(QStringLiteral("imported"));

  for (const auto& file : files) {
    layer->triggerFile(file);
    MainThread::processUntil(
        [&] {
          // The layer may have no source yet, or one that still holds another file, so both are
          // checked.
          VidSourceObject* source = layer->currentSource();
          return source && source->currentFile() == file;
        },
        10.0);
    // With the second that expectOnlyMeantWindows() waits, each file gets 1.5 s of handled events
    // before the windows are listed.
    settle(0.5);
    expectOnlyMeantWindows(QStringLiteral("playing-%1").arg(file->name()));
  }
}

}  // namespace
