/*
 * Holds the parts of the renderer interface that do not depend on the runtime: making a
 * GraphRenderer, and access by port. The port calls translate a position into its key and go on to
 * the virtual calls by key.
 */
#include "platform/composition/QCRenderer.h"

#include "platform/composition/CompositionDocument.h"
#include "platform/composition/GraphRenderer.h"
#include "platform/foundation/Log.h"

namespace composition {

std::shared_ptr<QCRenderer> QCRenderer::create(
    std::shared_ptr<const CompositionDocument> document) {
  if (!document) return nullptr;
  QString error;
  std::shared_ptr<GraphRenderer> renderer = GraphRenderer::make(document, &error);
  if (!renderer)
    Log::limited(
        QStringLiteral("composition.create ") + document->path(),
        QStringLiteral("\t\terr: composition %1 cannot play: %2").arg(document->path(), error));
  return renderer;
}

bool QCRenderer::setValue(int port, const PortValue& value) {
  const QStringList keys = inputKeys();
  // Also refuses the -1 that inputPort() gives for an unlisted key. No path is known at this
  // level, so the log line names none.
  if (!acceptsInputPort(port, int(keys.size()), QString())) return false;
  return setValue(keys[port], value);
}

QVariant QCRenderer::valueForOutput(int port) const {
  const QStringList keys = outputKeys();
  if (!portInRange(port, int(keys.size()))) return {};
  return valueForOutputKey(keys[port]);
}

void QCRenderer::logRefusedInputPort(int port, const QString& path) {
  const QString composition =
      path.isEmpty() ? QStringLiteral("composition") : QStringLiteral("composition ") + path;
  // Both texts go in through one arg() call, so a "%2" inside a path is not taken for a
  // placeholder.
  Log::limited(
      QStringLiteral("composition.setValue.port"),
      QStringLiteral("\t\terr: %1 has no input port %2").arg(composition, QString::number(port)));
}

}  // namespace composition
