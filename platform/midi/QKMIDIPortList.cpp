/*
 * Turns the port names an API reports into names that survive replugging, and builds and
 * recognises the program's own client names. A listing takes each name as bytes, makes text of it,
 * strips the ALSA address, cleans it, leaves out the program's own ports and numbers repeats. What
 * `clientName` builds must keep matching the pattern in `isOwnPort`, or the program would list its
 * own connections as devices. Apart from the compiled patterns nothing is kept between calls, so
 * numbering starts afresh with each listing.
 */
#include "platform/midi/QKMIDIPortList.h"

#include "platform/foundation/EscapedName.h"
#include "platform/midi/JackMidiInApi.h"
#include "platform/midi/JackMidiOutApi.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Under our JACK ports, one listing; RtMidi's own interfaces are asked for
// the count and then each name ("" for one gone in between).
std::vector<std::string> portNamesOf(MidiApi& midi) {
  if (auto* in = dynamic_cast<JackMidiInApi*>(&midi)) return in->portNames();
  if (auto* out = dynamic_cast<JackMidiOutApi*>(&midi)) return out->portNames();
  std::vector<std::string> names;
  const unsigned int count = midi.getPortCount();
  for (unsigned int i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
  return names;
}

}  // namespace

std::vector<QKMIDIPortList::Port> QKMIDIPortList::list(MidiApi& midi,
                                                       const QStringList& ownPortNames) {
  std::vector<Port> ports;
  QHash<QString, int> seen;
  const std::vector<std::string> names = portNamesOf(midi);
  for (unsigned int i = 0; i < names.size(); ++i) {
    const std::string& bytes = names[i];
    if (bytes.empty()) continue;  // vanished while listing
    bool escaped = false;
    const QString raw = fromBytes(bytes, &escaped);
    QString name = stableName(raw);
    // The digest is of the raw bytes, not the escaped text, so a name that really contains the
    // characters "\xNN" gets no such suffix and stays distinct.
    if (escaped) name += QLatin1Char('~') + stableDigest(bytes);
    // Tested before counting, so a port of ours never uses up a number: which suffix a device gets
    // does not depend on our own connections.
    if (isOwnPort(name, ownPortNames)) continue;
    // The first port of a name keeps it bare and the second gets " 2", so two equal controllers
    // are listed as "X:Y" and "X:Y 2".
    const int n = ++seen[name];
    if (n > 1) name += QStringLiteral(" %1").arg(n);
    // `i` is the position in the API's list, not in `ports`; the two drift apart once a port has
    // been skipped above.
    ports.push_back({name, raw, QByteArray::fromStdString(bytes), i});
  }
  return ports;
}

QStringList QKMIDIPortList::names(const std::vector<Port>& ports) {
  QStringList out;
  for (const Port& port : ports) out << port.name;
  return out;
}

QStringList QKMIDIPortList::rawNames(const std::vector<Port>& ports) {
  QStringList out;
  for (const Port& port : ports) out << port.raw;
  return out;
}

QString QKMIDIPortList::fromBytes(const std::string& bytes, bool* escaped) {
  return EscapedName::fromBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())), escaped);
}

namespace {
const QRegularExpression& alsaAddress() {
  static const QRegularExpression address(QStringLiteral(" \\d+:\\d+$"));
  return address;
}
}  // namespace

QString QKMIDIPortList::stableName(const QString& rawName) {
  QString name = rawName;
  // The address must go before cleaning: cleaning may append "~" and a digest, after which the
  // pattern, tied to the end, would no longer find it.
  name.remove(alsaAddress());
  return cleanName(name);
}

// Six hex digits of the name's bytes, the ALSA address left out (each byte
// kept as one Latin-1 character, so nothing is lost on the way).
QString QKMIDIPortList::stableDigest(const std::string& bytes) {
  QString name = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  name.remove(alsaAddress());
  return EscapedName::digest(name.toLatin1());
}

QString QKMIDIPortList::cleanName(const QString& name) { return EscapedName::cleaned(name); }

bool QKMIDIPortList::isOwnPort(const QString& stable, const QStringList& ownPortNames) {
  // Matches "ZAPH:", "ZAPH in:" and "ZAPH-01:", but not "ZAPHOD:". The client name alone does not
  // decide; the port name after the colon must be one of ours too.
  static const QRegularExpression ownClient(
      QStringLiteral("^%1(?:[ -][^:]*)?:")
          .arg(QRegularExpression::escape(QString::fromLatin1(kClientName))));
  const auto match = ownClient.match(stable);
  if (!match.hasMatch()) return false;
  const QString port = stable.mid(match.capturedLength());
  return port == QLatin1String(kListenPortName) || port == QLatin1String(kSendPortName) ||
         ownPortNames.contains(port);
}

QString QKMIDIPortList::clientName(Client client, const QString& endpoint) {
  const QString base = QString::fromLatin1(kClientName);
  switch (client) {
    case Client::Receiving:
      return base + QStringLiteral(" in");
    case Client::Sending:
      return base + QStringLiteral(" out");
    case Client::ListSources:
      return base + QStringLiteral(" list in");
    case Client::ListDests:
      return base + QStringLiteral(" list out");
    case Client::Watch:
      return base + QStringLiteral(" watch");
    case Client::ListConnections:
      return base + QStringLiteral(" list connections");
    case Client::Source:
    case Client::Destination:
      break;
  }
  // ':' ends a client name in a full port name.
  QString name = cleanName(endpoint);
  name.replace(QLatin1Char(':'), QLatin1Char('/'));
  const QString prefix =
      base + (client == Client::Source ? QStringLiteral(" < ") : QStringLiteral(" > "));
  QString full = prefix + name;
  if (full.toUtf8().size() <= kMaxClientNameBytes) return full;
  const QString digest = EscapedName::digest(endpoint.toUtf8());
  // The 7 bytes are "~" and six hex digits. With the 7-byte prefix "ZAPH < " that leaves 56 - 7 -
  // 7 = 42 bytes for the name.
  const int room = kMaxClientNameBytes - static_cast<int>(prefix.toUtf8().size()) - 7;
  QString cut;
  for (const QChar c : name) {  // whole characters only
    if ((cut + c).toUtf8().size() > room) break;
    cut += c;
  }
  // A character outside the basic plane takes two QChars; if only the first fitted, half a
  // character would be left at the end.
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
  return prefix + cut + QLatin1Char('~') + digest;
}

bool QKMIDIPortList::belongsTo(const QString& fullPortName, const QString& client) {
  if (!fullPortName.startsWith(client)) return false;
  const QString rest = fullPortName.mid(client.size());
  // For the client "ZAPH in", "ZAPH in-01:To ZAPH" leaves "-01:To ZAPH" and matches, while "ZAPH
  // input:x" leaves "put:x" and does not.
  static const QRegularExpression renamed(QStringLiteral("^(-\\d+)?:"));
  return renamed.match(rest).hasMatch();
}

RtMidi::Api QKMIDIPortList::chooseApi() {
  // Case does not matter; a value other than these two is ignored and the device check decides.
  const QByteArray forced = qgetenv("ZAPH_MIDI_API").toLower();
  if (forced == "alsa") return RtMidi::LINUX_ALSA;
  if (forced == "jack") return RtMidi::UNIX_JACK;
  // RtMidi's own choice tries ALSA first and throws when the sequencer
  // device is missing; decide here instead.
  if (QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) return RtMidi::LINUX_ALSA;
  return RtMidi::UNIX_JACK;
}

QString QKMIDIPortList::apiName(RtMidi::Api api) {
  return QString::fromStdString(RtMidi::getApiDisplayName(api));
}
