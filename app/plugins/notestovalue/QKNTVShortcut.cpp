/*
 * Makes the trigger cell, names its source for display and stores its output value beside the
 * button's own state. The factory wires a target and an action into a new cell. Naming splits a
 * key path and turns a MIDI note into a natural name or a number, as a user default decides.
 */
#include "app/plugins/notestovalue/QKNTVShortcut.h"

#include "framework/datasource/MIDIManager.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>

const QString QKNTVShortcut::kOutputValueKey = QStringLiteral("outputValue");
const QString QKNTVShortcut::kSuperSnapKey = QStringLiteral("superSnap");

namespace {

const QString kNTVNaturalNamesKey = QStringLiteral("QKMIDIUseNaturalNoteNamesFlag");

bool naturalNoteNames() {
  // With nothing stored, natural names are on; a stored value other than 1 turns them off.
  const UserDefaults& defaults = UserDefaults::standard();
  return !defaults.contains(kNTVNaturalNamesKey) || defaults.integerValue(kNTVNaturalNamesKey) == 1;
}

// The whole number at the start of `text` (0 when there is none), as a
// note's name "note [60] ch. 1" gives 60 after its first six characters.
int leadingNumber(const QString& text) {
  int end = 0;
  if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+'))) ++end;
  while (end < text.size() && text[end].isDigit()) ++end;
  // toInt gives 0 for an empty string, a lone sign or a number too large for an int.
  return text.left(end).toInt();
}

}  // namespace

QKNTVShortcut::Ptr QKNTVShortcut::createWithTarget(std::weak_ptr<const void> target,
                                                   Action action) {
  // The constructor is private, which rules out make_shared.
  Ptr shortcut(new QKNTVShortcut);
  shortcut->setTarget(std::move(target));
  shortcut->setAction(std::move(action));
  // Runs last, when the target and action are already in place.
  shortcut->didCreate();
  return shortcut;
}

QString QKNTVShortcut::humanReadableName() const { return humanReadableName(syncArray()); }

QString QKNTVShortcut::humanReadableName(const KeyPath& path) {
  if (path.size() < 2) return {};
  if (path[0] == QLatin1String("MIDI")) {
    // A name of six characters or fewer leaves nothing to parse and reads as note 0.
    const int note = leadingNumber(path[1].mid(6));
    return naturalNoteNames() ? MIDIManager::naturalNameForMIDINoteValue(note)
                              : QStringLiteral("n%1").arg(note);
  }
  return QStringLiteral("%1: %2").arg(path[0], path[1]);
}

QVariantMap QKNTVShortcut::createSnapshot() const {
  return {{kSuperSnapKey, QKButtonCell::createSnapshot()},
          {kOutputValueKey, double(outputValue())}};
}

void QKNTVShortcut::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  const QVariant super = snapshot.value(kSuperSnapKey);
  if (super.typeId() == QMetaType::QVariantMap)
    QKButtonCell::loadSnapshot(super.toMap(), andOutput);
  bool ok = false;
  const float value = snapshot.value(kOutputValueKey).toFloat(&ok);
  // A missing, non-numeric or non-finite entry keeps the present value.
  if (ok && std::isfinite(value)) setOutputValue(value);
}
