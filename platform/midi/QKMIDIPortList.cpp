#include "platform/midi/QKMIDIPortList.h"

#include "platform/midi/JackMidiInApi.h"
#include "platform/midi/JackMidiOutApi.h"
#include "platform/midi/SafeMidiIn.h"
#include "platform/midi/SafeMidiOut.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Under our JACK ports, one listing; RtMidi's own interfaces are asked for
// the count and then each name ("" for one gone in between).
std::vector<std::string> portNamesOf(RtMidi& midi) {
  if (auto* in = dynamic_cast<SafeMidiIn*>(&midi); in && in->jack()) return in->jack()->portNames();
  if (auto* out = dynamic_cast<SafeMidiOut*>(&midi); out && out->jack())
    return out->jack()->portNames();
  std::vector<std::string> names;
  const unsigned int count = midi.getPortCount();
  for (unsigned int i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
  return names;
}

}  // namespace

std::vector<QKMIDIPortList::Port> QKMIDIPortList::list(RtMidi& midi,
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
    if (escaped) name += QLatin1Char('~') + stableDigest(bytes);
    if (isOwnPort(name, ownPortNames)) continue;
    const int n = ++seen[name];
    if (n > 1) name += QStringLiteral(" %1").arg(n);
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

namespace {

// Characters a name from outside may not carry into a client name, a log or
// a stored key: C0 and C1 controls, DEL, the line and paragraph separators,
// the non-characters U+FFFE and U+FFFF, and lone surrogates.
bool isUnsafeAt(const QString& text, qsizetype i) {
  const char16_t c = text.at(i).unicode();
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE ||
      c == 0xFFFF)
    return true;
  if (QChar::isHighSurrogate(c))
    return i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode());
  return QChar::isLowSurrogate(c) && (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
qsizetype utf8SequenceAt(const std::string& bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return uchar(bytes[size_t(i)]); };
  const qsizetype size = qsizetype(bytes.size());
  const uchar lead = byte(at);
  if (lead < 0x80) return 1;
  qsizetype length = 0;
  uchar low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > size) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (qsizetype i = at + 2; i < at + length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

QString QKMIDIPortList::fromBytes(const std::string& bytes, bool* escaped) {
  QString text;
  if (escaped) *escaped = false;
  for (qsizetype at = 0; at < qsizetype(bytes.size());) {
    const qsizetype length = utf8SequenceAt(bytes, at);
    if (length > 0) {
      text += QString::fromUtf8(bytes.data() + at, length);
      at += length;
      continue;
    }
    text += QStringLiteral("\\x%1").arg(uint(uchar(bytes[size_t(at)])), 2, 16, QLatin1Char('0'));
    if (escaped) *escaped = true;
    ++at;
  }
  return text;
}

namespace {
const QRegularExpression& alsaAddress() {
  static const QRegularExpression address(QStringLiteral(" \\d+:\\d+$"));
  return address;
}
}  // namespace

QString QKMIDIPortList::stableName(const QString& rawName) {
  QString name = rawName;
  name.remove(alsaAddress());
  return cleanName(name);
}

// Six hex digits of the name's bytes, the ALSA address left out (each byte
// kept as one Latin-1 character, so nothing is lost on the way).
QString QKMIDIPortList::stableDigest(const std::string& bytes) {
  QString name = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  name.remove(alsaAddress());
  return QString::fromLatin1(
      QCryptographicHash::hash(name.toLatin1(), QCryptographicHash::Sha1).toHex().left(6));
}

QString QKMIDIPortList::cleanName(const QString& name) {
  qsizetype first = 0;
  while (first < name.size() && !isUnsafeAt(name, first)) ++first;
  if (first == name.size()) return name;
  QString clean = name.left(first);
  for (qsizetype i = first; i < name.size(); ++i) {
    if (!isUnsafeAt(name, i)) {
      clean += name.at(i);
      continue;
    }
    const char16_t c = name.at(i).unicode();
    clean += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                       : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
  }
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(6));
  return clean + QLatin1Char('~') + digest;
}

bool QKMIDIPortList::isOwnPort(const QString& stable, const QStringList& ownPortNames) {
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
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(endpoint.toUtf8(), QCryptographicHash::Sha1).toHex().left(6));
  const int room = kMaxClientNameBytes - static_cast<int>(prefix.toUtf8().size()) - 7;
  QString cut;
  for (const QChar c : name) {  // whole characters only
    if ((cut + c).toUtf8().size() > room) break;
    cut += c;
  }
  if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
  return prefix + cut + QLatin1Char('~') + digest;
}

bool QKMIDIPortList::belongsTo(const QString& fullPortName, const QString& client) {
  if (!fullPortName.startsWith(client)) return false;
  const QString rest = fullPortName.mid(client.size());
  static const QRegularExpression renamed(QStringLiteral("^(-\\d+)?:"));
  return renamed.match(rest).hasMatch();
}

RtMidi::Api QKMIDIPortList::chooseApi() {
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
