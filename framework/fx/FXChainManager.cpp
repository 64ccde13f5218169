/*
 * Makes chain elements by name and keeps the list of chain presets. Factories registered with
 * addClass are run by returnNewEffectNamed, while setFXFolder derives the strings that mark one
 * family of chains in a drag. The constructor loads the panel images but leaves the folder to
 * setFXFolder. Presets are dictionaries found and deleted by the first matching name, and
 * loadSnapshot merges a saved list into the present one instead of replacing it.
 */
#include "framework/fx/FXChainManager.h"

#include "framework/fx/FXObject.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <deque>
#include <vector>

const QString FXChainManager::kPresetNameKey = QStringLiteral("QKPMNameKey");
const QString FXChainManager::kPresetSnapshotKey = QStringLiteral("snapshot");
const QString FXChainManager::kDragMimePrefix = QStringLiteral("application/x-zaph-");

namespace {

// The key is what the picture is stored under in pluginResourceDict_; the file is its name in the
// images folder, without the ending.
struct PanelImage {
  const char* key;
  const char* file;
};
constexpr PanelImage kPanelImages[] = {
    {"on", "FXPanelOn"},         {"off", "FXPanelOff"},       {"resize", "FXPanelResize"},
    {"delete", "FXPanelDelete"}, {"expand", "FXPanelExpand"}, {"collapse", "FXPanelCollapse"},
};

}  // namespace

FXChainManager::FXChainManager() { loadChainResources(); }

FXChainManager::~FXChainManager() = default;

void FXChainManager::setFXFolder(const QString& folder) {
  fxFolder_ = folder;
  // A drop box compares this string to tell chain families apart, so two managers given the same
  // folder count as one family.
  chainFXPboardType_ = QStringLiteral("%1ChainFXPboardTypeString").arg(folder);
  chainFXPboardName_ = QStringLiteral("%1chainFXPboardNameString").arg(folder);
  chainPboardType_ = QStringLiteral("%1ChainPboardTypeString").arg(folder);
  chainPboardName_ = QStringLiteral("%1ChainPboardNameString").arg(folder);
  // A folder beside the program.
  QString program = QCoreApplication::applicationFilePath();
  if (program.isEmpty()) program = QDir::currentPath() + QStringLiteral("/ZAPH");
  fxFolderPathArray_ = program.split(QLatin1Char('/'));
  // The program's own name, the last part of the path, gives way to the folder: /opt/app/ZAPH with
  // folder Filters becomes /opt/app/Filters.
  if (!fxFolderPathArray_.isEmpty()) fxFolderPathArray_.last() = folder;
}

void FXChainManager::loadChainResources() {
  pluginResourceDict_.clear();
  for (const PanelImage& image : kPanelImages) {
    const QString path = Paths::resourcePath(
        QStringLiteral("images/%1").arg(QLatin1String(image.file)), QStringLiteral("png"));
    QImage picture(path);
    if (picture.isNull()) {
      Log::line(QStringLiteral("\t\terr: couldn't load the panel image %1").arg(path));
      // The key stays absent for a picture that fails to load, and the remaining ones are still
      // tried.
      continue;
    }
    pluginResourceDict_.insert(QLatin1String(image.key), picture);
  }
}

void FXChainManager::addClass(Factory factory, const QString& name) {
  // An empty factory is ignored, so returnNewEffectNamed can call whatever it finds. Adding a name
  // again replaces its factory.
  if (factory) fxClassDict_.insert(name, std::move(factory));
}

std::shared_ptr<FXObject> FXChainManager::returnNewEffectNamed(const QString& name) {
  const auto found = fxClassDict_.constFind(name);
  if (found == fxClassDict_.constEnd()) {
    // The path is built here just for the log line; the lookup itself goes by the registered
    // factories.
    QStringList bundle = fxFolderPathArray_;
    bundle.append(QStringLiteral("%1.bundle").arg(name));
    Log::line(QStringLiteral("\t\terror: couldn't find the bundle named %1")
                  .arg(bundle.join(QLatin1Char('/'))));
    return nullptr;
  }
  std::shared_ptr<FXObject> element = (*found)(name);
  if (!element) {
    Log::line("\t\terror: couldn't create an instance of the bundle class");
    return nullptr;
  }
  return element;
}

QVariantMap FXChainManager::findPresetNamed(const QString& name) const {
  for (const QVariantMap& preset : fxChainPresetArray_)
    if (preset.value(kPresetNameKey).toString() == name) return preset;
  return {};
}

bool FXChainManager::deletePresetNamed(const QString& name) {
  for (qsizetype i = 0; i < fxChainPresetArray_.size(); ++i) {
    if (fxChainPresetArray_[i].value(kPresetNameKey).toString() == name) {
      // The loop ends with the removal, so a later preset of the same name stays and the shifted
      // indices are not used.
      fxChainPresetArray_.removeAt(i);
      return true;
    }
  }
  return false;
}

bool FXChainManager::deleteAllPresets() {
  fxChainPresetArray_.clear();
  return fxChainPresetArray_.isEmpty();
}

QVariantList FXChainManager::createSnapshot() const {
  QVariantList presets;
  for (const QVariantMap& preset : fxChainPresetArray_) presets.append(preset);
  return presets;
}

// As if each preset in turn deleted the first one of its name and joined the
// end of the list, in one pass: a preset costs the same however many there
// are.
void FXChainManager::loadSnapshot(const QVariantList& presets) {
  QList<QVariantMap> merged = std::move(fxChainPresetArray_);
  // Replaced presets are marked and left in place, because removing them would shift the positions
  // recorded below.
  std::vector<bool> replaced(size_t(merged.size()), false);
  QHash<QString, std::deque<qsizetype>> positions;  // of each name, in list order
  for (qsizetype i = 0; i < merged.size(); ++i) {
    const QVariant name = merged[i].value(kPresetNameKey);
    if (name.typeId() == QMetaType::QString) positions[name.toString()].push_back(i);
  }
  for (const QVariant& entry : presets) {
    if (entry.typeId() != QMetaType::QVariantMap) {
      Log::line("\t\terr: a chain preset that is not a dictionary was skipped");
      continue;
    }
    const QVariantMap preset = entry.toMap();
    const QVariant name = preset.value(kPresetNameKey);
    if (name.typeId() == QMetaType::QString) {
      // The front is the oldest surviving preset of that name. With A, B, A held at 0, 1, 2,
      // loading one A marks 0 and turns the queue from 0, 2 into 2, 3, which leaves B, A and the
      // new A. A preset without a string name skips this and is simply appended.
      std::deque<qsizetype>& same = positions[name.toString()];
      if (!same.empty()) {
        replaced[size_t(same.front())] = true;
        same.pop_front();
      }
      // The size before the append is the index this preset is about to take, so a later entry of
      // the same name in the same load can replace it too.
      same.push_back(merged.size());
    }
    merged.append(preset);
    replaced.push_back(false);
  }
  // The list was moved from above; clearing it gives it a known state before the unmarked presets
  // move back in order.
  fxChainPresetArray_.clear();
  fxChainPresetArray_.reserve(merged.size());
  for (qsizetype i = 0; i < merged.size(); ++i)
    if (!replaced[size_t(i)]) fxChainPresetArray_.append(std::move(merged[i]));
}
