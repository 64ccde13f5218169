/*
 * Turns a property list, from bytes or from a file, into a main resource and its sub-resources.
 * Both entry points parse first and then meet in `fromValue`, which checks the top dictionary and
 * passes each resource dictionary to `resourceFrom`. Damage to the main resource fails the whole
 * archive, while a damaged sub-resource is left out and noted in `skipped`.
 */
#include "platform/web/WebArchive.h"

#include "platform/foundation/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

const QString WebArchive::kMainResourceKey = QStringLiteral("WebMainResource");
const QString WebArchive::kSubresourcesKey = QStringLiteral("WebSubresources");
const QString WebArchive::kDataKey = QStringLiteral("WebResourceData");
const QString WebArchive::kUrlKey = QStringLiteral("WebResourceURL");
const QString WebArchive::kMimeTypeKey = QStringLiteral("WebResourceMIMEType");
const QString WebArchive::kTextEncodingKey = QStringLiteral("WebResourceTextEncodingName");

namespace {

bool isString(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// A resource dictionary, or the reason it is none.
std::optional<WebResource> resourceFrom(const QVariant& value, QString* reason) {
  if (value.typeId() != QMetaType::QVariantMap) {
    *reason = QStringLiteral("not a dictionary");
    return std::nullopt;
  }
  const QVariantMap map = value.toMap();
  const QVariant data = map.value(WebArchive::kDataKey);
  const QVariant url = map.value(WebArchive::kUrlKey);
  const QVariant mimeType = map.value(WebArchive::kMimeTypeKey);
  const QVariant encoding = map.value(WebArchive::kTextEncodingKey);
  // A missing key reads as an invalid QVariant, so this one type test turns away both absent data
  // and data of another type. Data of zero bytes passes.
  if (data.typeId() != QMetaType::QByteArray) {
    *reason = QStringLiteral("no data");
    return std::nullopt;
  }
  WebResource resource;
  // StrictMode leaves a malformed address invalid instead of repairing it, so the test below turns
  // it away; a value that is not a string becomes an empty QUrl and fails there too.
  resource.url = isString(url) ? QUrl(url.toString(), QUrl::StrictMode) : QUrl();
  if (!resource.url.isValid() || resource.url.isEmpty()) {
    *reason = QStringLiteral("no valid address");
    return std::nullopt;
  }
  if (!isString(mimeType) || mimeType.toString().isEmpty()) {
    *reason = QStringLiteral("no MIME type");
    return std::nullopt;
  }
  // The encoding is optional: a missing key gives an invalid QVariant, which passes here and
  // becomes an empty name through toString() below. A number, say, is refused.
  if (encoding.isValid() && !isString(encoding)) {
    *reason = QStringLiteral("a text encoding that is not a string");
    return std::nullopt;
  }
  resource.data = data.toByteArray();
  resource.mimeType = mimeType.toString();
  resource.textEncodingName = encoding.toString();
  return resource;
}

WebArchive::Result failure(const QString& name, const QString& reason) {
  WebArchive::Result result;
  result.error = QStringLiteral("%1: %2").arg(name, reason);
  return result;
}

}  // namespace

WebArchive::WebArchive(WebResource mainResource, std::vector<WebResource> subresources)
    : main_(std::move(mainResource)), subresources_(std::move(subresources)) {}

WebArchive::Result WebArchive::fromData(const QByteArray& bytes, const QString& nameForErrors) {
  const PropertyList::Result list = PropertyList::parse(bytes, nameForErrors);
  if (!list.ok())
    return failure(nameForErrors, QStringLiteral("not a web archive (%1)").arg(list.error));
  return fromValue(list.value, nameForErrors);
}

WebArchive::Result WebArchive::read(const QString& path) {
  const PropertyList::Result list = PropertyList::read(path);
  if (!list.ok()) return failure(path, QStringLiteral("not a web archive (%1)").arg(list.error));
  return fromValue(list.value, path);
}

WebArchive::Result WebArchive::fromValue(const QVariant& value, const QString& name) {
  if (value.typeId() != QMetaType::QVariantMap)
    return failure(name, QStringLiteral("not a web archive (no dictionary at the top)"));
  const QVariantMap top = value.toMap();
  if (!top.contains(kMainResourceKey))
    return failure(name, QStringLiteral("the web archive has no main resource"));
  QString reason;
  std::optional<WebResource> main = resourceFrom(top.value(kMainResourceKey), &reason);
  if (!main) return failure(name, QStringLiteral("the main resource is damaged: %1").arg(reason));

  Result result;
  std::vector<WebResource> subresources;
  const QVariant subValue = top.value(kSubresourcesKey);
  // A missing key is no error and leaves no note. A value of another type is noted, and the empty
  // list below then gives an archive with its main resource alone.
  if (subValue.isValid() && subValue.typeId() != QMetaType::QVariantList)
    result.skipped << QStringLiteral("%1: the sub-resources are not an array").arg(name);
  const QVariantList list =
      subValue.typeId() == QMetaType::QVariantList ? subValue.toList() : QVariantList();
  // Positions count from 0 in the file's array, whatever was left out before: if the second of
  // three entries is damaged, the note names sub-resource 1 and `subresources` ends with two.
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (std::optional<WebResource> sub = resourceFrom(list.at(i), &reason))
      subresources.push_back(std::move(*sub));
    else
      result.skipped << QStringLiteral("%1: sub-resource %2 left out: %3")
                            .arg(name, QString::number(i), reason);
  }
  result.archive.emplace(std::move(*main), std::move(subresources));
  return result;
}
