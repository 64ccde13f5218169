// The project the shell's benchmarks write and read: 64 "Everything"
// presets of four layers each and 8 pages of 64 media files, with a preset
// manager host that answers those snapshots and restores nothing.

#pragma once

#include "app/shell/PresetManagerHost.h"

#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QDateTime>
#include <QTime>
#include <QVariantList>
#include <QVariantMap>

namespace project_fixture {

// What the program's event loop does between two performer actions: the
// events the last one posted (repaints, layouts, widgets deleted later) are
// handled. A benchmark that never returns to an event loop would otherwise
// pile them up, and every later post and widget deletion walks that pile.
inline void handlePostedEvents() {
  QCoreApplication::sendPostedEvents();
  // Deferred deletions are asked for by type because the plain call can leave them queued when no
  // event loop is running. Coming second, it also takes widgets that the first call's handlers
  // marked for deletion.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every value follows from the page and the cell, so each run builds the same entry. Page 3, cell
// 5 gives clip-3-5.mov, uniqueID 3005, loopMode 2, outPoint 17.5 and no preroll. IDs stay distinct
// as long as a page has at most 1000 cells.
inline QVariantMap mediaFile(int page, int cell) {
  const QString name = QStringLiteral("clip-%1-%2.mov").arg(page).arg(cell);
  // Integers are stored explicitly as qint64, which fixes the variant's type whatever the width of
  // int. The date is a constant, so the written file does not vary with the day.
  return {{QStringLiteral("fileName"), name},
          {QStringLiteral("fullPath"), QStringLiteral("/home/vj/show/media/") + name},
          {QStringLiteral("relPathToProject"), QStringLiteral("media/") + name},
          {QStringLiteral("relPathToApp"), QStringLiteral("../../home/vj/show/media/") + name},
          {QStringLiteral("uniqueID"), QVariant::fromValue<qint64>(page * 1000 + cell)},
          {QStringLiteral("rate"), 1.0},
          {QStringLiteral("loopMode"), QVariant::fromValue<qint64>(cell % 3)},
          {QStringLiteral("inPoint"), 0.0},
          {QStringLiteral("outPoint"), 12.5 + cell},
          {QStringLiteral("preroll"), cell % 2 == 0},
          {QStringLiteral("added"), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)}};
}

// Builds 8 × 64 = 512 entries with IDs from 0 to 7063. ProjectReadBench.cpp checks for exactly
// 512, so these bounds and that check change together.
inline QVariantMap pages() {
  QVariantList list;
  for (int p = 0; p < 8; ++p) {
    QVariantList files;
    for (int c = 0; c < 64; ++c) files.append(mediaFile(p, c));
    list.append(QVariantMap{{QStringLiteral("pageName"), QStringLiteral("Bank %1").arg(p)},
                            {QStringLiteral("uniqueID"), QVariant::fromValue<qint64>(p)},
                            {QStringLiteral("files"), files}});
  }
  return {{QStringLiteral("pages"), list}};
}

// Layer 3 gets opacity 0.8 and fileId 21. For the four layers used here the fileIds are 0, 7, 14
// and 21, which are all IDs of media on page 0; an index above 5 would take the opacity past 1.
inline QVariantMap layer(int i) {
  return {{QStringLiteral("name"), QStringLiteral("Layer %1").arg(i)},
          {QStringLiteral("opacity"), 0.5 + i * 0.1},
          {QStringLiteral("compMode"), QStringLiteral("Over")},
          {QStringLiteral("fileId"), QVariant::fromValue<qint64>(i * 7)},
          {QStringLiteral("fx"),
           QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Blur")},
                                    {QStringLiteral("radius"), 3.0}}}}};
}

// The 64 presets differ only in name and index; their four layers are alike. The reading benchmark
// expects the same count of 64.
inline QVariantList presets() {
  QVariantList list;
  for (int i = 0; i < 64; ++i) {
    QVariantList layers;
    for (int l = 0; l < 4; ++l) layers.append(layer(l));
    // The plug-in and window position snapshots are present but empty, so a reader finds the keys
    // with nothing to restore under them.
    list.append(QVariantMap{
        {QStringLiteral("QKPMNameKey"), QStringLiteral("Scene %1").arg(i)},
        {QStringLiteral("QKPMTypeKey"), QStringLiteral("Everything")},
        {QStringLiteral("QKPMIndexKey"), QVariant::fromValue<qint64>(i)},
        {QStringLiteral("compositorSnapshot"),
         QVariantMap{{QStringLiteral("layerSnapArray"), layers},
                     {QStringLiteral("contentsRenderingMode"), QVariant::fromValue<qint64>(0)}}},
        {QStringLiteral("PMSnapshot"), QVariantList()},
        {QStringLiteral("windPosSnapshot"), QVariantMap()}});
  }
  return list;
}

// A base host whose hooks do nothing or answer empty, so timings leave out the restorers' work. A
// benchmark that needs real state overrides just the hooks concerned, as RecallHost does.
class BenchHost : public PresetManagerHost {
 public:
  std::optional<QVariantMap> pageControllerSnapshot() override { return pages_; }
  std::optional<QVariantMap> sequenceGrabberSnapshot() override {
    // Holds an empty list under its key, which is different from an empty optional: the snapshot
    // exists but has no entries.
    return QVariantMap{{QStringLiteral("seqSnapArray"), QVariantList()}};
  }
  // An engaged optional around an empty list, not nullopt.
  std::optional<QVariantList> layerChainManagerSnapshot() override { return QVariantList(); }
  std::optional<QVariantList> behaviorChainManagerSnapshot() override { return QVariantList(); }
  void saveChainPresetsToDisk() override {}
  QVariantMap compositorSnapshot() override { return {}; }
  QVariantList pluginManagerSnapshot() override { return {}; }
  QKWindowContentView* paletteContentView(const QString&) override { return nullptr; }
  // Leaves the caller's dictionary as it was.
  void putPaletteSnapInDict(const QString&, QVariantMap&) override {}
  void matchThisPaletteShortcutSnapshot(const QString&, const QVariantMap&) override {}
  // Both locks read as open whatever setLock was given, since it stores nothing.
  bool interfaceLock() override { return false; }
  bool interfaceLockAll() override { return false; }
  void setLock(bool, bool) override {}
  bool fullscreenWouldHideAModal() override { return false; }
  void leaveFullscreen() override {}
  void cancelFileLoading() override {}
  void dropFileLoading() override {}
  void deleteAllLayers() override {}
  void deleteAllPlugins() override {}
  void clearRootFolder() override {}
  void clearOutInPrepForLoad() override {}
  QString bundleVersion() override { return QStringLiteral("0.1.0"); }
  void loadSequenceGrabberSnapshot(const QVariantMap&) override {}
  void loadAppControllerSnapshot(const QVariant&) override {}

 private:
  // Built once with the host, so asking for the snapshot copies an implicitly shared map and the
  // cost of making 512 entries stays out of the timed code.
  QVariantMap pages_ = pages();
};

}  // namespace project_fixture
