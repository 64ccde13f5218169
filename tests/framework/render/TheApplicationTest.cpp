/*
 * Exercises the one application object of the test process: its small font, the folder lookup, the
 * default OpenGL format, the pop-up colour dictionary, the modal-window flag and the delayed
 * release of GPU objects. The tests share the instance that TheApplication::instance() returns, so
 * a change one makes, such as the fill colour, stays for those after it. The folder tests run in a
 * fixture that points Paths at temporary directories and undoes this afterwards. Modality and
 * release also involve a second thread, which is joined before its result is read.
 */
#include "framework/render/TheApplication.h"

#include "framework/render/ModalWindowState.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

TEST(TheApplication, IsTheRunningApplicationObject) {
  ASSERT_NE(TheApplication::instance(), nullptr);
  EXPECT_EQ(TheApplication::instance(), qApp);
}

TEST(TheApplication, SmallPixelFontAnswersToItsDesignName) {
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->smallFontLoaded());
  EXPECT_TRUE(TheApplication::smallFontAvailable());
  QFont font(TheApplication::kSmallFontFamily);
  font.setPixelSize(8);
  // QFontInfo reports the family a font resolved to, and an unknown family resolves to a fallback.
  // Differing from a made-up name therefore shows that the design name found a font of its own.
  EXPECT_NE(QFontInfo(font).family(),
            QFontInfo(QFont(QStringLiteral("NoSuchFamilyAtAll"))).family());
  app->loadFonts();  // a second call keeps the registered font
  EXPECT_TRUE(TheApplication::smallFontAvailable());
}

class TheApplicationFolders : public testing::Test {
 protected:
  void SetUp() override {
    userData_ = TestEnvironment::makeTempDir(QStringLiteral("data"));
    resources_ = TestEnvironment::makeTempDir(QStringLiteral("res"));
    Paths::setUserDataDirOverride(userData_);
    Paths::setResourcesDirOverride(resources_);
  }
  // The overrides and the stored default outlive the fixture. A QCUserDirectoryPath left behind
  // would break the check for an empty path that opens CustomUserFolderExpandsTheTilde.
  void TearDown() override {
    Paths::setUserDataDirOverride({});
    Paths::setResourcesDirOverride({});
    UserDefaults::standard().remove(QStringLiteral("QCUserDirectoryPath"));
  }
  QString userData_, resources_;
};

TEST_F(TheApplicationFolders, NamedFolderPrefersTheUsersCopyAndEndsInASlash) {
  // qcFX lies in both directories and qcCompModes only in the resources, so the first case shows
  // which one wins and the second shows the fallback.
  QDir(userData_).mkpath(QStringLiteral("qcFX"));
  QDir(resources_).mkpath(QStringLiteral("qcFX"));
  QDir(resources_).mkpath(QStringLiteral("qcCompModes"));
  struct Case {
    QString name, expected;
  };
  const Case cases[] = {
      {QStringLiteral("qcFX"), userData_ + QStringLiteral("/qcFX/")},
      {QStringLiteral("qcCompModes"), resources_ + QStringLiteral("/qcCompModes/")},
      // Missing everywhere: where the user's copy would be, not created.
      {QStringLiteral("media"), userData_ + QStringLiteral("/media/")},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(TheApplication::pathToFolderNamed(c.name), c.expected);
  EXPECT_FALSE(QDir(userData_ + QStringLiteral("/media")).exists());
}

TEST_F(TheApplicationFolders, SubResourcesFolderLiesInsideTheResources) {
  // The test never creates x, so the path is returned for a folder that does not exist; it has no
  // closing slash, unlike that of pathToFolderNamed().
  EXPECT_EQ(TheApplication::pathToSubResourcesFolderNamed(QStringLiteral("x")),
            resources_ + QStringLiteral("/x"));
  EXPECT_TRUE(TheApplication::pathToSubResourcesFolderNamed({}).isEmpty());
}

TEST_F(TheApplicationFolders, CustomUserFolderExpandsTheTilde) {
  EXPECT_TRUE(TheApplication::pathToCustomUserFolder().isEmpty());
  struct Case {
    QString stored, expected;
  };
  const Case cases[] = {
      {QStringLiteral("~/Compositions"), QDir::homePath() + QStringLiteral("/Compositions")},
      {QStringLiteral("/opt/comps"), QStringLiteral("/opt/comps")},
  };
  for (const Case& c : cases) {
    UserDefaults::standard().setValue(QStringLiteral("QCUserDirectoryPath"), c.stored);
    EXPECT_EQ(TheApplication::pathToCustomUserFolder(), c.expected);
  }
}

TEST(TheApplication, DefaultPixelFormatMakesACoreContext) {
  const QSurfaceFormat format = TheApplication::defaultPixelFormat();
  EXPECT_EQ(format.redBufferSize(), 8);
  EXPECT_EQ(format.alphaBufferSize(), 8);
  EXPECT_EQ(format.depthBufferSize(), 16);
  EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "no display for GL";
  QOpenGLContext context;
  context.setFormat(format);
  ASSERT_TRUE(context.create());
  const QSurfaceFormat actual = context.format();
  // Pairs compare the major version first, so 4.0 passes although its minor version is below 3.
  EXPECT_GE(std::make_pair(actual.majorVersion(), actual.minorVersion()), std::make_pair(3, 3));
  EXPECT_EQ(actual.profile(), QSurfaceFormat::CoreProfile);
}

TEST(TheApplication, ColourSettersMergeIntoTheLiveDictionary) {
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  const QVariantMap& live = app->popUpColorDict();
  const QVariant before = live.value(QStringLiteral("strokeColor"));
  // Only fillColor is passed. A setter that replaced the whole map would drop a stroke colour held
  // before, and the reference taken above would show it.
  app->setPopUpColorDict({{QStringLiteral("fillColor"), InterfaceColorScheme::grey(0.5)}});
  EXPECT_EQ(live.value(QStringLiteral("fillColor")), InterfaceColorScheme::grey(0.5));
  EXPECT_EQ(live.value(QStringLiteral("strokeColor")), before);
}

TEST(TheApplication, KnowsOnEveryThreadWhetherAModalWindowIsOpen) {
  auto askedFromAnotherThread = [] {
    bool answer = true;
    // join() makes the write to answer finish before the read and keeps the captured reference
    // valid.
    std::thread([&] { answer = ModalWindowState::running(); }).join();
    return answer;
  };
  EXPECT_FALSE(ModalWindowState::running());
  EXPECT_FALSE(askedFromAnotherThread());
  {
    QDialog dialog;
    // Set before show(), because Qt applies a change of modality to a visible window only once it
    // is hidden and shown again.
    dialog.setModal(true);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ModalWindowState::running());
    EXPECT_TRUE(askedFromAnotherThread());
    dialog.hide();
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(askedFromAnotherThread());
}

TEST(TheApplication, HandedOverGpuObjectsGoAfterTheirNumberOfPurges) {
  struct Case {
    const char* kind;
    std::function<void(std::shared_ptr<void>)> handOver;
    std::function<void()> purge;
    std::function<void()> otherPurge;
    int purgesToRelease;
  };
  const Case cases[] = {
      {"renderer", TheApplication::addItemToQCDeleteArray, TheApplication::purgeQCDeleteArray,
       TheApplication::purgeBufferDeleteArray, 1},
      {"buffer", TheApplication::addItemToBufferDeleteArray, TheApplication::purgeBufferDeleteArray,
       TheApplication::purgeQCDeleteArray, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::atomic<bool> released{false};
    // Handed over by a decoder or loader thread, as the owners do.
    std::thread([&] {
      // The temporary pointer is the sole owner, so after the call the array alone keeps the
      // object, and the deleter sets released when the array lets go.
      c.handOver(std::shared_ptr<int>(new int(0), [&](int* p) {
        released = true;
        delete p;
      }));
    }).join();
    c.otherPurge();
    // A renderer needs 1 purge, so this loop does not run; a buffer needs 30, so it survives 29
    // here and goes with the 30th below.
    for (int purge = 1; purge < c.purgesToRelease; ++purge) c.purge();
    EXPECT_FALSE(released) << "alive after " << c.purgesToRelease - 1 << " purges";
    c.purge();
    EXPECT_TRUE(released);
  }
}
