// A real saved set, changed as other programs, damaged disks and peers
// change files (a value of another type, odd values, control characters,
// lone surrogates and noncharacters in text and keys, repeated keys, keys
// that differ only in what a file cannot hold, dates at the ends of the
// years 1 to 9999 with and without offsets from UTC, deep nesting, entries
// gone), written as a binary list or as XML, as other tools write them:
// every variant that opens saves, the file reads back as the set was saved
// with every value it held, and the saved file opens again. The variants come from a fixed
// seed; ZAPH_MUTATED_SETS=<count> (and ZAPH_MUTATED_SETS_SEED=<seed>) runs
// more of them (tests/README.md). Each variant here is a whole File ▸ Open
// and Save; PropertyListTest runs many more through the file format alone.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/effects/LayerChainManager.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/shell/AppController.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/sources/MovieSource.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/RecordedAlerts.h"
#include "tests/support/SameVariant.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <functional>
#include <random>

namespace {

constexpr int kCasesInTheSuite = 60;
constexpr std::uint32_t kSeed = 20261215;

// A small set that plays, with a note and a bank of sliders in its preset.
GeneratedSetSpec playingSet() {
  GeneratedSetSpec spec;
  spec.clips = 1;
  spec.pages = 1;
  spec.layers = 1;
  spec.distinctClips = 1;
  spec.clip.width = 64;
  spec.clip.height = 36;
  spec.clip.frames = 4;
  return spec;
}

bool recordedAlertTitled(const QString& title) {
  for (const auto& alert : Alert::recorded())
    if (alert.title == title) return true;
  return false;
}

void renameEverywhere(PropertyListTree& tree, const QString& from, const QString& to) {
  if (tree.leaf.typeId() == QMetaType::QString && tree.leaf.toString() == from) tree.leaf = to;
  for (auto& [key, value] : tree.entries) {
    if (key == from) key = to;
    renameEverywhere(value, from, to);
  }
  for (PropertyListTree& item : tree.items) renameEverywhere(item, from, to);
}

// Every slider of `value` (a map with a slider's name and behaviour flag)
// runs through the chain named `chain`; whether there was one.
bool sendSlidersThrough(QVariant& value, const QString& chain) {
  bool found = false;
  if (value.typeId() == QMetaType::QVariantMap) {
    QVariantMap map = value.toMap();
    if (map.contains(QStringLiteral("sliderName")) &&
        map.contains(QStringLiteral("behaviorFlag"))) {
      map.insert(QStringLiteral("behaviorName"), chain);
      found = true;
    }
    for (auto it = map.begin(); it != map.end(); ++it) found |= sendSlidersThrough(*it, chain);
    value = map;
  } else if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) found |= sendSlidersThrough(item, chain);
    value = list;
  }
  return found;
}

// The chain files a test writes into the user's folder of `kind`, which
// every later ZAPH of the process reads, go when it ends; the files found
// there before stay.
class ChainFilesWritten {
 public:
  explicit ChainFilesWritten(const QString& kind)
      : folder_(Paths::userDataDir() + QLatin1Char('/') + kind), before_(files()) {}
  ~ChainFilesWritten() {
    for (const QString& path : files())
      if (!before_.contains(path)) QFile::remove(path);
  }

 private:
  QStringList files() const {
    QStringList paths;
    QDirIterator it(folder_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << it.next();
    return paths;
  }
  QString folder_;
  QStringList before_;
};

}  // namespace

class MutatedSets : public ProjectOpening {
 protected:
  // Opened as File ▸ Open opens it; false when ZAPH refused the file.
  bool opens(const QString& path) {
    Alert::clearRecorded();
    if (!open(path)) return false;
    return presets->savePath() == path &&
           !recordedAlertTitled(QStringLiteral("The project could not be read"));
  }
  // The set of playingSet() with a note and a bank of sliders, as saved.
  QVariant savedSet() {
    QKPluginManager* plugins = controller->pluginManager();
    auto* note = static_cast<Sticky*>(plugins->instantiatePluginType(Sticky::kTypeName));
    EXPECT_NE(note, nullptr);
    if (!note) return {};
    note->stickyText()->setPlainText(QStringLiteral("Set list:\n\t1. Intro\r\n\t2. Drop ✓"));
    EXPECT_NE(plugins->instantiatePluginType(Sliders::kTypeName), nullptr);
    QString error;
    const QString project = GeneratedSet::write(*controller, root, playingSet(), &error);
    EXPECT_FALSE(project.isEmpty()) << error.toStdString();
    const PropertyList::Result read = PropertyList::read(project);
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    return read.value;
  }
  // As a binary list, or as XML where `asXml` and XML can carry its text
  // (dates with their offsets from UTC as other programs write them).
  static void put(const QString& path, const PropertyListTree& set, bool asXml = false) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray xml = asXml ? set.toXml() : QByteArray();
    file.write(xml.isEmpty() ? set.toBinary() : xml);
  }
  // Saved as "Save Project Without Preset Update" saves; answers what was
  // saved, in the form a read answers.
  // `asHeld` gets the set as ZAPH held it, before the file's form.
  QVariant save(QVariant* asHeld = nullptr) {
    Alert::clearRecorded();
    controller->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
    const std::optional<QVariantMap> saved = presets->createProjectFileDictionary();
    if (asHeld && saved) *asHeld = *saved;
    return saved ? PropertyList::normalized(*saved) : QVariant();
  }
};

TEST_F(MutatedSets, EverySetThatOpensSavesAndReadsBackAsSaved) {
  const QVariant original = savedSet();
  ASSERT_TRUE(original.isValid());

  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS", kCasesInTheSuite);
  const std::uint32_t seed =
      std::uint32_t(PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS_SEED", kSeed));
  int opened = 0;
  for (int n = 0; n < cases; ++n) {
    PropertyListTree set = PropertyListTree::from(original);
    const QString changes = PropertyListMutator::mutate(
        set, seed + std::uint32_t(n), PropertyListMutator::Kinds::WithEdgeDatesAndKeysAlike);
    SCOPED_TRACE(
        QStringLiteral("variant %1 of seed %2: %3").arg(n).arg(seed).arg(changes).toStdString());
    const QString path = root + QStringLiteral("/Variant-%1.zaph").arg(n);
    ASSERT_NO_FATAL_FAILURE(put(path, set, n % 2 == 1));
    LogCapture quiet;
    if (!opens(path)) continue;
    ++opened;
    QVariant held;
    const QVariant saved = save(&held);
    EXPECT_FALSE(recordedAlertTitled(QStringLiteral("Error during save"))) << recordedAlerts();
    const PropertyList::Result reread = PropertyList::read(path);
    ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
    EXPECT_TRUE(sameVariant(reread.value, saved));
    EXPECT_TRUE(keepsEveryValue(held, reread.value)) << "a value was lost in the save";
    EXPECT_TRUE(opens(path)) << "the saved set opens again";
  }
  // The changes are mostly small: a suite where most variants were refused
  // would test little.
  EXPECT_GT(opened, cases / 2);
}

namespace {

// Every clip's stored movie properties in `value`, as `change` leaves them.
void changeMovieProps(QVariant& value, const std::function<void(QVariantMap&)>& change) {
  if (value.typeId() == QMetaType::QVariantMap) {
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (it.key() == QStringLiteral("movieProps") && it->typeId() == QMetaType::QVariantMap) {
        QVariantMap props = it->toMap();
        change(props);
        *it = props;
      } else {
        changeMovieProps(*it, change);
      }
    }
    value = map;
  } else if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) changeMovieProps(item, change);
    value = list;
  }
}

// The active ranges of every clip in `value`, as stored.
QVariantList activeRanges(QVariant value) {
  QVariantList ranges;
  changeMovieProps(value,
                   [&](QVariantMap& props) { ranges << props.value(QStringLiteral("active")); });
  return ranges;
}

QVariantMap storedTime(qint64 value, qint32 scale) {
  return {{QStringLiteral("timeValue"), value},
          {QStringLiteral("timeScale"), scale},
          {QStringLiteral("flags"), 0}};
}

}  // namespace

// A clip's active range as the set stores it, drawn from a fixed seed:
// durations shorter than one frame (one unit at the least), odd values of
// any length, starts between frames; written as a binary list or as XML.
// Each opens, saves, and the saved file opens and saves again: the range
// read is the range written back each time.
TEST_F(MutatedSets, ActiveRangesComeBackFromEverySaveAsRead) {
  const QVariant original = savedSet();
  ASSERT_TRUE(original.isValid());
  QVariantMap props;
  QVariant probe = original;
  changeMovieProps(probe, [&](QVariantMap& found) { props = found; });
  const QVariantMap duration = props.value(QStringLiteral("duration")).toMap();
  const qint64 length = duration.value(QStringLiteral("timeValue")).toLongLong();
  const qint32 scale = duration.value(QStringLiteral("timeScale")).toInt();
  const int frames = props.value(QStringLiteral("originalFrameCount")).toInt();
  ASSERT_GT(length, 0);
  ASSERT_GT(scale, 0);
  ASSERT_GT(frames, 1);
  const qint64 frame = length / frames;
  ASSERT_GT(frame, 2) << "a frame of one unit has no shorter duration";

  UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  // The set's first preset is recalled and its layer plays the clip, which
  // takes its range from the file.
  const auto plays = [&] {
    clock.advance(1.0);
    return MainThread::processUntil(
        [&] {
          for (const auto& layer : controller->compositorObject()->topLevelLayers())
            if (auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
                source && source->movie() && !source->loading())
              return true;
          return false;
        },
        10);
  };
  std::mt19937 random(kSeed);
  for (int n = 0; n < 12; ++n) {
    const qint64 start = qint64(random() % std::uint32_t(length - frame));
    const qint64 room = length - start;
    qint64 span = 0;
    switch (n % 3) {
      case 0:  // shorter than one frame
        span = 1 + qint64(random() % std::uint32_t(frame - 1));
        break;
      case 1:  // odd, any length
        span = (1 + qint64(random() % std::uint32_t(room))) | 1;
        break;
      default:  // one unit short of whole frames
        span = std::max<qint64>(1, frame * (1 + qint64(random() % std::uint32_t(frames))) - 1);
        break;
    }
    span = std::min(span, room);
    // Every fourth in a time scale of its own, as another program may store it.
    const qint32 stored = n % 4 == 3 ? 600 : scale;
    const qint64 storedStart = start * stored / scale;
    const qint64 storedSpan = std::max<qint64>(1, span * stored / scale);
    const QVariantMap range{{QStringLiteral("timeDict"), storedTime(storedStart, stored)},
                            {QStringLiteral("durationDict"), storedTime(storedSpan, stored)}};
    SCOPED_TRACE(QStringLiteral("case %1: start %2, duration %3 of %4 (a frame %5 of %6)")
                     .arg(n)
                     .arg(storedStart)
                     .arg(storedSpan)
                     .arg(stored)
                     .arg(frame)
                     .arg(scale)
                     .toStdString());
    QVariant set = original;
    changeMovieProps(set,
                     [&](QVariantMap& found) { found.insert(QStringLiteral("active"), range); });
    const QString path = root + QStringLiteral("/Range-%1.zaph").arg(n);
    ASSERT_NO_FATAL_FAILURE(put(path, PropertyListTree::from(set), n % 2 == 1));
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "opened as written" : "opened as ZAPH saved it");
      ASSERT_TRUE(opens(path)) << recordedAlerts();
      ASSERT_TRUE(plays());
      save();
      const PropertyList::Result reread = PropertyList::read(path);
      ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
      const QVariantList ranges = activeRanges(reread.value);
      ASSERT_FALSE(ranges.isEmpty());
      for (const QVariant& stored : ranges)
        EXPECT_TRUE(sameVariant(stored, PropertyList::normalized(range)))
            << PropertyList::toXml(stored).toStdString();
    }
  }
}

// Another program's binary project names a layer "Front" and a bell: ZAPH
// plays it under that name, and Save writes U+FFFD in the bell's place with
// one log line saying where.
TEST_F(MutatedSets, ABinarySetWithABellInALayersNameSavesWithOneLogLine) {
  const QVariant original = savedSet();
  ASSERT_TRUE(original.isValid());
  PropertyListTree set = PropertyListTree::from(original);
  const QString belled = QStringLiteral("Front\a");
  renameEverywhere(set, QStringLiteral("Layer 1"), belled);
  const QString path = root + QStringLiteral("/Belled.zaph");
  ASSERT_NO_FATAL_FAILURE(put(path, set));
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  clock.advance(1.0);  // the first preset is recalled
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(belled) != nullptr; }, 10));

  LogCapture log;
  const QVariant saved = save();
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  QStringList cleanedLines;
  for (const QString& line : log.lines())
    if (line.contains(QStringLiteral("U+FFFD"))) cleanedLines << line;
  ASSERT_EQ(cleanedLines.size(), 1) << cleanedLines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(cleanedLines[0].contains(path)) << cleanedLines[0].toStdString();
  EXPECT_TRUE(cleanedLines[0].contains(QStringLiteral("\"presets\" > 0 > ")))
      << cleanedLines[0].toStdString();
  const PropertyList::Result reread = PropertyList::read(path);
  ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
  EXPECT_TRUE(sameVariant(reread.value, saved));
  EXPECT_TRUE(PropertyList::toXml(reread.value).contains(QStringLiteral("Front\uFFFD").toUtf8()));
}

// Another program's binary project holds two behaviour chains whose names
// differ only in a lone surrogate, which a file cannot hold: both would be
// saved as one name, and one file. Each plays as its own chain, the bank's
// sliders run through the one the set named for them, and after "Save
// Project Without Preset Update" the saved set still names both apart, each
// with its own behaviour, and every slider (in the preset and in the clip's
// own settings) by the name of its chain.
TEST_F(MutatedSets, TwoChainsWhoseNamesAFileCannotTellApartBothComeBackAfterASave) {
  const ChainFilesWritten written(BehaviorChainManager::kFolderName);
  QVariantMap original = savedSet().toMap();
  ASSERT_FALSE(original.isEmpty());
  const auto chain = [](const char* name, const char* behaviour) {
    return QVariantMap{{"QKPMNameKey", name},
                       {"snapshot", QVariantList{QVariantMap{
                                        {"fxNameString", behaviour},
                                        {"QKBypassButton", QVariantMap{{"buttonValue", 1}}}}}}};
  };
  original.insert(BehaviorChainManager::kProjectSnapshotKey,
                  QVariantList{chain("StrobeA", "Threshold"), chain("StrobeB", "Invert")});
  QVariant withSliders = original;
  ASSERT_TRUE(sendSlidersThrough(withSliders, QStringLiteral("StrobeB")));
  PropertyListTree set = PropertyListTree::from(withSliders);
  renameEverywhere(set, QStringLiteral("StrobeA"), QStringLiteral("Strobe") + QChar(0xD800));
  renameEverywhere(set, QStringLiteral("StrobeB"), QStringLiteral("Strobe") + QChar(0xDC00));
  const QString path = root + QStringLiteral("/Strobes.zaph");
  ASSERT_NO_FATAL_FAILURE(put(path, set));
  auto* chains =
      dynamic_cast<BehaviorChainManager*>(&controller->sliderManager()->behaviorChainManager());
  ASSERT_NE(chains, nullptr);
  // Each chain that starts "Strobe", by its first behaviour.
  const auto strobes = [&] {
    QStringList behaviours;
    for (const auto& found : chains->allChains()) {
      if (!found->chainName().startsWith(QStringLiteral("Strobe"))) continue;
      const QVariantList snapshot = found->createSnapshot();
      behaviours << (snapshot.isEmpty()
                         ? QStringLiteral("(none)")
                         : snapshot.front().toMap().value("fxNameString").toString());
    }
    behaviours.sort();
    return behaviours;
  };
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  ASSERT_EQ(strobes(), QStringList({"Invert", "Threshold"}));
  // The bank's sliders run through the chain the set named for them.
  clock.advance(1.0);  // the first preset is recalled
  Sliders* bank = nullptr;
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        for (QKPlugin* plugin : controller->pluginManager()->pluginArray())
          if (auto* found = dynamic_cast<Sliders*>(plugin)) bank = found;
        return bank && !bank->sliderArray().isEmpty();
      },
      10));
  const auto behaviourOf = [&](const QString& name) {
    const auto found = chains->findBehaviorChainNamed(name);
    const QVariantList snapshot = found ? found->createSnapshot() : QVariantList();
    return snapshot.value(0).toMap().value("fxNameString").toString();
  };
  const QString slidersChain = bank->sliderArray().front()->cell()->behaviorName();
  EXPECT_EQ(behaviourOf(slidersChain), QStringLiteral("Invert"))
      << Log::escaped(slidersChain).toStdString();

  save();
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  // The chains as the saved file names them, which a next run restores by.
  const PropertyList::Result reread = PropertyList::read(path);
  ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
  QMap<QString, QString> saved;
  for (const QVariant& entry :
       reread.value.toMap().value(BehaviorChainManager::kProjectSnapshotKey).toList()) {
    const QVariantMap dict = entry.toMap();
    const QString name = dict.value("QKPMNameKey").toString();
    if (name.startsWith(QStringLiteral("Strobe")))
      saved.insert(
          name, dict.value("snapshot").toList().value(0).toMap().value("fxNameString").toString());
  }
  QStringList behaviours = saved.values();
  behaviours.sort();
  EXPECT_EQ(behaviours, QStringList({"Invert", "Threshold"}))
      << Log::escaped(saved.keys().join(QLatin1Char('|'))).toStdString();
  // and the saved sliders name the chain they ran through.
  QStringList named;
  const std::function<void(const QVariant&)> collect = [&](const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (map.contains(QStringLiteral("sliderName")) && map.contains(QStringLiteral("behaviorName")))
      named << map.value(QStringLiteral("behaviorName")).toString();
    for (const QVariant& item : map) collect(item);
    for (const QVariant& item : value.toList()) collect(item);
  };
  collect(reread.value);
  ASSERT_FALSE(named.isEmpty());
  for (const QString& name : named)
    EXPECT_EQ(saved.value(name), QStringLiteral("Invert")) << Log::escaped(name).toStdString();
}

// The same for two layer chain presets of a binary project: each is listed
// as its own preset, and after "Save Project Without Preset Update" the
// saved set names both apart, each with its own chain, and the layer's
// shortcut to the second by the name it is taken under.
TEST_F(MutatedSets, TwoChainPresetsWhoseNamesAFileCannotTellApartBothComeBackAfterASave) {
  const ChainFilesWritten written(LayerChainManager::kFolderName);
  QVariantMap original = savedSet().toMap();
  ASSERT_FALSE(original.isEmpty());
  const auto preset = [](const char* name, const char* effect) {
    return QVariantMap{{"QKPMNameKey", name},
                       {"snapshot", QVariantList{QVariantMap{{"fxNameString", effect}}}}};
  };
  original.insert(QStringLiteral("layerChainManagerSnapshot"),
                  QVariantList{preset("GlowA", "Bloom"), preset("GlowB", "Edges")});
  // The first preset's layer calls up the second chain preset with a key.
  QVariantList presets = original.value(QStringLiteral("presets")).toList();
  ASSERT_FALSE(presets.isEmpty());
  QVariantMap first = presets.front().toMap();
  const QVariantMap shortcut{{"QKPMNameKey", "GlowB"}, {"syncArray", QVariantList{"Key", "g"}}};
  first.insert(QStringLiteral("layerFXShortcutSnapshot"),
               QVariantMap{{"Layer 1", QVariantMap{{"GlowB", shortcut}}}});
  presets.front() = first;
  original.insert(QStringLiteral("presets"), presets);
  PropertyListTree set = PropertyListTree::from(original);
  renameEverywhere(set, QStringLiteral("GlowA"), QStringLiteral("Glow") + QChar(0xD800));
  renameEverywhere(set, QStringLiteral("GlowB"), QStringLiteral("Glow") + QChar(0xDC00));
  const QString path = root + QStringLiteral("/Glows.zaph");
  ASSERT_NO_FATAL_FAILURE(put(path, set));
  // Each preset that starts "Glow", by name → its first effect.
  const auto effectsOf = [](const QVariantList& listed) {
    QMap<QString, QString> effects;
    for (const QVariant& entry : listed) {
      const QVariantMap dict = entry.toMap();
      const QString name = dict.value("QKPMNameKey").toString();
      if (name.startsWith(QStringLiteral("Glow")))
        effects.insert(
            name,
            dict.value("snapshot").toList().value(0).toMap().value("fxNameString").toString());
    }
    return effects;
  };
  const auto glows = [&](const QVariantList& listed) {
    QStringList sorted = effectsOf(listed).values();
    sorted.sort();
    return sorted;
  };
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  QVariantList listed;
  for (const QVariantMap& entry : controller->layerChainManager()->fxChainPresetArray())
    listed << entry;
  ASSERT_EQ(glows(listed), QStringList({"Bloom", "Edges"}));

  save();
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  const PropertyList::Result reread = PropertyList::read(path);
  ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
  const QMap<QString, QString> saved =
      effectsOf(reread.value.toMap().value("layerChainManagerSnapshot").toList());
  QStringList effects = saved.values();
  effects.sort();
  EXPECT_EQ(effects, QStringList({"Bloom", "Edges"}))
      << Log::escaped(saved.keys().join(QLatin1Char('|'))).toStdString();
  // and the layer's shortcut still calls up the chain with "Edges".
  const QVariantMap shortcuts = reread.value.toMap()
                                    .value("presets")
                                    .toList()
                                    .value(0)
                                    .toMap()
                                    .value("layerFXShortcutSnapshot")
                                    .toMap()
                                    .value("Layer 1")
                                    .toMap();
  ASSERT_EQ(shortcuts.size(), 1);
  EXPECT_EQ(saved.value(shortcuts.firstKey()), QStringLiteral("Edges"))
      << Log::escaped(shortcuts.firstKey()).toStdString();
  EXPECT_EQ(shortcuts.first().toMap().value("QKPMNameKey").toString(), shortcuts.firstKey());
}

// Another program's binary project holds two layers whose names differ
// only in a lone surrogate, and a Layer FX preset that keeps each layer's
// effects under its name. Saved, both names would be one, and one layer's
// effects would be lost from the preset. The second layer is taken under a
// name of its own, the preset with it: recalled, before and after "Save
// Project Without Preset Update" and File ▸ Open, it gives each layer its
// own effects.
TEST_F(MutatedSets, TwoLayersWhoseNamesAFileCannotTellApartKeepTheirOwnEffects) {
  GeneratedSetSpec spec = playingSet();
  spec.layers = 2;
  spec.clips = 2;
  QString error;
  const QString made = GeneratedSet::write(*controller, root, spec, &error);
  ASSERT_FALSE(made.isEmpty()) << error.toStdString();
  Compositor* compositor = controller->compositorObject();
  const auto twoLayers = [&] {
    return MainThread::processUntil([&] { return compositor->topLevelLayers().size() == 2; }, 10);
  };
  ASSERT_TRUE(opens(made)) << recordedAlerts();
  clock.advance(1.0);  // the first preset is recalled
  ASSERT_TRUE(twoLayers());
  {
    const auto layers = compositor->topLevelLayers();
    ASSERT_TRUE(layers[0]->addCIFXNamed(QStringLiteral("Bright")));
    ASSERT_TRUE(layers[1]->addCIFXNamed(QStringLiteral("Contrast")));
    ASSERT_TRUE(layers[1]->addCIFXNamed(QStringLiteral("Contrast")));
  }
  presets->takeSnapshot(PresetRecords::kLayerFX);
  save();
  const PropertyList::Result read = PropertyList::read(made);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  PropertyListTree set = PropertyListTree::from(read.value);
  renameEverywhere(set, QStringLiteral("Layer 1"), QStringLiteral("Front") + QChar(0xD800));
  renameEverywhere(set, QStringLiteral("Layer 2"), QStringLiteral("Front") + QChar(0xDC00));
  const QString path = root + QStringLiteral("/Fronts.zaph");
  ASSERT_NO_FATAL_FAILURE(put(path, set));

  // The Layer FX preset recalled as a performer clicks it; each layer's
  // number of effects once the recall, which runs between frames, is done.
  const auto effectsAfterRecall = [&] {
    int row = -1;
    for (int i = 0; i < presets->arrangedPresets().size(); ++i)
      if (presets->arrangedPresets()[i].toMap().contains(PresetRecords::kLayerFXSnapshotKey))
        row = i;
    EXPECT_GE(row, 0);
    presets->tableView()->selectRow(row);
    presets->triggerPresetClicked();
    QList<int> counts;
    MainThread::processUntil(
        [&] {
          counts.clear();
          for (const auto& layer : compositor->topLevelLayers())
            counts << layer->fxChain()->effectCount();
          std::sort(counts.begin(), counts.end());
          return counts == QList<int>({1, 2});
        },
        5);
    return counts;
  };
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  clock.advance(1.0);
  ASSERT_TRUE(twoLayers());
  EXPECT_EQ(effectsAfterRecall(), QList<int>({1, 2}));

  save();
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  clock.advance(1.0);
  ASSERT_TRUE(twoLayers());
  EXPECT_EQ(effectsAfterRecall(), QList<int>({1, 2}));
}
