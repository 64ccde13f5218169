/*
 * Builds text entries from a name, a file or a snapshot, and writes them back to a snapshot. Text
 * from disk passes through readText and decoded, while text kept in the project comes straight
 * from the snapshot; storeString_ decides which source a restore uses. A text that is absent
 * differs from one that is empty: initTextFile calls an entry valid as soon as a text is present,
 * even an empty one. Defaults are set before stored properties are laid over them.
 */
#include "framework/media/QKTextFile.h"

#include "framework/media/CompositorInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

const QString QKTextFile::kMyStringKey = QStringLiteral("myString");
const QString QKTextFile::kReadOnlyFlagKey = QStringLiteral("readOnlyFlag");
const QString QKTextFile::kStoreStringFlagKey = QStringLiteral("storeStringWithSetFileFlag");
const QString QKTextFile::kNoText = QStringLiteral("no text");

namespace {
using StoredProps::Type;

const QString kStyleName = QStringLiteral("styleName");

// A missing key gives the fallback silently, since it may simply not have been stored; a value of
// the wrong type gives the same fallback but is logged.
QVariant flagOf(const QVariantMap& snapshot, const QString& key, bool fallback) {
  const QVariant stored = snapshot.value(key);
  if (!stored.isValid()) return fallback;
  const QVariant flag = StoredProps::typed(stored, Type::Bool);
  if (!flag.isValid())
    Log::line(QStringLiteral("\t\terr: text entry's \"%1\" has the wrong type, taken as %2")
                  .arg(key, fallback ? QStringLiteral("YES") : QStringLiteral("NO")));
  return flag.isValid() ? flag : QVariant(fallback);
}

std::optional<QString> decoded(const QByteArray& bytes, QString* error) {
  // This comes before the NUL test because UTF-16 and UTF-32 text normally contains zero bytes: FF
  // FE 41 00 is a marked "A", yet it would be refused below as binary. A UTF-8 mark is left to the
  // UTF-8 step, and bytes that fail to decode here go on to the later tests.
  if (const std::optional<QStringConverter::Encoding> bom =
          QStringConverter::encodingForData(bytes, QChar::ByteOrderMark);
      bom && *bom != QStringConverter::Utf8 && bytes.size() >= 2) {
    QStringDecoder decoder(*bom);
    QString text = decoder(bytes);
    if (!decoder.hasError()) return text;
  }
  if (bytes.contains('\0')) {
    *error = QStringLiteral("holds binary data");
    return std::nullopt;
  }
  // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
  // next call. The bytes 63 61 66 E9 therefore fail as UTF-8 and are read as Latin-1, giving
  // "café".
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  if (text.startsWith(QChar::ByteOrderMark)) text.remove(0, 1);
  return text;
}
}  // namespace

const std::vector<StoredProps::Key>& QKTextFile::storedKeys() {
  static const std::vector<StoredProps::Key> keys{
      {QStringLiteral("allowLiveUpdating"), Type::Bool},
      {QStringLiteral("useCustomResForQtz"), Type::Int},
      {QStringLiteral("qtzHorRes"), Type::Int},
      {QStringLiteral("qtzVertRes"), Type::Int},
      {QStringLiteral("useStyle"), Type::Int},
      {kStyleName, Type::String},
      {QStringLiteral("QCAttributeSnapshot"), Type::Dictionary},
  };
  return keys;
}

bool QKTextFile::isTextFileType(const QString& path) {
  static const QStringList types{QStringLiteral("txt"), QStringLiteral("text"),
                                 QStringLiteral("TEXT"), QStringLiteral("ttxt"),
                                 QStringLiteral("ttro")};
  if (path.isEmpty()) return false;
  // The suffix is what follows the last dot, so "notes.old.txt" is accepted, while "notes.Txt" is
  // not.
  return types.contains(QFileInfo(path).suffix(), Qt::CaseSensitive);
}

std::optional<QString> QKTextFile::readText(const QString& path, QString* error) {
  const UserFile::Read file = UserFile::readAll(path, kMaxFileBytes);
  if (!file.ok()) {
    *error = file.reason;
    return std::nullopt;
  }
  return decoded(file.bytes, error);
}

std::shared_ptr<QKTextFile> QKTextFile::createWithCompositor(CompositorInterface* compositor) {
  return std::make_shared<QKTextFile>(compositor);
}

std::shared_ptr<QKTextFile> QKTextFile::createWithName(const QString& name,
                                                       CompositorInterface* compositor) {
  auto file = std::make_shared<QKTextFile>(name, compositor);
  file->initTextFile();
  return file;
}

std::shared_ptr<QKTextFile> QKTextFile::createWithPath(const QString& path, const QString& name,
                                                       CompositorInterface* compositor) {
  auto file = std::make_shared<QKTextFile>(name, compositor);
  file->validFile_ = false;
  // The path must be set before fileType_ is derived and the text is read, as both use fullPath_.
  // The read must in turn precede initTextFile, which sets validFile_ by whether a text was
  // obtained.
  file->takePath(path);
  file->readOnlyFlag_ = true;
  file->storeString_ = false;
  file->fileType_ = QFileInfo(file->fullPath_).suffix();
  file->myString_.reset();
  file->readFromFullPath();
  file->initTextFile();
  return file;
}

QKTextFile::QKTextFile(CompositorInterface* compositor) : QKFile(compositor), myString_(kNoText) {
  qkFileType_ = kTextKind;
  validFile_ = true;
}

QKTextFile::QKTextFile(const QString& name, CompositorInterface* compositor)
    : QKFile(name, compositor), myString_(kNoText) {
  qkFileType_ = kTextKind;
  validFile_ = true;
}

void QKTextFile::readFromFullPath() {
  QString error;
  // The result is assigned even on failure, so an unreadable file leaves no text rather than the
  // previous one.
  myString_ = readText(fullPath_, &error);
  if (!myString_)
    Log::line(QStringLiteral("\t\terr: could not read the text of %1: %2").arg(fullPath_, error));
}

void QKTextFile::initTextFile() {
  using StoredProps::userDefault;
  qkFileType_ = kTextKind;
  QVariantMap props{
      {QStringLiteral("allowLiveUpdating"), userDefault("textAllowLiveUpdatingDefault", true)},
      {QStringLiteral("useCustomResForQtz"), userDefault("useCustomResForTextDefault", 1)},
      {QStringLiteral("qtzHorRes"), userDefault("textHorResDefault", 640)},
      {QStringLiteral("qtzVertRes"), userDefault("textVertResDefault", 480)},
      {QStringLiteral("useStyle"), userDefault("useTextStyleDefault", 1)},
  };
  const QString style =
      compositor_ ? StoredProps::styleNameDefault(
                        "textFileStyleNameDefault", QStringLiteral("DefaultFontsynth"),
                        compositor_->fontSynthPathsDict().keys(), compositor_->fontSynthNames())
                  : StoredProps::styleNameDefault("textFileStyleNameDefault", {}, {}, {});
  // An empty style name is left out, so the entry then carries no styleName property at all.
  if (!style.isEmpty()) props.insert(kStyleName, style);
  // The defaults are handed over as a whole map, which is why a restore must apply its stored
  // properties after this method.
  setMovieProps(props);
  validFile_ = hasText();
}

void QKTextFile::setReadOnlyFlag(bool readOnly) {
  readOnlyFlag_ = readOnly;
  // This goes one way: setting the entry back to read-only does not stop the project from keeping
  // its text.
  if (!readOnly) storeString_ = true;
}

QVariantMap QKTextFile::convertPropsToDict() const {
  return StoredProps::subset(movieProps(), storedKeys());
}

void QKTextFile::convertDictToProps(const QVariant& stored) {
  StoredProps::overlay(*this, stored, storedKeys());
}

QVariantMap QKTextFile::createSnapshot() {
  QVariantMap snapshot = snapshotWithStoredProps(storedKeys());
  snapshot.insert(kReadOnlyFlagKey, readOnlyFlag_);
  snapshot.insert(kStoreStringFlagKey, storeString_);
  // An entry that does not keep its text writes no text key; a restore then reads its file again.
  if (storeString_) snapshot.insert(kMyStringKey, myString());
  return snapshot;
}

bool QKTextFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  return loadWithMediaFromSnapshot(snapshot, compositor);
}

bool QKTextFile::loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                                  CompositorInterface* compositor) {
  compositor_ = compositor;
  originalPath_.clear();
  fullPath_.clear();
  if (!fullPath.isEmpty()) takePath(fullPath);
  clearMovieProps();
  myString_.reset();

  // A snapshot without these flags is treated as a file entry, read-only and with its text on
  // disk. That is the reverse of the values a new object starts with.
  readOnlyFlag_ = flagOf(snapshot, kReadOnlyFlagKey, true).toBool();
  storeString_ = flagOf(snapshot, kStoreStringFlagKey, false).toBool();
  const bool loaded = loadText(snapshot);
  if (loaded)
    initTextFile();
  else if (!hasText())
    myString_ = QString();
  // This cannot be left to hasText: after a failed load the text is set to an empty string, which
  // counts as present although the entry is invalid.
  validFile_ = loaded;
  convertDictToProps(snapshot.value(StoredProps::kMoviePropsKey));
  return loaded;
}

bool QKTextFile::loadText(const QVariantMap& snapshot) {
  if (storeString_) {
    const QVariant stored = snapshot.value(kMyStringKey);
    // A missing key fails here as well, since an invalid variant is not a string. An empty stored
    // string is accepted.
    if (stored.typeId() != QMetaType::QString) {
      Log::line(QStringLiteral("\t\terr: failed to extract text from set file"));
      return false;
    }
    myString_ = stored.toString();
    return true;
  }
  // With neither a stored text nor a path there is nothing to read, and the entry loads as valid
  // with an empty text.
  if (fullPath_.isEmpty()) {
    myString_ = QString();
    return true;
  }
  if (!mediaOnDisk() || !isTextFileType(fullPath_)) return false;
  readFromFullPath();
  return hasText();
}
