/*
 * Joins a plug-in's virtual hooks to its viewer: the viewer decides which compositor frames are
 * drawn, and the subclass supplies the view and the content. A snapshot holds the base plug-in's
 * state beside one component list; on loading, the viewer is offered an entry first and the
 * subclass gets what it declines.
 */
#include "app/plugins/preview/TapViewerPlugin.h"

#include "app/plugins/preview/TapView.h"

namespace {

const QString kViewerComponents = QStringLiteral("componentArray");

}  // namespace

TapViewerPlugin::TapViewerPlugin(const QString& type, const QString& name, std::int32_t uniqueID,
                                 std::span<const int> rates)
    : QKPlugin(type, name, uniqueID), viewer_(rates, [this] { closeOptionsPanel(); }) {}

void TapViewerPlugin::draw() {
  viewer_.draw([this] { return collapsed(); },
               [this] {
                 // Without a view nothing is drawn, though the viewer has already counted the
                 // frame and restarted its rate counter.
                 if (TapView* view = tapView())
                   view->flushOutput([this](gl::GLContext& context, QSize pixels) {
                     drawContent(context, pixels);
                   });
               });
}

void TapViewerPlugin::awakeViewer(QKNSPopUpButton* tapButton, QKNSPopUpButton* rateButton) {
  viewer_.awake(
      tapButton, [this] { tapMenuUsed(); }, rateButton, [this](int index) { rateMenuUsed(index); },
      this);
}

QVariantMap TapViewerPlugin::createSnapshot() const {
  return {{kSuperSnap, QKPlugin::createSnapshot()},
          {kViewerComponents, viewer_.snapshotComponents() + ownComponents()}};
}

void TapViewerPlugin::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant base = snapshot.value(kSuperSnap);
  if (base.typeId() == QMetaType::QVariantMap) QKPlugin::loadSnapshot(base.toMap());
  const QVariant components = snapshot.value(kViewerComponents);
  // The base state above is already restored even when the component list is absent or of another
  // type.
  if (components.typeId() != QMetaType::QVariantList) return;
  for (const QVariant& entry : components.toList()) {
    // A malformed entry is skipped without losing those after it.
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = entry.toMap();
    if (!viewer_.loadComponent(component, rateButton_, [this](int index) { rateMenuUsed(index); }))
      loadComponent(component);
  }
}
