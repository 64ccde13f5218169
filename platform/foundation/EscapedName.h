#pragma once

#include <QByteArrayView>
#include <QString>

// Names peers give (MIDI ports, OSC addresses) as the program may use them
// in client names, logs and stored keys: never cleaned into one name where
// the peer gave two. What a file or a log cannot carry is written out as
// "\xNN" or "\uNNNN" and "~" and a short digest of the name as given is
// added, so that such a name stays distinct from another that differs only
// there, and from one that holds the text "\xNN" itself.
class EscapedName {
 public:
  // Bytes as UTF-8 when they are; otherwise each byte that is not part of a
  // well-formed sequence is written as "\xNN" (`escaped` says so), or as
  // "%NN", as a file's address writes it, for `Percent`.
  enum class Bytes { Backslash, Percent };
  static QString fromBytes(QByteArrayView bytes, bool* escaped = nullptr,
                           Bytes style = Bytes::Backslash);
  // Six hex digits of a digest of `bytes`.
  static QString digest(QByteArrayView bytes);
  // `name` as it stands when it holds no control characters (C0, C1, DEL,
  // the line and paragraph separators), no lone surrogates and no U+FFFE or
  // U+FFFF; otherwise each of those escaped and "~" and a digest added.
  static QString cleaned(const QString& name);
  // Bytes a peer sent as a name, one text for each: `fromBytes`, then
  // `cleaned`; a name whose bytes were not UTF-8 ends in "~" and the digest
  // of its bytes. A name that holds the escape character "\" has it written
  // "\\" (so that no name spells another's escapes), its other escapes
  // written "\xNN" for a byte and "\uNNNN" for a character, and "~" and the
  // digest of its bytes added.
  static QString ofBytes(QByteArrayView bytes);
  // Whether some bytes read as `name` through `ofBytes`: false for a text
  // no peer's name becomes, such as a name holding "\" as a set saved
  // before the escape character was escaped stored it.
  static bool reachedByBytes(const QString& name);
};
