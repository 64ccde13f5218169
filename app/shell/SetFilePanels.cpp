/*
 * Creates the file dialogs for saving and opening a project and hands their outcome to a callback.
 * Both open functions build on makePanel, which ties the dialog's finished signal to the callback
 * and to its deletion. The dialogs are held through guarded pointers that turn null on deletion,
 * so the accessors answer null when no panel exists.
 */
#include "app/shell/SetFilePanels.h"

#include "app/shell/PresetManager.h"

#include <QFileDialog>

#include <utility>

SetFilePanels::SetFilePanels(QWidget* owner) : owner_(owner) {}

QFileDialog* SetFilePanels::makePanel(const QString& title, const QString& folder, Ended ended) {
  auto* panel = new QFileDialog(owner_, title, folder, QStringLiteral("ZAPH projects (*.zaph)"));
  panel->setOption(QFileDialog::DontUseNativeDialog);
  QObject::connect(panel, &QFileDialog::finished, this,
                   [panel, ended = std::move(ended)](int result) {
                     // A cancelled panel answers too, with accepted false; value(0) gives an empty
                     // path when nothing is selected.
                     ended(result == QDialog::Accepted, panel->selectedFiles().value(0));
                     // Deleted later because the panel is still emitting the signal that runs
                     // this.
                     panel->deleteLater();
                   });
  return panel;
}

void SetFilePanels::openSaveAsPanel(const QString& folder, Ended ended) {
  if (saveAsPanel_) saveAsPanel_->deleteLater();
  QFileDialog* panel = makePanel(QStringLiteral("Save Project As"), folder, std::move(ended));
  panel->setObjectName(QStringLiteral("saveAsPanel"));
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  // A name typed without the extension is asked about as the file written.
  panel->setDefaultSuffix(QString::fromLatin1(PresetManager::kExtension));
  panel->setWindowModality(Qt::WindowModal);
  saveAsPanel_ = panel;
  panel->open();
}

void SetFilePanels::openOpenPanel(const QString& folder, Ended ended) {
  if (openPanel_) openPanel_->deleteLater();
  QFileDialog* panel = makePanel(QStringLiteral("Open Project"), folder, std::move(ended));
  panel->setObjectName(QStringLiteral("openPanel"));
  panel->setAcceptMode(QFileDialog::AcceptOpen);
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setWindowModality(owner_ ? Qt::WindowModal : Qt::ApplicationModal);
  openPanel_ = panel;
  panel->open();
}

QFileDialog* SetFilePanels::saveAsPanel() const {
  // The cast holds because just makePanel's dialogs are stored here; null stays null.
  return static_cast<QFileDialog*>(saveAsPanel_.data());
}

QFileDialog* SetFilePanels::openPanel() const {
  return static_cast<QFileDialog*>(openPanel_.data());
}

bool SetFilePanels::saveAsPanelShown() const { return saveAsPanel() && saveAsPanel()->isVisible(); }

void SetFilePanels::cancelSaveAsPanel() {
  // reject() emits finished, so the caller's callback has run by the time this returns.
  if (saveAsPanelShown()) saveAsPanel()->reject();
}
