#include "app/compositor/VidSourceObject.h"

#include "platform/gl/RenderThread.h"

const QString VidSourceObject::kQCSource = QStringLiteral("QCSource");
const QString VidSourceObject::kMovieSource = QStringLiteral("MovieSource");
const QString VidSourceObject::kTapSource = QStringLiteral("TapSource");
const QString VidSourceObject::kImageSource = QStringLiteral("ImageSource");
const QString VidSourceObject::kWebSource = QStringLiteral("WebSource");

VidSourceObject::VidSourceObject(QString name, Layer* layer)
    : name_(std::move(name)), layer_(layer) {}

bool VidSourceObject::wantsFrames() const {
  return hasFile() || loading() || tappedLayer() != nullptr || isVideoInput();
}

void VidSourceObject::setBlackFrame(bool black) {
  if (blackFrame_.exchange(black) != black) gl::RenderThread::requestFrame();
}

void VidSourceObject::setLoading(bool loading) {
  if (loading_.exchange(loading) != loading) gl::RenderThread::requestFrame();
}

void VidSourceObject::setStopped(bool stopped) {
  if (stopped_.exchange(stopped) != stopped) gl::RenderThread::requestFrame();
}

VidSourceObject::~VidSourceObject() {
  if (!deleted()) prepareToBeDeleted();  // a kind's own override has gone by now
  delete view_.data();
}
