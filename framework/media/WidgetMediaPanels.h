#pragma once

#include "framework/media/MediaPanels.h"

#include <QFileDialog>
#include <QPointer>

#include <vector>

// The media model's panels as widgets: icons from QFileIconProvider and a
// QFileDialog to import with. Set as the shared MediaPanels when Halvane
// loads.
class WidgetMediaPanels : public MediaPanels {
 public:
  QImage fileIconPoster(const QString& path, QSize size) const override;
  void askForMediaFiles(QWidget* window, const QString& startFolder,
                        std::function<void(const QStringList&)> chosen) override;
  void closeMediaFilesPanels() override;

 private:
  std::vector<QPointer<QFileDialog>> importPanels_;  // null once a panel has gone
};
