#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Names from a file another program wrote may differ only in what a set file
// cannot hold (see StorableText): saved, they would be one name. Of such
// names, one keeps its name (saved, it is that name: the one a file holds
// as it is, else the first) and each other is taken as the first free
// "<name> n", <name> as a file holds it.
class NamesApart {
 public:
  // Each of `names` (in their order; a name repeated is the same thing
  // named twice) that needs a name of its own → that name.
  static QMap<QString, QString> of(const QStringList& names);

  // What `rename` gives for a value and the key it is under.
  using Rename = std::function<QVariant(const QString& key, const QVariant& value)>;
  // `value` with every value in it, through its lists and maps and the
  // inner first, as `rename` gives it. A list's items are under the list's
  // key; `value` itself is under `key`.
  static QVariant renamedIn(const QVariant& value, const Rename& rename,
                            const QString& key = QString());
};
