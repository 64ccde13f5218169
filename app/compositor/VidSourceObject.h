#pragma once

#include "framework/media/QKFileSource.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/PictureInput.h"
#include "platform/gl/TextureHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class DataSource;
class Layer;
class LayerInterface;
class QKFile;

// The base of every layer source and the contract the layer relies on: a
// layer owns one source of each kind for its whole life and shows the
// picture of one of them. The base does nothing: a kind overrides what it
// needs.
//
// Threads: `render`, `skippedRenderTask` and `currentTexture` run on the
// render thread under the layer's lock; the rest on the main thread (the
// layer switches sources with the compositor's render lock held). The
// flags are atomics any thread may read.
//
// A source is made shared (the compositor's factories) so that the media
// file it plays can point back at it (`QKFile::currentSource`).
//
// Its control panel is a widget its kind's panel class makes and hands it
// (`setView`); the source keeps it only as a QObject it ends with itself,
// and the windows that show it take the widget through
// `LayerPanel::viewOf`.
class VidSourceObject : public QKFileSource, public std::enable_shared_from_this<VidSourceObject> {
 public:
  // The class keys, which are also the names the layer makes them with.
  static const QString kQCSource;     // "QCSource"
  static const QString kMovieSource;  // "MovieSource"
  static const QString kTapSource;    // "TapSource"
  static const QString kImageSource;  // "ImageSource"
  static const QString kWebSource;    // "WebSource"

  // Not owned: the layer owns the source.
  VidSourceObject(QString name, Layer* layer);
  ~VidSourceObject() override;
  VidSourceObject(const VidSourceObject&) = delete;
  VidSourceObject& operator=(const VidSourceObject&) = delete;

  // One way: a deleted source loads nothing more.
  virtual void prepareToBeDeleted() { deleted_.store(true); }
  bool deleted() const { return deleted_.load(); }

  // Render thread: the frame's update while the layer contributes to it.
  virtual void render(const gl::DisplayLink::Frame& frame) { (void)frame; }
  // Render thread, movie kind: the frame passed without the layer.
  virtual void skippedRenderTask(const gl::DisplayLink::Frame& frame) { (void)frame; }
  // Render thread: the texture to draw this frame (null: none new).
  virtual gl::TextureHandle currentTexture() { return {}; }
  // Render thread, after `render`: whether the picture may change by the
  // next refresh with no one asking (a file that plays, a page, a tap, a
  // live input, a load under way). A kind whose picture stands still once
  // shown says so; a change of it then asks the render thread for a frame.
  virtual bool wantsFrames() const;
  // Main thread: whether a source with a file wants the main loop's idle
  // step at its quick pace (a source that can tell when it stands still
  // says no then, and asks for a step itself when a value is left for one).
  virtual bool wantsQuickIdleSteps() const { return true; }

  virtual void loadThisFile(const std::shared_ptr<QKFile>& file) { (void)file; }
  virtual std::shared_ptr<QKFile> currentFile() const { return nullptr; }
  // Whether a file is loaded, from any thread: never waits and takes no
  // reference to the file, so the render thread asks this.
  virtual bool hasFile() const { return false; }
  virtual QString currentPath() const { return {}; }
  virtual void eject() {}
  // Drops a load under way (its work gives up; nothing is ejected): for a
  // caller that takes the file away on purpose.
  virtual void cancelLoad() {}
  void ejectButtonUsed() { eject(); }
  virtual void stop() {}
  virtual void start() {}
  // Web kind: reloads the page.
  virtual void refresh() {}
  // Movie kind, main thread: the movie's idle step.
  virtual void movieTaskNow() {}
  // Movie kind: sets the layer's movie-position source to the play position.
  virtual void setDataSource(DataSource* source) { (void)source; }

  virtual QVariantMap createSnapshot() const { return {}; }
  void loadSnapshot(const QVariantMap& snapshot) { loadSnapshot(snapshot, true); }
  // With `trigger` NO (a source restored while another is current) the
  // snapshot's file is not triggered again.
  virtual void loadSnapshot(const QVariantMap& snapshot, bool trigger) {
    (void)snapshot;
    (void)trigger;
  }

  // Composition kind: the image-player composition chosen last (null: none
  // yet; "<Built-In Player>": the image source).
  virtual QString lastImageStyleName() const { return {}; }
  virtual void setLastImageStyleName(const QString& name) { (void)name; }
  // Composition kind: the composition playing (empty: none), and, main
  // thread, a text file's player chosen by its style name.
  virtual QString currentPatchPath() const { return {}; }
  virtual void setTextStyleWithStyleNamed(const QString& style) { (void)style; }
  // Composition kind: the file was refused because its composition takes a
  // video input (the source holds no composition).
  virtual bool refusedVideoInput() const { return false; }
  // Tap kind: binds to the named tap; NO when it cannot.
  virtual bool useTapNamed(const QString& name) {
    (void)name;
    return false;
  }
  // Tap kind: the tap last chosen on the receiving tap (empty: none).
  virtual QString receivingTapName() const { return {}; }
  // Tap kind: the layer whose send tap feeds the receiving tap now.
  virtual LayerInterface* tappedLayer() const { return nullptr; }

  bool loading() const { return loading_.load(); }
  bool stopped() const { return stopped_.load(); }
  bool blackFrame() const { return blackFrame_.load(); }
  // A change asks the render thread for a frame.
  void setBlackFrame(bool black);
  virtual bool qtFlag() const { return false; }
  virtual bool qcFlag() const { return false; }
  virtual bool isVideoInput() const { return false; }

  // The control panel (null until a kind makes one): a widget, which the
  // windows take through `LayerPanel::viewOf`.
  QObject* panel() const { return view_; }
  QString name() const override { return name_; }
  Layer* layer() const { return layer_; }

 protected:
  void setView(QObject* view) { view_ = view; }
  void setLoading(bool loading);
  void setStopped(bool stopped);

 private:
  QPointer<QObject> view_;
  const QString name_;
  Layer* const layer_;
  // The flags the picture depends on: a change asks for a frame.
  gl::PictureInput<bool> loading_{false};
  gl::PictureInput<bool> stopped_{false};
  std::atomic<bool> deleted_{false};
  gl::PictureInput<bool> blackFrame_{true};
};
