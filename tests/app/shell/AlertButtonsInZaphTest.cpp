// The missing-files alert a project load raises in the running program lays
// out its three buttons whole, each inside the alert and as wide as its
// title needs, in the shipped font and in a large one (a message box no
// wider than its share of the screen squeezes its buttons otherwise).
#include "app/shell/AppController.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct AlertCase {
  const char* name;
  int pointSize;  // 0: the shipped font
};

const AlertCase kCases[] = {{"shipped-font", 0}, {"large-font", 28}};

// Checks the box from inside its own event loop, then skips relinking.
void checkButtonsWhole(QMessageBox* box, const QString& name) {
  saveScreenshot(box->screen()->grabWindow(box->winId()).toImage(),
                 QStringLiteral("missing-files-alert-") + name);
  ASSERT_EQ(box->buttons().size(), QKFileLoader::kMissingFilesButtons.size());
  for (QAbstractButton* button : box->buttons()) {
    SCOPED_TRACE(button->text().toStdString());
    const QRect place(button->mapTo(box, QPoint(0, 0)), button->size());
    EXPECT_TRUE(box->rect().contains(place)) << "cut off at the alert's edge";
    EXPECT_GE(button->width(), button->sizeHint().width()) << "its title is cut";
  }
  for (QAbstractButton* button : box->buttons())
    if (button->text() == QKFileLoader::kMissingFilesButtons[1]) button->click();
}

TEST(AlertButtonsInZaph, TheMissingFilesAlertShowsItsButtonsWhole) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  UserDefaults::standard().resetForTesting();
  AppController controller;
  const QFont shipped = QApplication::font();
  ScopedEnvironmentVariable shownBoxes{"ZAPH_HEADLESS_ALERTS"};  // a real box, as on stage
  const QString folder = TestEnvironment::makeTempDir(QStringLiteral("alert-buttons"));
  int fileId = 700;
  for (const AlertCase& c : kCases) {
    SCOPED_TRACE(c.name);
    QFont font = shipped;
    if (c.pointSize > 0) font.setPointSize(c.pointSize);
    QApplication::setFont(font);

    bool looked = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      look.stop();
      looked = true;
      checkButtonsWhole(box, QString::fromLatin1(c.name));
    });
    look.start(100);
    controller.fileLoaderObject()->addTheseSnapshotsToQueue(
        {QVariantMap{{"qkFileType", 6},
                     {"uniqueFileId", ++fileId},
                     {"name", "still"},
                     {"fullPath", folder + QStringLiteral("/gone/still.png")}}},
        controller.pageController()->firstPage().get(), 0, false);
    EXPECT_TRUE(MainThread::processUntil(
        [&] { return looked && !controller.fileLoaderObject()->loading(); }, 20));
    look.stop();
  }
  QApplication::setFont(shipped);
  controller.applicationWillTerminate();
}

}  // namespace
