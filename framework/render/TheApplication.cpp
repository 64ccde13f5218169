/*
 * Sets up what the whole process shares before any window draws: the deferred-release arrays, the
 * fonts, the text drawer of compositions and the current colour scheme. The application object
 * then filters the application's events to keep the modal window state up to date. The remaining
 * static methods forward to AppFolders, GLContext and DeferredReleaseArrays and need no instance
 * state.
 */
#include "framework/render/TheApplication.h"

#include "framework/render/AppFolders.h"
#include "framework/render/ModalWindowState.h"
#include "framework/render/QKStringTexture.h"
#include "platform/composition/TextImage.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/gl/GLContext.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

const QString TheApplication::kSmallFontFamily = InterfaceColorScheme::smallFontFamily();

namespace {
const QString kSmallFontFile = QStringLiteral("fonts/AtariSmall");
const QString kSmallFontType = QStringLiteral("ttf");
// The interface font of the design is not found on Linux desktops.
const QString kInterfaceFontStandIn = QStringLiteral("DejaVu Sans");
}  // namespace

TheApplication::TheApplication(int& argc, char** argv) : QApplication(argc, argv) {
  deferredReleaseArrays();
  loadFonts();
  // Text nodes of compositions draw on the string texture's bitmap.
  composition::TextImage::setDrawer(&QKStringTexture::drawCentred);
  // The stored colours are merged before the scheme becomes the current one, so whoever reads it
  // through current() finds them in place.
  colors_.mergeStoredScheme(InterfaceColorScheme::storedScheme());
  InterfaceColorScheme::setCurrent(&colors_);
  // A filter on the application object sees the events of all main-thread objects, not just its
  // own.
  installEventFilter(this);
}

TheApplication::~TheApplication() {
  // colors_ dies with this object, so the global pointer to it is cleared, but only if no other
  // scheme has been made current since.
  if (InterfaceColorScheme::current() == &colors_) InterfaceColorScheme::setCurrent(nullptr);
  if (fontId_ >= 0 && !QFontDatabase::removeApplicationFont(fontId_))
    Log::line(QStringLiteral("\t\terror: could not deactivate font %1").arg(fontId_));
}

TheApplication* TheApplication::instance() {
  return qobject_cast<TheApplication*>(QCoreApplication::instance());
}

bool TheApplication::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
      ModalWindowState::refresh();
      break;
    default:
      break;
  }
  // The event is only observed: the base class's answer is passed on, so it still reaches its
  // receiver.
  return QApplication::eventFilter(watched, event);
}

void TheApplication::loadFonts() {
  QFont::insertSubstitution(InterfaceColorScheme::interfaceFontFamily(), kInterfaceFontStandIn);
  // Only the small font is guarded by fontId_; the substitution above is entered whether or not
  // that font can be loaded.
  if (fontId_ >= 0) return;
  const QString path = Paths::resourcePath(kSmallFontFile, kSmallFontType);
  if (path.isEmpty()) {
    Log::line(QStringLiteral("\t\terror: font resource %1.%2 not found")
                  .arg(kSmallFontFile, kSmallFontType));
    return;
  }
  const int id = QFontDatabase::addApplicationFont(path);
  const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
  if (families.isEmpty()) {
    Log::line(QStringLiteral("\t\terror: could not activate font %1").arg(path));
    // A font that registers without a family is withdrawn again, and fontId_ stays -1, so a later
    // call makes a new attempt.
    if (id >= 0) QFontDatabase::removeApplicationFont(id);
    return;
  }
  fontId_ = id;
  // The family name inside the font file may differ from the one the program asks for, so the
  // request is mapped to the first family found.
  QFont::insertSubstitution(kSmallFontFamily, families.first());
}

bool TheApplication::smallFontAvailable() {
  const QStringList substitutes = QFont::substitutes(kSmallFontFamily);
  // No substitute means that loadFonts() has not succeeded; otherwise QFontInfo tells which family
  // is really matched, and that is compared with the substitute.
  if (substitutes.isEmpty()) return false;
  // The font database keeps substitutes in lower case.
  return QFontInfo(QFont(kSmallFontFamily))
             .family()
             .compare(substitutes.first(), Qt::CaseInsensitive) == 0;
}

QString TheApplication::pathToFolderNamed(const QString& name) {
  return AppFolders::pathToFolderNamed(name);
}

QString TheApplication::pathToCustomUserFolder() { return AppFolders::pathToCustomUserFolder(); }

QString TheApplication::pathToSubResourcesFolderNamed(const QString& name) {
  return AppFolders::pathToSubResourcesFolderNamed(name);
}

QSurfaceFormat TheApplication::defaultPixelFormat() { return gl::GLContext::defaultFormat(); }

DeferredReleaseArrays& TheApplication::deferredReleaseArrays() {
  return DeferredReleaseArrays::shared();
}

// A shared_ptr<void> keeps the deleter of the original type, so objects of different classes can
// wait in the same array and still be destroyed correctly.
void TheApplication::addItemToQCDeleteArray(std::shared_ptr<void> renderer) {
  deferredReleaseArrays().addRenderer(std::move(renderer));
}

void TheApplication::purgeQCDeleteArray() { deferredReleaseArrays().purgeRenderers(); }

void TheApplication::addItemToBufferDeleteArray(std::shared_ptr<void> buffer) {
  deferredReleaseArrays().addBuffer(std::move(buffer));
}

void TheApplication::purgeBufferDeleteArray() { deferredReleaseArrays().purgeBuffers(); }
