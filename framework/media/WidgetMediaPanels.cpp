/*
 * Gives the media model its widget panels: registers one shared instance while the library's
 * static objects are set up, draws file icons as images and runs the import dialogs. Each open
 * dialog is tracked by a QPointer in importPanels_, which turns null when the dialog deletes
 * itself, so closeMediaFilesPanels can cancel those still there.
 */
#include "framework/media/WidgetMediaPanels.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>

#include <utility>

namespace {
// Halvane's widget layer is loaded with the library: its panels serve the
// media model from then on.
struct WidgetMediaPanelsRegistration {
  WidgetMediaPanelsRegistration() {
    // Static, so the object handed to setShared outlives this constructor.
    static WidgetMediaPanels panels;
    MediaPanels::setShared(&panels);
  }
} widgetMediaPanelsRegistration;
}  // namespace

QImage WidgetMediaPanels::fileIconPoster(const QString& path, QSize size) const {
  const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
  return icon.pixmap(size).toImage();
}

void WidgetMediaPanels::askForMediaFiles(QWidget* window, const QString& startFolder,
                                         std::function<void(const QStringList&)> chosen) {
  auto* dialog = new QFileDialog(window, QStringLiteral("Import Media"), startFolder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("importMediaPanel"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setOption(QFileDialog::DontResolveSymlinks);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  // chosen is called on cancelling too, with an empty list.
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [dialog, chosen = std::move(chosen)](int result) {
                     chosen(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
                   });
  std::erase_if(importPanels_, [](const QPointer<QFileDialog>& panel) { return !panel; });
  importPanels_.emplace_back(dialog);
  dialog->open();
}

void WidgetMediaPanels::closeMediaFilesPanels() {
  // Emptied first: reject runs the chosen callbacks, which may open a new panel and so append to
  // importPanels_ during the loop.
  const std::vector<QPointer<QFileDialog>> panels = std::exchange(importPanels_, {});
  for (const QPointer<QFileDialog>& panel : panels)
    if (panel) panel->reject();
}
