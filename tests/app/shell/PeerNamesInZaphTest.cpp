// Names that reach ZAPH from outside, not typed by the performer: the names
// of clip files on disk dropped on the media bin, of compositions in the
// user's "plugins" folder, and of the MIDI ports other programs register
// with the JACK server. Drawn from a fixed seed, with control characters,
// line breaks, wide characters, ":" and long runs beside plain words: each
// set that holds one saves, opens again and names the same file or peer.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/mediabin/MBTOCController.h"
#include "app/mediabin/MBTOCTableView.h"
#include "app/plugins/composition/QKGenericQCPlugin.h"
#include "app/plugins/manager/QKPMPotentialListController.h"
#include "app/plugins/midioutput/MIDIOutput.h"
#include "app/shell/PMMissingFilesController.h"
#include "app/shell/PMMissingFilesOutlineModel.h"
#include "app/sources/MovieSource.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/media/QKFileLoader.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/LocalNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StorableText.h"
#include "platform/midi/QKMIDIPortList.h"
#include "tests/app/shell/ImportPanel.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/JackServer.h"
#include "tests/support/JoinedPieces.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/RecordedAlerts.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/ShaderComposition.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <random>

#include <unistd.h>

namespace {

// A file name another program may give a clip, drawn from `random`: words,
// wide characters, line breaks, control characters, characters a web
// address or a shell treats apart, a leading space and a long run, within
// the 255 bytes a name may have.
QString generatedClipName(std::mt19937& random) {
  static const QString pieces[] = {
      QStringLiteral("Take"),       QStringLiteral(" "),          QStringLiteral("日本"),
      QStringLiteral("é"),          QStringLiteral("\n"),         QStringLiteral("\r"),
      QStringLiteral("\t"),         QStringLiteral("\x01"),       QStringLiteral("\x1b[1m"),
      QStringLiteral("\x7f"),       QStringLiteral(":"),          QStringLiteral("%41"),
      QStringLiteral("#"),          QStringLiteral("?"),          QStringLiteral("\\"),
      QStringLiteral("\""),         QStringLiteral("~"),          QString(QChar(0xFFFD)),
      QStringLiteral("\U0001F3B5"), QString(60, QLatin1Char('x'))};
  const QString start = random() % 5 == 0 ? QStringLiteral(" ") : QString();
  QString name = joinedPieces(random, pieces, 1, 6, start);
  while (name.toUtf8().size() > 240) name.chop(1);
  if (name.back().isHighSurrogate()) name.chop(1);
  return name + QStringLiteral(".mov");
}

// The movie `layer` plays, when it plays `file`.
bool playsClip(const Layer& layer, const std::shared_ptr<QKFile>& file) {
  auto* source = dynamic_cast<MovieSource*>(layer.currentSource());
  return source && source->currentFile() == file && source->movie();
}

std::shared_ptr<QKFile> fileAt(QKPageController& pages, const QString& path) {
  for (const auto& page : pages.pages())
    for (const auto& file : page->contents())
      if (file && file->fullPath() == path) return file;
  return nullptr;
}

QString escaped(const QString& text) { return Log::escaped(text.left(160)); }

}  // namespace

class PeerNames : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  }

  // Opens a set of one clip named `name` and shows a media bin: the clip's
  // path, the file the test copies under the names it tries.
  QString openAOneClipSet(const QString& name) {
    const QString project = writeSet(name, smallClipSet(1, 1));
    openFromTheFileMenu(project);
    settleLoads(4);
    const QStringList clips = clipsInTheBin();
    EXPECT_EQ(clips.size(), 1);
    bin_ = showAMediaBin();
    EXPECT_NE(bin_, nullptr);
    return clips.size() == 1 && bin_ ? clips.front() : QString();
  }

  MediaBin* bin_ = nullptr;
};

// Clips whose file names hold line breaks, control characters and the like,
// dropped on the media bin as a file manager drops them: each plays on a
// layer, the set saves with no alert, and after File ▸ Open the bin holds
// the very same files.
TEST_F(PeerNames, ClipsNamedWithControlCharactersPlaySaveAndComeBackAsTheSameFiles) {
  const QString clip = openAOneClipSet(QStringLiteral("Clips"));
  ASSERT_FALSE(clip.isEmpty());
  const QString folder = root + QStringLiteral("/Clips/From elsewhere");
  QDir().mkpath(folder);
  std::mt19937 random(20261217);
  QStringList named;
  QList<QUrl> dropped;
  for (int n = 0; n < 10; ++n) {
    const QString path = folder + QLatin1Char('/') + QString::number(n) + generatedClipName(random);
    ASSERT_TRUE(QFile::copy(clip, path)) << escaped(path).toStdString();
    named << path;
    dropped << QUrl::fromLocalFile(path);
  }
  ASSERT_NO_FATAL_FAILURE(dropOnTheBin(bin_, dropped, 2));
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        return std::all_of(named.begin(), named.end(), [&](const QString& path) {
          return fileAt(*controller->pageController(), path) != nullptr;
        });
      },
      20))
      << escaped(clipsInTheBin().join(QLatin1Char('|'))).toStdString();

  Compositor* compositor = controller->compositorObject();
  ASSERT_TRUE(MainThread::processUntil([&] { return !compositor->topLevelLayers().empty(); }, 10));
  const auto layer = compositor->topLevelLayers().front();
  for (const QString& path : named) {
    SCOPED_TRACE(escaped(path).toStdString());
    const auto file = fileAt(*controller->pageController(), path);
    ASSERT_NE(file, nullptr);
    layer->triggerFile(file);
    EXPECT_TRUE(MainThread::processUntil([&] { return playsClip(*layer, file); }, 10));
  }

  ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(presets->savePath()));
  for (const QString& path : named)
    EXPECT_NE(fileAt(*controller->pageController(), path), nullptr)
        << "not in the bin after opening: " << escaped(path).toStdString()
        << "\nthe bin: " << escaped(clipsInTheBin().join(QLatin1Char('|'))).toStdString();
}

// A clip whose name is in bytes that are not UTF-8 ("Take\xff\x80.mov"),
// dropped as a file manager drops it (its address keeps the bytes
// percent-encoded) on the media bin's grid and on its page list, beside a
// clip whose name is those bytes read as UTF-8 ("Take\uFFFD\uFFFD.mov"):
// the bin never takes the one for the other, and the performer is told
// which file could not be brought in.
TEST_F(PeerNames, AClipNamedInBytesThatAreNotUtf8IsNeverTakenForAnother) {
  const QString clip = openAOneClipSet(QStringLiteral("Twins"));
  ASSERT_FALSE(clip.isEmpty());
  const QString folder = root + QStringLiteral("/Twins/Elsewhere");
  QDir().mkpath(folder);
  const QString twin = folder + QStringLiteral("/Take\uFFFD\uFFFD.mov");
  ASSERT_TRUE(QFile::copy(clip, twin));
  QFile source(clip);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray contents = source.readAll();
  const QByteArray bytes = QFile::encodeName(folder) + "/Take\xff\x80.mov";
  FILE* raw = std::fopen(bytes.constData(), "wb");
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(std::fwrite(contents.constData(), 1, size_t(contents.size()), raw),
            size_t(contents.size()));
  std::fclose(raw);
  const QUrl address = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));

  auto* pageList = bin_->window()->findChild<MBTOCTableView*>();
  ASSERT_NE(pageList, nullptr);
  const std::pair<const char*, std::function<void()>> drops[] = {
      {"on the grid", [&] { dropOnTheBin(bin_, {address}, 2); }},
      {"on the page list", [&] {
         dropUrlsOn(pageList->viewport(),
                    pageList->visualRect(pageList->model()->index(0, 0)).center(), {address});
       }}};
  for (const auto& [where, drop] : drops) {
    SCOPED_TRACE(where);
    Alert::clearRecorded();
    drop();
    MainThread::processUntil([] { return false; }, 0.5);
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !controller->fileLoaderObject()->loading(); }, 20));
    EXPECT_EQ(fileAt(*controller->pageController(), twin), nullptr)
        << "the drop brought in another file: " << escaped(twin).toStdString();
    EXPECT_EQ(clipsInTheBin(), QStringList{clip})
        << escaped(clipsInTheBin().join(QLatin1Char('|'))).toStdString();
    const std::string told = recordedAlerts();
    EXPECT_NE(told.find("Take%FF%80.mov"), std::string::npos) << told;
  }
}

// A folder of stills beside which another system left a still named in
// bytes that are not UTF-8 ("Still\xff\x80.png"), and a still whose name is
// those bytes read as UTF-8 ("Still\uFFFD\uFFFD.png").
class NamesInBytes : public PeerNames {
 protected:
  void SetUp() override {
    PeerNames::SetUp();
    if (IsSkipped()) return;
    folder = root + QStringLiteral("/Bytes");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage still(32, 24, QImage::Format_RGB32);
    still.fill(Qt::red);
    twin = folder + QStringLiteral("/Still\uFFFD\uFFFD.png");
    ASSERT_TRUE(still.save(twin));
    const QByteArray raw = QFile::encodeName(folder) + "/Still\xff\x80.png";
    QFile twinFile(twin);
    ASSERT_TRUE(twinFile.open(QIODevice::ReadOnly));
    const QByteArray contents = twinFile.readAll();
    FILE* file = std::fopen(raw.constData(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(contents.constData(), 1, size_t(contents.size()), file),
              size_t(contents.size()));
    std::fclose(file);
  }
  // The clips of the bin that have their media, at `path`.
  int playableAt(const QString& path) const {
    int count = 0;
    for (const auto& page : controller->pageController()->pages())
      for (const auto& file : page->contents())
        if (file && file->fullPath() == path && file->validFile()) ++count;
    return count;
  }
  void settleTheLoader() {
    MainThread::processUntil([] { return false; }, 0.5);
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !controller->fileLoaderObject()->loading(); }, 20));
  }

  QString folder;
  QString twin;
};

// The folder dropped on the bin, and the still chosen in the import panel:
// the still named in bytes is never taken for its twin or lost without a
// word: the performer is told which file could not be brought in. The twin
// comes in once from the folder, where its own name reaches it; the name
// the panel gives stands for either, so it brings in neither.
TEST_F(NamesInBytes, EveryRoadInRefusesTheStillAndSaysSo) {
  ASSERT_FALSE(openAOneClipSet(QStringLiteral("Roads")).isEmpty());
  const auto importFromThePanel = [&] {
    controller->menuItem(QStringLiteral("fileMenuImportMedia"))->trigger();
    const QPointer<QFileDialog> panel = shownImportMediaPanel();
    ASSERT_FALSE(panel.isNull());
    panel->setDirectory(folder);
    panel->selectFile(QFileInfo(twin).fileName());
    static_cast<QDialog*>(panel)->accept();
  };
  struct Road {
    const char* name;
    std::function<void()> take;
    int twins;  // how many clips of the twin it adds
  };
  const Road roads[] = {
      {"a folder dropped on the grid",
       [&] { dropOnTheBin(bin_, {QUrl::fromLocalFile(folder)}, 2); }, 1},
      {"chosen in the import panel", importFromThePanel, 0},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Alert::clearRecorded();
    const int before = playableAt(twin);
    road.take();
    ASSERT_NO_FATAL_FAILURE(settleTheLoader());
    EXPECT_EQ(playableAt(twin), before + road.twins)
        << escaped(clipsInTheBin().join(QLatin1Char('|'))).toStdString();
    const std::string told = recordedAlerts();
    EXPECT_NE(told.find("Still%FF%80.png"), std::string::npos) << told;
  }
}

// A set stores the still's path as the bytes read as UTF-8 would name it,
// and does not say the bin took that name: the still comes in missing,
// never as its twin, and a log line and the alert name the file it may
// stand for; located in the missing-files window's panel under
// that name, it stays missing and the performer is told why.
TEST_F(NamesInBytes, AStoredPathOrARelinkToTheNameOfBytesIsNeverTakenForTheTwin) {
  ASSERT_FALSE(openAOneClipSet(QStringLiteral("Stored")).isEmpty());
  Alert::clearRecorded();
  Alert::scriptAnswers({QStringLiteral("Relink Manually")});
  LogCapture log;
  controller->fileLoaderObject()->addTheseSnapshotsToQueue(
      {QVariantMap{{QStringLiteral("qkFileType"), 6},
                   {QStringLiteral("uniqueFileId"), 9101},
                   {QStringLiteral("name"), QStringLiteral("Still")},
                   {QStringLiteral("fullPath"), twin}}},
      controller->pageController()->firstPage().get(), 3, false);
  PMMissingFilesController* window = controller->missingFilesController();
  ASSERT_TRUE(MainThread::processUntil([&] { return window->panel()->isVisible(); }, 10));
  EXPECT_EQ(playableAt(twin), 0) << "the stored path brought in the twin";
  ASSERT_EQ(presets->missingFileArray().size(), 1u);
  EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Still%FF%80.png")))
      << escaped(log.lines().join(QLatin1Char('\n'))).toStdString();
  // The missing file's alert says why, not "no such file".
  EXPECT_NE(recordedAlerts().find("Still%FF%80.png"), std::string::npos) << recordedAlerts();

  Alert::clearRecorded();
  const auto file = presets->missingFileArray()[0];
  window->outlineModel()->setData(window->outlineModel()->indexOfFile(
                                      file.get(), PMMissingFilesOutlineModel::kLocateButtonColumn),
                                  1);
  QFileDialog* panel = window->openPanel();
  ASSERT_NE(panel, nullptr);
  panel->selectFile(twin);
  static_cast<QDialog*>(panel)->accept();
  ASSERT_NO_FATAL_FAILURE(settleTheLoader());
  EXPECT_FALSE(file->validFile()) << "relinked to the twin";
  EXPECT_EQ(presets->missingFileArray().size(), 1u);
  const std::string told = recordedAlerts();
  EXPECT_NE(told.find("Still%FF%80.png"), std::string::npos) << told;
  Alert::clearScriptedAnswers();
  window->doneButtonClicked();

  // Saved, the set keeps the still's path as it stored it.
  menu("fileMenuSave");
  const PropertyList::Result saved = PropertyList::read(presets->savePath());
  ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
  bool kept = false;
  const std::function<void(const QVariant&)> find = [&](const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (map.value(QStringLiteral("uniqueFileId")).toLongLong() == 9101)
      kept = map.value(QStringLiteral("fullPath")).toString() == twin;
    for (const QVariant& item : map) find(item);
    for (const QVariant& item : value.toList()) find(item);
  };
  find(saved.value);
  EXPECT_TRUE(kept) << "the stored path was lost in the save";
}

namespace {

// A file name another system may give in bytes that are not UTF-8, drawn
// from `random`: words and wide characters beside stray continuation bytes,
// leads without their continuation, an encoded surrogate, an overlong form
// and bytes UTF-8 never holds. Never UTF-8.
QByteArray generatedBytesName(std::mt19937& random, int n) {
  static const QByteArray plain[] = {"Still", " ", "\xc3\xa9", "-", "\xe6\x97\xa5"};
  static const QByteArray broken[] = {"\xff",     "\x80",     "\xc3", "\xed\xa0\x80",
                                      "\xc0\xaf", "\xe2\x82", "\xfe"};
  QByteArray name = QByteArray::number(n);
  const int pieces = 1 + int(random() % 4);
  for (int i = 0; i < pieces; ++i) {
    name += plain[random() % std::size(plain)];
    name += broken[random() % std::size(broken)];
  }
  return name + ".png";
}

bool writeBytes(const QByteArray& path, const QByteArray& contents) {
  FILE* file = std::fopen(path.constData(), "wb");
  if (!file) return false;
  const bool whole = std::fwrite(contents.constData(), 1, size_t(contents.size()), file) ==
                     size_t(contents.size());
  return std::fclose(file) == 0 && whole;
}

}  // namespace

// Stills another system named in bytes that are not UTF-8, drawn from a
// fixed seed, each beside a still whose name is those bytes read as UTF-8
// (U+FFFD in their place): the folder dropped on the bin takes each of the
// latter and refuses each of the former with a warning naming it; the set
// saved and opened again, as ZAPH writes it and as a binary list, brings
// back every still the bin took, playable, with no alert.
TEST_F(NamesInBytes, WhatTheBinTookFromAFolderComesBackWithTheSet) {
  ASSERT_FALSE(openAOneClipSet(QStringLiteral("Taken")).isEmpty());
  const QString generated = root + QStringLiteral("/Generated");
  ASSERT_TRUE(QDir().mkpath(generated));
  QFile still(twin);
  ASSERT_TRUE(still.open(QIODevice::ReadOnly));
  const QByteArray contents = still.readAll();
  std::mt19937 random(20261218);
  QStringList taken;
  QStringList refused;
  for (int n = 0; n < 12; ++n) {
    const QByteArray raw = generatedBytesName(random, n);
    const QString text = QFile::decodeName(raw);
    ASSERT_TRUE(text.contains(QChar(0xFFFD))) << raw.toHex().toStdString();
    ASSERT_TRUE(writeBytes(QFile::encodeName(generated) + '/' + raw, contents));
    ASSERT_TRUE(writeBytes(QFile::encodeName(generated + QLatin1Char('/') + text), contents));
    taken << generated + QLatin1Char('/') + text;
    refused << LocalNames::shown(raw);
  }
  const auto eachTakenOnce = [&] {
    for (const QString& path : taken)
      EXPECT_EQ(playableAt(path), 1)
          << escaped(path).toStdString()
          << "\nthe bin: " << escaped(clipsInTheBin().join(QLatin1Char('|'))).toStdString();
  };

  Alert::clearRecorded();
  dropOnTheBin(bin_, {QUrl::fromLocalFile(generated)}, 2);
  ASSERT_NO_FATAL_FAILURE(settleTheLoader());
  eachTakenOnce();
  const std::string told = recordedAlerts();
  for (const QString& name : refused)
    EXPECT_NE(told.find(name.toStdString()), std::string::npos) << name.toStdString() << told;

  const QString project = presets->savePath();
  Alert::clearRecorded();
  menu("fileMenuSave");
  ASSERT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  const std::pair<const char*, bool> forms[] = {{"as ZAPH wrote it", false},
                                                {"as a binary list", true}};
  for (const auto& [form, binary] : forms) {
    SCOPED_TRACE(form);
    // Beside the set, so that its paths relative to the set lead alike.
    QString opened = project;
    if (binary) {
      const PropertyList::Result read = PropertyList::read(project);
      ASSERT_TRUE(read.ok()) << read.error.toStdString();
      opened = QFileInfo(project).absolutePath() + QStringLiteral("/Binary.zaph");
      QFile file(opened);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(PropertyListTree::from(read.value).toBinary());
    }
    Alert::clearRecorded();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(opened));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    eachTakenOnce();
  }
}

// A binary set from another program stores a still's path with a lone
// surrogate, which no file name holds (the system would name
// "Still\uFFFD.png" for it): as a full path, as a path relative to the set,
// or both, the still comes in missing, never as that file; a log line says
// which stored path was passed over, and the missing file's alert says why.
TEST_F(NamesInBytes, AStoredPathWithALoneSurrogateOpensNoOtherFileAndSaysWhy) {
  ASSERT_FALSE(openAOneClipSet(QStringLiteral("Lone")).isEmpty());
  const QString replacement = folder + QStringLiteral("/Still\uFFFD.png");
  ASSERT_TRUE(QFile::copy(twin, replacement));
  dropOnTheBin(bin_, {QUrl::fromLocalFile(replacement)}, 2);
  ASSERT_NO_FATAL_FAILURE(settleTheLoader());
  ASSERT_EQ(playableAt(replacement), 1);
  const QString project = presets->savePath();
  menu("fileMenuSave");
  const PropertyList::Result saved = PropertyList::read(project);
  ASSERT_TRUE(saved.ok()) << saved.error.toStdString();

  const QString lone = QStringLiteral("Still") + QChar(0xD800) + QStringLiteral(".png");
  // The saved set, the still's stored paths naming `lone` instead, those
  // of `keys` kept.
  const auto withLonePaths = [&](const QStringList& keys) {
    const std::function<QVariant(const QVariant&)> change = [&](const QVariant& value) {
      if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list) item = change(item);
        return QVariant(list);
      }
      if (value.typeId() != QMetaType::QVariantMap) return value;
      QVariantMap map = value.toMap();
      if (map.value(QStringLiteral("fullPath")).toString() == replacement) {
        map.remove(QStringLiteral("pathNamesTheFileTaken"));
        for (const QString& key :
             {QStringLiteral("fullPath"), QStringLiteral("originalPath"),
              QStringLiteral("relPathToProject"), QStringLiteral("relPathToApplication"),
              QStringLiteral("relPathToUserFolder")}) {
          QString path = map.value(key).toString();
          if (path.isEmpty() || !keys.contains(key)) {
            map.remove(key);
            continue;
          }
          path.replace(QStringLiteral("Still%EF%BF%BD.png"), lone);
          path.replace(QStringLiteral("Still\uFFFD.png"), lone);
          map.insert(key, path);
        }
        return QVariant(map);
      }
      for (auto it = map.begin(); it != map.end(); ++it) *it = change(*it);
      return QVariant(map);
    };
    return PropertyListTree::from(change(saved.value)).toBinary();
  };
  const QStringList forms[] = {{QStringLiteral("fullPath")},
                               {QStringLiteral("relPathToProject")},
                               {QStringLiteral("fullPath"), QStringLiteral("relPathToProject")}};
  // The clips of the bin that play the file `path` names.
  const auto playing = [&](const QString& path) {
    int count = 0;
    for (const auto& page : controller->pageController()->pages())
      for (const auto& file : page->contents())
        if (file && file->validFile() &&
            QFile::encodeName(file->fullPath()) == QFile::encodeName(path))
          ++count;
    return count;
  };
  for (const QStringList& keys : forms) {
    SCOPED_TRACE(keys.join(QLatin1Char('+')).toStdString());
    // Beside the set, so that its path relative to the set leads alike.
    const QString opened = QFileInfo(project).absolutePath() + QStringLiteral("/Lone-") +
                           keys.join(QLatin1Char('+')) + QStringLiteral(".zaph");
    {
      QFile file(opened);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(withLonePaths(keys));
    }
    Alert::clearRecorded();
    Alert::scriptAnswers({QStringLiteral("Skip File Relinking")});
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(opened));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    Alert::clearScriptedAnswers();
    EXPECT_EQ(playing(replacement), 0) << "the stored path brought in another file";
    const QString logged = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("lone surrogate"))) << escaped(logged).toStdString();
    const std::string told = recordedAlerts();
    EXPECT_NE(told.find("lone surrogate"), std::string::npos) << told;
  }
}

namespace {

// A composition's file name as another program may give it, drawn from
// `random`: words, wide characters, a leading space, a tab, line breaks,
// control characters and ":".
QString generatedCompositionName(std::mt19937& random) {
  static const QString pieces[] = {QStringLiteral("Glow"), QStringLiteral(" "),
                                   QStringLiteral("日本"), QStringLiteral("\t"),
                                   QStringLiteral("\n"),   QStringLiteral("\x01"),
                                   QStringLiteral("\x1b"), QStringLiteral(":"),
                                   QStringLiteral("é"),    QString(40, QLatin1Char('g'))};
  const QString start = random() % 3 == 0 ? QStringLiteral(" ") : QString();
  return joinedPieces(random, pieces, 1, 4, start) + QStringLiteral(".qtz");
}

QString describePlugins(QKPluginManager& plugins) {
  QStringList all;
  for (QKPlugin* plugin : plugins.pluginArray())
    all << plugin->name() + QStringLiteral(" as ") + plugin->windowTitle();
  return escaped(all.join(QLatin1Char('|')));
}

}  // namespace

// Compositions in the user's "plugins" folder under names another program
// gave them, there as ZAPH starts.
class PeerNamedCompositions : public PeerNames {
 protected:
  void SetUp() override {
    folder = Paths::userDataDir() + QStringLiteral("/plugins");
    QDir().mkpath(folder);
    std::mt19937 random(20261217);
    for (int n = 0; n < 8; ++n) names << QString::number(n) + generatedCompositionName(random);
    names << QStringLiteral(" Spaced.qtz");  // whatever the seed drew
    for (const QString& name : names)
      written << writeShaderComposition(
          folder, name,
          QStringLiteral("uniform float gain;\nvec4 shaderMain() { return vec4(gain); }\n"),
          QStringLiteral("gain"), QStringLiteral("QCNumberPort"), 0.5);
    PeerNames::SetUp();
  }
  void TearDown() override {
    PeerNames::TearDown();
    for (const QString& path : written) QFile::remove(path);
  }

  QString folder;
  QStringList names;
  QStringList written;
};

// Each composition, listed in the Plugin Manager under a name a set can
// hold, is made into a plug-in with a double click on it (which never
// stands still over its name), and after File ▸ Save and File ▸ Open a
// plug-in of that composition is there again under the name it had.
TEST_F(PeerNamedCompositions, EachIsMadeSavedAndComesBackUnderItsName) {
  const QString project = writeSet(QStringLiteral("Plugins"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  QKPluginManager* plugins = controller->pluginManager();
  plugins->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plugins->window()));
  QKNSTableView* types = plugins->potentialPluginsView();
  QList<QPair<QString, QString>> made;  // type, name
  for (const QString& file : names) {
    SCOPED_TRACE(escaped(file).toStdString());
    // Listed under a name a set can hold.
    const QString name = StorableText::cleaned(file);
    const int row = int(plugins->sortedPluginClassKeys().indexOf(name));
    ASSERT_GE(row, 0) << "listed";
    const QModelIndex index = plugins->potentialListController()->index(row);
    types->scrollTo(index);
    const QPoint cell = types->visualRect(index).center();
    const int before = int(plugins->pluginArray().size());
    {
      const HangWatchdog watchdog("making the plug-in " + escaped(name).toStdString(), 60);
      QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, cell);
      QTest::mouseDClick(types->viewport(), Qt::LeftButton, {}, cell);
    }
    ASSERT_EQ(int(plugins->pluginArray().size()), before + 1)
        << describePlugins(*plugins).toStdString();
    for (QKPlugin* plugin : plugins->pluginArray())
      if (plugin->name() == name && std::none_of(made.begin(), made.end(), [&](const auto& pair) {
            return pair.second == plugin->windowTitle();
          }))
        made << qMakePair(plugin->name(), plugin->windowTitle());
  }
  ASSERT_EQ(made.size(), names.size());

  ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
  // The first preset's recall brings the plug-ins back between frames.
  MainThread::processUntil([&] { return int(plugins->pluginArray().size()) >= int(made.size()); },
                           10);
  for (const auto& [type, name] : made) {
    QKPlugin* back = plugins->findPluginNamed(name);
    EXPECT_TRUE(back && back->name() == type)
        << escaped(type).toStdString() << " as " << escaped(name).toStdString()
        << " is gone; there are " << describePlugins(*plugins).toStdString();
  }
}

// Compositions in the user's "plugins" folder whose names clean alike
// ("Dup\x01.qtz" and "Dup\x02.qtz"; "Twin\x01.qtz" beside "Twin\uFFFD.qtz"),
// and one named in bytes that are not UTF-8, there as ZAPH starts.
class CompositionsAlike : public PeerNames {
 protected:
  void SetUp() override {
    folder = Paths::userDataDir() + QStringLiteral("/plugins");
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("Dup\x01.qtz"), QStringLiteral("Dup\x02.qtz"),
                                QStringLiteral("Twin\x01.qtz"), QStringLiteral("Twin\uFFFD.qtz")})
      written << writeShaderComposition(
          folder, name,
          QStringLiteral("uniform float gain;\nvec4 shaderMain() { return vec4(gain); }\n"),
          QStringLiteral("gain"), QStringLiteral("QCNumberPort"), 0.5);
    raw = QFile::encodeName(folder) + "/Caf\xe9.qtz";
    QFile first(written.front());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray contents = first.readAll();
    FILE* file = std::fopen(raw.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(contents.constData(), 1, size_t(contents.size()), file);
    std::fclose(file);
    startLog = std::make_unique<LogCapture>();
    PeerNames::SetUp();
  }
  void TearDown() override {
    PeerNames::TearDown();
    startLog.reset();
    for (const QString& path : written) QFile::remove(path);
    ::unlink(raw.constData());
  }

  QString folder;
  QStringList written;
  QByteArray raw;
  std::unique_ptr<LogCapture> startLog;  // what ZAPH said as it listed them
};

// Each composition is listed once in the Plugin Manager, under a name a set
// can hold that reaches that file alone: a double click makes a plug-in of
// that very file, and after File ▸ Save and File ▸ Open each plug-in plays
// its own file again. The one named in bytes is not listed, and a log line
// says why.
TEST_F(CompositionsAlike, EachIsListedOnceUnderANameThatReachesIt) {
  const QString project = writeSet(QStringLiteral("Alike"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  EXPECT_TRUE(startLog->lines().join(QLatin1Char('\n')).contains(QStringLiteral("Caf%E9.qtz")))
      << "no line names the composition that is not listed";
  QKPluginManager* plugins = controller->pluginManager();
  plugins->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plugins->window()));
  QStringList listed;
  for (const QString& type : plugins->sortedPluginClassKeys())
    if (type.startsWith(QStringLiteral("Dup")) || type.startsWith(QStringLiteral("Twin")) ||
        type.startsWith(QStringLiteral("Caf")))
      listed << type;
  ASSERT_EQ(listed.size(), written.size()) << escaped(listed.join(QLatin1Char('|'))).toStdString();

  QKNSTableView* types = plugins->potentialPluginsView();
  QMap<QString, QString> madeFrom;  // plug-in name → its composition
  for (const QString& type : listed) {
    SCOPED_TRACE(escaped(type).toStdString());
    const QModelIndex index = plugins->potentialListController()->index(
        int(plugins->sortedPluginClassKeys().indexOf(type)));
    types->scrollTo(index);
    const QPoint cell = types->visualRect(index).center();
    const int before = int(plugins->pluginArray().size());
    QTest::mouseClick(types->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(types->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(int(plugins->pluginArray().size()), before + 1)
        << describePlugins(*plugins).toStdString();
    auto* made = dynamic_cast<QKGenericQCPlugin*>(plugins->pluginArray().back());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), type);
    madeFrom.insert(made->windowTitle(), made->compositionPath());
  }
  QStringList files = madeFrom.values();
  files.sort();
  QStringList expected = written;
  expected.sort();
  EXPECT_EQ(files, expected) << "each file is made, each once";

  ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
  MainThread::processUntil(
      [&] { return int(plugins->pluginArray().size()) >= int(madeFrom.size()); }, 10);
  for (auto it = madeFrom.constBegin(); it != madeFrom.constEnd(); ++it) {
    auto* back = dynamic_cast<QKGenericQCPlugin*>(plugins->findPluginNamed(it.key()));
    ASSERT_NE(back, nullptr) << escaped(it.key()).toStdString();
    EXPECT_EQ(escaped(back->compositionPath()).toStdString(), escaped(it.value()).toStdString())
        << escaped(it.key()).toStdString() << " as " << escaped(back->name()).toStdString();
  }
}

namespace {

// Bytes a program may name its JACK client or port with, drawn from
// `random`: words, UTF-8, bytes that are no UTF-8 (a lone lead or trail, a
// cut sequence, an encoded surrogate or noncharacter), control
// characters, line breaks, ":" and a long run; at most `most` bytes.
std::string generatedJackName(std::mt19937& random, const std::string& start, std::size_t most) {
  static const std::string pieces[] = {
      "keys", " ", "\xff", "\xfe", "\xc3(", "\x01",         "\x1b",         "\n",
      "\t",   ":", "日本", "\x7f", "é",     "\xef\xbf\xbe", "\xed\xa0\x80", std::string(90, 'k')};
  std::string name = joinedPieces(random, pieces, 1, 5, start);
  if (name.size() > most) name.resize(most);
  return name;
}

// Another program's MIDI input port on the JACK server: it counts the
// events that reach it.
class PeerInput {
 public:
  PeerInput(const std::string& client, const std::string& port) {
    jack_status_t status;
    client_ = jack_client_open(client.c_str(), JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &PeerInput::process, this);
    if (port_ && jack_activate(client_) == 0) active_ = true;
  }
  ~PeerInput() {
    if (client_) jack_client_close(client_);
  }
  PeerInput(const PeerInput&) = delete;
  PeerInput& operator=(const PeerInput&) = delete;

  bool ready() const { return active_; }
  std::string fullName() const { return port_ ? jack_port_name(port_) : std::string(); }
  int heard() const { return heard_.load(); }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* peer = static_cast<PeerInput*>(self);
    void* buffer = jack_port_get_buffer(peer->port_, frames);
    peer->heard_.fetch_add(int(jack_midi_get_event_count(buffer)));
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  bool active_ = false;
  std::atomic<int> heard_{0};
};

}  // namespace

// ZAPH over a JACK server of its own, listing MIDI ports through JACK.
class PeerNamesJack : public PeerNames {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    jack = std::make_unique<JackServer>();
    ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
    PeerNames::SetUp();
  }
  void TearDown() override {
    PeerNames::TearDown();
    jack.reset();
  }

  ScopedEnvironmentVariable midiApi{"ZAPH_MIDI_API", "jack"};
  std::unique_ptr<JackServer> jack;
};

// Programs whose MIDI input ports carry names of any bytes JACK takes, each
// chosen as a MIDI Output's destination from its pop-up: the destination
// hears what the output sends, and after File ▸ Save and File ▸ Open each
// output shows the same destination and it is the same program that hears.
TEST_F(PeerNamesJack, MIDIOutputDestinationsNamedByPeersComeBackToTheSamePeer) {
  const QString project = writeSet(QStringLiteral("Destinations"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  MIDIManager* midi = controller->midiManagerObject();
  ASSERT_TRUE(MainThread::processUntil([&] { return midi->endpointsOpen(); }, 10.0));
  QKPluginManager* plugins = controller->pluginManager();
  std::mt19937 random(20261217);
  std::vector<std::unique_ptr<PeerInput>> peers;
  struct Chosen {
    QString output;  // the plug-in's name
    QString title;   // the destination it shows
  };
  std::vector<Chosen> chosen;
  for (int n = 0; n < 6; ++n) {
    const std::string client = generatedJackName(random, "p" + std::to_string(n), 60);
    const std::string port = generatedJackName(random, "in", 200);
    SCOPED_TRACE(escaped(QString::fromLatin1(client + " : " + port)).toStdString());
    auto* output = static_cast<MIDIOutput*>(plugins->instantiatePluginType(MIDIOutput::kTypeName));
    ASSERT_NE(output, nullptr);
    const QStringList before = output->destinationNames();
    peers.push_back(std::make_unique<PeerInput>(client, port));
    ASSERT_TRUE(peers.back()->ready());
    midi->pollPortsNow();
    QString title;
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          for (const QString& name : output->destinationNames())
            if (!before.contains(name)) title = name;
          return !title.isEmpty();
        },
        10));
    QAction* item = nullptr;
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          for (QAction* action : output->destinationButton()->menu()->actions())
            if (action->text() == title) item = action;
          return item != nullptr;
        },
        10));
    item->trigger();
    EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), title);
    chosen.push_back({output->windowTitle(), title});
  }
  // What the programs have heard, once nothing more is on its way.
  const auto settledCounts = [&] {
    std::vector<int> counts;
    for (int tries = 0; tries < 50; ++tries) {
      std::vector<int> now;
      for (const auto& peer : peers) now.push_back(peer->heard());
      if (now == counts) break;
      counts = now;
      MainThread::processUntil([] { return false; }, 0.2);
    }
    return counts;
  };
  // Each output's message reaches its own program only. A first send opens
  // the connection: a message goes every half second until one lands.
  const auto eachHearsItsOwn = [&] {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      SCOPED_TRACE(escaped(chosen[i].title).toStdString());
      auto* output = qobject_cast<MIDIOutput*>(plugins->findPluginNamed(chosen[i].output));
      ASSERT_NE(output, nullptr);
      EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), chosen[i].title);
      const std::vector<int> before = settledCounts();
      for (int attempt = 0; attempt < 20 && peers[i]->heard() == before[i]; ++attempt) {
        output->sendMIDIMsg(QKMIDIMessage(0xB0, 1, 7, 64), nullptr);
        MainThread::processUntil([&] { return peers[i]->heard() > before[i]; }, 0.5);
      }
      const std::vector<int> after = settledCounts();
      EXPECT_GT(after[i], before[i]) << "not heard";
      for (std::size_t k = 0; k < peers.size(); ++k)
        if (k != i) {
          EXPECT_EQ(after[k], before[k]) << "heard by peer " << k;
        }
    }
  };
  ASSERT_NO_FATAL_FAILURE(eachHearsItsOwn());

  ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
  // The first preset's recall brings the outputs back between frames.
  MainThread::processUntil(
      [&] {
        return std::all_of(chosen.begin(), chosen.end(), [&](const Chosen& c) {
          return plugins->findPluginNamed(c.output) != nullptr;
        });
      },
      10);
  ASSERT_NO_FATAL_FAILURE(eachHearsItsOwn());
}
