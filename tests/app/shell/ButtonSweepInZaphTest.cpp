// Every window ZAPH can show, with every button and toggle in it: a click
// on any of them reaches something. A button cell fires only into a live
// target with an action, and a Qt button only into a connected signal, a
// menu or an action; one that reaches none of these is dead on stage.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorWindow.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/prefs/PrefsController.h"
#include "app/shell/AppController.h"
#include "app/shell/AppWindowMenuController.h"
#include "app/shell/PMMissingFilesController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/toolkit/QKPlugin.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// QObject keeps isSignalConnected protected; a pointer to it formed through
// a class derived from QObject may be used on any object.
struct SignalPeek : QObject {
  static bool connected(const QObject* object, const char* signature) {
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
    return index >= 0 && (object->*(&SignalPeek::isSignalConnected))(meta->method(index));
  }
};

bool anyConnected(const QObject* object, std::initializer_list<const char*> signatures) {
  return std::any_of(signatures.begin(), signatures.end(), [&](const char* signature) {
    return SignalPeek::connected(object, signature);
  });
}

// Where a dead control sits, for the failure's message.
QString placeOf(const QWidget* widget, const QString& title) {
  const QWidget* window = widget->window();
  QString windowTitle = window->windowTitle();
  if (const auto* qk = dynamic_cast<const QKWindow*>(window)) windowTitle = qk->title();
  return QStringLiteral("%1 \"%2\" (%3) in \"%4\"")
      .arg(QString::fromLatin1(widget->metaObject()->className()), title, widget->objectName(),
           windowTitle);
}

bool buttonCellFires(const QKButton& button) {
  const std::shared_ptr<QKButtonCell>& cell = button.cell();
  return cell && !cell->deleted() && cell->hasAction() && !cell->target().expired();
}

bool qtButtonFires(const QAbstractButton& button) {
  if (anyConnected(&button, {"clicked(bool)", "pressed()", "released()", "toggled(bool)"}))
    return true;
  if (qobject_cast<const QCheckBox*>(&button) && anyConnected(&button, {"stateChanged(int)"}))
    return true;
  if (const auto* push = qobject_cast<const QPushButton*>(&button); push && push->menu())
    return true;
  if (const auto* tool = qobject_cast<const QToolButton*>(&button);
      tool && (tool->defaultAction() || tool->menu()))
    return true;
  if (const QButtonGroup* group = button.group();
      group && anyConnected(group, {"buttonClicked(QAbstractButton*)", "idClicked(int)",
                                    "buttonToggled(QAbstractButton*,bool)", "idToggled(int,bool)",
                                    "buttonPressed(QAbstractButton*)", "idPressed(int)"}))
    return true;
  for (const QObject* up = button.parent(); up; up = up->parent())
    if (const auto* box = qobject_cast<const QDialogButtonBox*>(up))
      return anyConnected(box, {"clicked(QAbstractButton*)", "accepted()", "rejected()"}) ||
             SignalPeek::connected(box->parent(), "finished(int)");
  return false;
}

// Options whose state the program reads when it applies (a trigger, a
// remote's 1+2, a relink, a layer change): clicking them sets the option,
// there is nothing to send.
const QStringList kOptionsReadWhenTheyApply = {
    QStringLiteral("1+2: mouse mode"),
    QStringLiteral("follow the latest trigger"),
    QStringLiteral("follow the layer tabs"),
    QStringLiteral("auto-fade on trigger"),
    QStringLiteral("sync with bin"),
    QStringLiteral("Relink other missing files from the same folder"),
};

// Opens what the performer can open: the palettes of the Window menu, a
// layer's window, one plug-in of every type, the preferences' panes, the
// presets and plug-in manager palettes and the missing-files window.
void openEverything(AppController& controller) {
  for (QAction* entry : controller.appWindowMenuController()->paletteEntries())
    if (entry->isCheckable() && !entry->isChecked()) entry->trigger();
  controller.compositorObject()->createNewLayer();
  QKPluginManager* plugins = controller.pluginManager();
  for (const QString& type : plugins->sortedPluginClassKeys()) plugins->instantiatePluginType(type);
  PrefsController* prefs = controller.prefsController();
  prefs->show();
  for (int row = 0; row <= PrefsController::kMoviePlaybackRow; ++row) prefs->showPane(row);
  controller.presetManager()->showWindow();
  plugins->window()->show();
  controller.missingFilesController();
  MainThread::processUntil([] { return false; }, 0.5);
}

TEST(ButtonSweepInZaph, EveryButtonAndToggleInEveryWindowReachesATarget) {
  UserDefaults::standard().resetForTesting();
  AppController controller;
  openEverything(controller);
  QStringList dead;
  int swept = 0;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (const auto* button = dynamic_cast<const QKButton*>(widget)) {
      ++swept;
      if (!buttonCellFires(*button) && !kOptionsReadWhenTheyApply.contains(button->title()))
        dead << placeOf(widget, button->title());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      ++swept;
      if (!qtButtonFires(*button) && !kOptionsReadWhenTheyApply.contains(button->text()))
        dead << placeOf(widget, button->text());
    }
  }
  EXPECT_GT(swept, 100) << "the windows were not opened";
  EXPECT_TRUE(dead.isEmpty()) << dead.size() << " fire into nothing:\n"
                              << dead.join(QLatin1Char('\n')).toStdString();
  controller.pluginManager()->deleteAllPlugins();
  controller.applicationWillTerminate();
}

}  // namespace
