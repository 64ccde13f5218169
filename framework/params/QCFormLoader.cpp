/*
 * Builds a hidden widget tree from a form file, or reports why it could not. The file is read into
 * memory, parsed by a Qt loader that asks QCElementFactories for each class first, and stripped of
 * any main window around it. Without Qt UiTools, load just sets an error and returns null.
 */
#include "framework/params/QCFormLoader.h"

#include "framework/controls/QKNSTabView.h"
#include "framework/params/QCElementFactories.h"
#include "platform/foundation/UserFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QWidget>

#ifdef ZAPH_HAVE_UITOOLS
#include <QUiLoader>
#endif

namespace {

#ifdef ZAPH_HAVE_UITOOLS
// Makes our control classes by name, everything else as Qt's loader does.
class ElementUiLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    if (QWidget* ours = QCElementFactories::createFormWidget(className, parent)) {
      // createFormWidget takes no name, so it is set here; lookups by object name depend on it.
      ours->setObjectName(name);
      return ours;
    }
    return QUiLoader::createWidget(className, parent, name);
  }
};

// A main window's central widget, taken out of it; any other widget itself.
QWidget* topViewOf(QWidget* loaded) {
  auto* window = qobject_cast<QMainWindow*>(loaded);
  if (!window) return loaded;
  QWidget* central = window->takeCentralWidget();
  // Detached before the window is deleted, since a widget still parented to it would be destroyed
  // along with it.
  if (central) central->setParent(nullptr);
  delete window;
  return central;
}
#endif

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

bool QCFormLoader::available() {
#ifdef ZAPH_HAVE_UITOOLS
  return true;
#else
  return false;
#endif
}

QWidget* QCFormLoader::load(const QString& path, QString* error) {
#ifdef ZAPH_HAVE_UITOOLS
  UserFile::Read read = UserFile::readAll(path);
  if (!read.ok()) {
    setError(error, read.reason);
    return nullptr;
  }
  // The buffer reads straight from read.bytes, so read has to outlive the parsing.
  QBuffer file(&read.bytes);
  file.open(QIODevice::ReadOnly);
  ElementUiLoader loader;
  // Relative paths inside the form are resolved from the form's own folder.
  loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
  QWidget* top = topViewOf(loader.load(&file));
  if (!top) {
    // The loader has no error of its own when a main window simply lacks a central widget, hence
    // the fallback text.
    const QString reason = loader.errorString();
    setError(error, reason.isEmpty() ? QStringLiteral("the form holds no widget") : reason);
    return nullptr;
  }
  top->hide();
  for (QKNSTabView* tabView : top->findChildren<QKNSTabView*>())
    if (tabView->buttonArray().empty() && tabView->count() > 0) tabView->createButtonsForTabs();
  return top;
#else
  (void)path;
  setError(error, QStringLiteral("this build reads no forms (it lacks Qt UiTools)"));
  return nullptr;
#endif
}
