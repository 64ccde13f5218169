/*
 * Stands in for the application around pages, folders and the page controller, so that they can be
 * tested without loading media. Requests to the loader are stored as calls instead of being
 * carried out, and the host answers questions from plain fields a test fills in and counts or
 * collects what it is told to do. Text helpers write a page as one character per cell and read it
 * back in the same form.
 */
#pragma once

#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKFileParent.h"
#include "framework/media/QKMediaBinHost.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "tests/framework/media/MediaTestSupport.h"

#include <QVariantList>

#include <memory>
#include <vector>

// What a page, a folder or the page controller asked of the loader.
class RecordingLoader : public QKFileLoaderInterface {
 public:
  // Kind tells which list to read: paths for Paths, snapshots for the other two, with the unused
  // list left empty.
  struct Call {
    enum Kind { Paths, Snapshots, Copies } kind;
    QStringList paths;
    QVariantList snapshots;
    long parentId;  // -1: none
    int index;
    bool isGridIndex;
  };
  void addTheseFilesToQueue(const QStringList& paths, QKFileParent* parent, int index,
                            bool isGridIndex) override {
    calls.push_back({Call::Paths, paths, {}, idOf(parent), index, isGridIndex});
  }
  void addTheseSnapshotsToQueue(const QVariantList& snapshots, QKFileParent* parent, int index,
                                bool isGridIndex) override {
    calls.push_back({Call::Snapshots, {}, snapshots, idOf(parent), index, isGridIndex});
  }
  void copyTheseFilesFromSnapshots(const QVariantList& snapshots, QKFileParent* parent, int index,
                                   bool isGridIndex) override {
    calls.push_back({Call::Copies, {}, snapshots, idOf(parent), index, isGridIndex});
  }
  void createThumbnailForURLFile(const std::shared_ptr<QKURLFile>& file) override {
    // Just noted, with no thumbnail made; the shared pointer keeps the file alive for the test to
    // inspect.
    thumbnails.push_back(file);
  }
  void setAutoRecordOverride(bool value) override { autoRecordOverride = value; }

  // The id is stored rather than the pointer, so a record stays readable after the parent is gone.
  static long idOf(QKFileParent* parent) { return parent ? parent->uniqueFileId() : -1; }

  std::vector<Call> calls;
  std::vector<std::shared_ptr<QKURLFile>> thumbnails;
  bool autoRecordOverride = false;
};

// The application controller with a compositor, a page controller and a
// loader (a recording one unless a test hands its own).
class FakeMediaBinHost : public QKMediaBinHost {
 public:
  CompositorInterface* compositor() override { return &fakeCompositor; }
  QKPageController* pageController() override { return pages.get(); }
  QKFileLoaderInterface* fileLoader() override {
    return loader ? loader : static_cast<QKFileLoaderInterface*>(&recordingLoader);
  }
  QKFolder* rootFolder() override { return root; }
  QStringList inputTapTitles() override { return inputs; }
  void startRecordingFromRightClick() override { ++recordingsStarted; }
  void openWindowForMissingFiles() override { ++manualRelinkWindows; }
  void openWindowForMissingFilesAndStartSearch() override { ++searchRelinkWindows; }
  void removeRelinkedMissingFiles(const std::vector<std::shared_ptr<QKFile>>& files,
                                  const QVariantList& snapshots) override {
    // Files and snapshots are added to those of earlier calls, so a test sees the total over all
    // calls.
    relinkedFiles.insert(relinkedFiles.end(), files.begin(), files.end());
    relinkedSnapshots += snapshots;
  }
  QStringList mediaBinTitles() override { return bins; }
  std::optional<QString> mediaBinTitle(const void* plugin) override {
    // The plugin pointer is only compared, never followed, so a test can use the address of any
    // object as a media bin.
    for (const auto& [object, title] : binObjects)
      if (object == plugin) return title;
    return std::nullopt;
  }
  std::optional<long> currentPageIdOfMediaBin(const QString& title) override {
    if (!bins.contains(title)) return std::nullopt;
    // Every listed bin shares this one id. A known bin with no page set gives -1, while an unknown
    // title gives no value at all.
    return binPageId;
  }
  bool willFullscreenHideAModal() override { return fullscreenHidesModal; }
  void setFullscreen(bool fullscreen) override { fullscreenSet.push_back(fullscreen); }

  void makePageController() {
    // The loader is copied at this moment, so a test with its own loader must set it before
    // calling this.
    fakeCompositor.loader = fileLoader();
    pages = std::make_unique<QKPageController>(this);
  }

  FakeCompositor fakeCompositor;
  RecordingLoader recordingLoader;
  // Not owned: whoever sets it keeps it alive. Null selects the recording loader.
  QKFileLoaderInterface* loader = nullptr;
  // Declared after the compositor and the recording loader, so it is destroyed before them.
  std::unique_ptr<QKPageController> pages;
  QKFolder* root = nullptr;
  QStringList inputs;
  QStringList bins;
  std::vector<std::pair<const void*, QString>> binObjects;
  long binPageId = -1;
  bool fullscreenHidesModal = false;
  std::vector<bool> fullscreenSet;
  int recordingsStarted = 0;
  int manualRelinkWindows = 0;
  int searchRelinkWindows = 0;
  std::vector<std::shared_ptr<QKFile>> relinkedFiles;
  QVariantList relinkedSnapshots;
};

// Pages written as text: one character per cell, a file by its one-letter
// name, "_" for a blank.
inline std::vector<std::shared_ptr<QKFile>> filesNamed(const QString& letters,
                                                       CompositorInterface* compositor) {
  // "A_B" gives file A, a null pointer and file B, so the index in the list is also the cell
  // index.
  std::vector<std::shared_ptr<QKFile>> files;
  for (QChar c : letters)
    files.push_back(c == QLatin1Char('_') ? nullptr
                                          : QKFile::createWithName(QString(c), compositor));
  return files;
}

// Whether no thread holds the pages' lock in either mode (a holder on this
// thread too makes the try fail).
inline bool lockIsFree(QKPageController& pages) {
  // The try doesn't wait, and a lock it gains is given back at once, so the answer holds only for
  // that moment.
  if (!pages.pagesLock().try_lock()) return false;
  pages.pagesLock().unlock();
  return true;
}

// Files are added one at a time at their own index: "A_B" fills cells 0 and 2. A blank is skipped,
// so it doesn't empty a cell that already holds a file.
inline void fillPage(QKPage& page, const QString& cells) {
  QKPage::Cells contents = filesNamed(cells, page.compositor());
  for (int i = 0; i < int(contents.size()); ++i)
    if (contents[size_t(i)]) page.addObjects({contents[size_t(i)]}, i);
}

// Undoes filesNamed for one-letter names; longer names are joined without a separator, so cells
// can then no longer be told apart.
inline QString cellsOf(const QKPage::Cells& cells) {
  QString text;
  for (const auto& cell : cells) text += cell ? cell->name() : QStringLiteral("_");
  return text;
}
