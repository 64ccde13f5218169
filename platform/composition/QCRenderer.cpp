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
  if (port < 0 || port >= keys.size()) {
    Log::limited(QStringLiteral("composition.setValue.port"),
                 QStringLiteral("\t\terr: composition has no input port %1").arg(port));
    return false;
  }
  return setValue(keys[port], value);
}

QVariant QCRenderer::valueForOutput(int port) const {
  const QStringList keys = outputKeys();
  if (port < 0 || port >= keys.size()) return {};
  return valueForOutputKey(keys[port]);
}

}  // namespace composition
