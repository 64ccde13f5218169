/*
 * Holds the class keys, the flag setters and the teardown shared by the layer sources. The setters
 * store into picture inputs, and wantsFrames() gives the cautious default that a kind can
 * override.
 */
#include "app/compositor/VidSourceObject.h"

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

void VidSourceObject::setBlackFrame(bool black) { blackFrame_.store(black); }

void VidSourceObject::setLoading(bool loading) { loading_.store(loading); }

void VidSourceObject::setStopped(bool stopped) { stopped_.store(stopped); }

VidSourceObject::~VidSourceObject() {
  // Virtual calls in a destructor stop at this class, so only the base version runs here.
  if (!deleted()) prepareToBeDeleted();  // a kind's own override has gone by now
  // The guarded pointer is null if the panel was already destroyed, and deleting null does
  // nothing.
  delete view_.data();
}
