#pragma once

#include "framework/datasource/DSColorHolderDelegate.h"
#include "framework/datasource/DSPointHolderDelegate.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/ExternalSynchObject.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QVariant>
#include <QString>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

class DataSource;
class DataSourceController;
class QKQCComposition;
class QKQCSTap;
namespace composition {
class QCRenderer;
}

// Makes a composition's published outputs available to the rest of the
// program: under the group named by the category, a number output becomes a
// float source (type 1) and a boolean one a button-like float (type 5), a
// colour output a colour holder and an "XY" structure output a point
// holder; an image output becomes a source tap "<category>:<key>".
//
// Values pass from the render thread to the data-source tick through the
// storage, guarded by the owner's read/write lock: the render thread stores
// each frame's values under the write lock, taken by try-lock (a busy lock
// skips that frame's storing); the tick pulls numbers (clamped to 0 … 1),
// colour and point components under the read lock, also only tried (a busy
// lock leaves the values as they are until the next tick), and pushes a
// changed boolean to its source as an external synch object, so that no
// subscriber runs on the render thread. Publishing and removal belong to the main
// thread; removal takes the write lock.
class QCAttributePublisher : public DataSourceTarget,
                             public DSColorHolderDelegate,
                             public DSPointHolderDelegate,
                             public ExternalSynchObject,
                             public std::enable_shared_from_this<QCAttributePublisher> {
 public:
  // What the owner lends: its lock and the size of its frames.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual std::shared_mutex& renderLock() = 0;
    virtual QSizeF renderSize() const = 0;
  };

  static std::shared_ptr<QCAttributePublisher> create();
  ~QCAttributePublisher() override;

  // Main thread.
  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  void setDataSourceController(DataSourceController* controller) { controller_ = controller; }
  // Moves the group and renames the taps; an empty name is ignored.
  void setPublisherCatName(const QString& name);
  const QString& publisherCatName() const { return catName_; }
  void publishAttributesForComposition(std::shared_ptr<const QKQCComposition> composition);
  void removeAllPublishedSources();
  void prepareToBeDeleted();
  std::vector<std::shared_ptr<QKQCSTap>> tapArray() const;

  // Render thread, after each frame.
  void publishValsForRenderer(const std::shared_ptr<composition::QCRenderer>& renderer);

  // Tick thread: the pulls of the number sources and holders.
  void setDataSourceWithVal(DataSource* source);
  float rValForColorHolder(DSColorHolder* holder) override;
  float gValForColorHolder(DSColorHolder* holder) override;
  float bValForColorHolder(DSColorHolder* holder) override;
  float xValForPointHolder(DSPointHolder* holder) override;
  float yValForPointHolder(DSPointHolder* holder) override;
  // Tick thread: pushes changed booleans to their sources.
  void DSCProc() override;
  void wasThisDataSourceDeletedOutFromUnderMe(const KeyPath&) override {}

 private:
  QCAttributePublisher() = default;
  std::shared_ptr<DataSource> makeSource(const QString& key, const QString& portClass);
  void pushRendererImagesToTaps(composition::QCRenderer& renderer);
  void findPortsOn(const std::shared_ptr<composition::QCRenderer>& renderer);
  void pushRendererValsToStorage(composition::QCRenderer& renderer);
  // Under the read lock: the stored value of the source's key.
  QVariant storedValue(const DataSource* source) const;
  float colorComponent(DSColorHolder* holder, int component) const;
  float pointComponent(DSPointHolder* holder, int component) const;

  QString catName_;
  std::shared_ptr<const QKQCComposition> composition_;
  DataSourceController* controller_ = nullptr;
  Delegate* delegate_ = nullptr;
  std::atomic<bool> deleted_{false};
  bool synchRegistered_ = false;
  // Under the owner's lock (written by the main thread and the render
  // thread under the write lock, read by the tick under the read lock).
  // Each published output: its key and source, and beside it (the same
  // position) the value last stored for it (invalid until a frame stores
  // one), which the render thread stores in place, reading the renderer by
  // port; what a frame walks is kept apart from the rest.
  struct Published {
    QString key;
    std::shared_ptr<DataSource> source;
    // A boolean's value last pushed to this source (-1: none yet), so that
    // a new publication's sources get their first value. Tick thread only.
    float lastPushed = -1.0f;
  };
  struct Stored {
    QVariant value;
    int port = -1;            // on portsRenderer_; -1: not listed
    bool pointsOnly = false;  // an XY holder stores points only
  };
  std::vector<Published> published_;
  std::vector<Stored> stored_;
  QHash<QString, int> publishedIndex_;  // key → position in published_
  std::vector<std::shared_ptr<QKQCSTap>> taps_;
  // The renderer whose ports published_ holds (owner identity only, never
  // locked); reset when published_ is replaced.
  std::weak_ptr<composition::QCRenderer> portsRenderer_;
};
