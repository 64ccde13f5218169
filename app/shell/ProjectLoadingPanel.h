#pragma once

#include "platform/foundation/Lifetime.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The floating window that follows the file loader while a project's media
// (or an import) come in: a title, what is loading, "Item n of m", a busy
// indicator and Cancel.
class ProjectLoadingPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ProjectLoadingPanel(std::function<void()> cancel, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  // What is loading and "Item n of m".
  void setLines(const QString& description, const QString& count);
  QString title() const;
  QString description() const;
  QString count() const;
  QPushButton* cancelButton() const { return cancelButton_; }

  // "Preparing to load files...", "Estimating file count...", in front,
  // the indicator running.
  void start();
  void stop();

 private:
  void showLinesSoon();
  void showLines();

  QLabel* title_;
  QLabel* descriptionLabel_;
  QLabel* countLabel_;
  QString description_;
  QString count_;
  bool showing_ = false;
  bool linesChanged_ = false;
  QProgressBar* indicator_;
  QPushButton* cancelButton_;
  Lifetime lifetime_;
};
