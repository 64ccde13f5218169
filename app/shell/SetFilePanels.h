#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

// The panels that ask where a set is saved ("Save Project As") and which
// set opens ("Open Project"): window-modal on the preset window (the open
// panel modal to the application without one), starting in the folder given, showing
// ZAPH projects. A name typed without ".zaph" is asked about with it
// added. Each panel answers once, as it ends, then goes; one asked for
// while another of its kind shows replaces it. Main thread.
class SetFilePanels : public QObject {
  Q_OBJECT
 public:
  // The answer: whether a file was chosen, and its path.
  using Ended = std::function<void(bool accepted, const QString& fileName)>;

  explicit SetFilePanels(QWidget* owner = nullptr);
  void setOwner(QWidget* owner) { owner_ = owner; }

  void openSaveAsPanel(const QString& folder, Ended ended);
  void openOpenPanel(const QString& folder, Ended ended);
  QFileDialog* saveAsPanel() const;
  QFileDialog* openPanel() const;
  bool saveAsPanelShown() const;
  // A Save As panel still showing ends as cancelled; one already answered
  // is left alone.
  void cancelSaveAsPanel();

 private:
  QFileDialog* makePanel(const QString& title, const QString& folder, Ended ended);

  QWidget* owner_ = nullptr;
  // Each a QFileDialog (held as an object: this header names no widget).
  QPointer<QObject> saveAsPanel_;
  QPointer<QObject> openPanel_;
};
