#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// File names on this machine are bytes; ZAPH names files in UTF-8. A name
// whose bytes are not UTF-8 is read by Qt with U+FFFD in their place, and
// that text names another file or none: such names are found here, so that
// what lists or takes in files leaves them out and says so, instead of
// losing the file without a word or taking another in its place.
class LocalNames {
 public:
  static bool isUtf8(QByteArrayView bytes);
  // A name whose bytes are not UTF-8 as a message may show it: each byte
  // that is not part of a well-formed sequence as "%NN", as its address
  // writes it.
  static QString shown(QByteArrayView bytes);

  // The entries of `folder` that its names reach, in the order and with
  // the filters Qt's listing gives; `refused` gets the entries whose names
  // are not UTF-8, as `shown` shows them.
  static QStringList entries(const QString& folder, QStringList* refused);

  // Whether the text of `path` reaches the file it stands for: false when
  // its name holds U+FFFD and its folder holds a name that is not UTF-8 and
  // reads as that same text (the path may stand for that file, which no
  // text reaches, as well as for the file it names); `shownName` then gets
  // that name as `shown` shows it.
  static bool reaches(const QString& path, QString* shownName = nullptr);
};
