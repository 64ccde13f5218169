#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What the media model asks of the widget layer: the desktop's icon of a
// file as its poster, and the panel that picks media files to import.
// Halvane's widget layer sets its own when it loads (WidgetMediaPanels);
// without one a file has no icon poster and no panel opens.
//
// Main thread only.
class MediaPanels {
 public:
  virtual ~MediaPanels() = default;

  // The file's icon drawn at `size`; null when there is none.
  virtual QImage fileIconPoster(const QString& path, QSize size) const = 0;
  // Opens the "Import Media" panel over `window` (application-modal without
  // one) at `startFolder`, and returns; `chosen` gets the chosen paths, or
  // none when the panel is cancelled.
  virtual void askForMediaFiles(QWidget* window, const QString& startFolder,
                                std::function<void(const QStringList&)> chosen) = 0;
  // Closes every "Import Media" panel still open, as cancelled.
  virtual void closeMediaFilesPanels() = 0;

  // The panels in use; null until the widget layer sets its own.
  static MediaPanels* shared();
  static void setShared(MediaPanels* panels);
};
