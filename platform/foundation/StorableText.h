#pragma once

#include <QString>
#include <QStringView>

// Text as the project and settings files can hold it. XML 1.0 carries no
// control character but tab, line feed and carriage return, not even
// escaped, nor U+FFFE, U+FFFF or a surrogate without its pair; text from
// outside (a peer's address, a paste, a binary file) may hold any of them.
class StorableText {
 public:
  static constexpr char16_t kReplacement = 0xFFFD;

  static bool isStorable(QStringView text);
  // `text` with U+FFFD in place of each code unit a file cannot hold; the
  // same string when it has none.
  static QString cleaned(const QString& text);
};
