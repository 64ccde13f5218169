#include "app/shell/ProjectReader.h"

#include "app/shell/LayerNamesApart.h"
#include "app/shell/PresetManagerHost.h"
#include "framework/behaviors/ChainNamesApart.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/WorkerPool.h"

#include <QFileInfo>

#include <memory>
#include <utility>

// What makes a project unreadable, as far as the file alone tells: any
// thread (the host's bounds are asked on the main thread).
ProjectReader::Read ProjectReader::readFile(const QString& path) {
  if (QFileInfo(path).isDir()) return {{}, QStringLiteral("it is a folder"), {}};
  const PropertyList::Result read = PropertyList::read(path);
  if (!read.ok()) return {{}, read.error, {}};
  if (read.value.typeId() != QMetaType::QVariantMap)
    return {{}, QStringLiteral("the file holds no project dictionary"), {}};
  Read project;
  project.root = LayerNamesApart::apply(
      ChainNamesApart::apply(read.value.toMap(), &project.apartNotes), &project.apartNotes);
  const QVariant presets = project.root.value(QStringLiteral("presets"));
  if (!presets.isValid())
    project.error = QStringLiteral("the file holds no presets");
  else if (presets.typeId() != QMetaType::QVariantList)
    project.error = QStringLiteral("its presets are not a list");
  if (!project.error.isEmpty()) project.root.clear();
  return project;
}

ProjectReader::Read ProjectReader::checked(Read project) const {
  for (const QString& note : std::exchange(project.apartNotes, {}))
    Log::line(QStringLiteral("\t\terr: ") + note);
  if (project.error.isEmpty() && host_)
    if (QString refusal = host_->projectRefusal(project.root); !refusal.isEmpty()) {
      project.root.clear();
      project.error = std::move(refusal);
    }
  return project;
}

void ProjectReader::readThen(const QString& path, std::function<void(const Read&)> then) {
  const quint64 read = ++reads_;
  then_ = std::move(then);
  const auto landed = [this, read](Read project) {
    if (read != reads_ || !then_) return;
    const std::function<void(const Read&)> then = std::exchange(then_, nullptr);
    then(checked(std::move(project)));
  };
  const bool posted = WorkerPool::shared().post([alive = lifetime_.weak(), path, landed] {
    auto project = std::make_shared<Read>(readFile(path));
    MainThread::post(alive, [landed, project] { landed(std::move(*project)); });
  });
  // The workers refuse it (their queue full, or quitting): read here.
  if (!posted) landed(readFile(path));
}

void ProjectReader::drop() {
  ++reads_;
  then_ = nullptr;
}

// The file is named once: a reason read from the file comes as "<path>:
// <reason>", and one that says what the path is ("is a named pipe …") has
// the file's name for its subject.
void ProjectReader::showCouldNotRead(const QString& path, const QString& error) const {
  const QString prefix = path + QStringLiteral(": ");
  const QString reason = error.startsWith(prefix) ? error.mid(prefix.size()) : error;
  Log::line(QStringLiteral("\t\terr: could not read the project %1: %2").arg(path, reason));
  if (host_ && host_->fullscreenWouldHideAModal()) host_->leaveFullscreen();
  const QString name = QFileInfo(path).fileName();
  const QString sentence = reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
  Alert::show(QStringLiteral("The project could not be read"),
              reason.startsWith(QLatin1String("is "))
                  ? QStringLiteral("%1 %2").arg(name, sentence)
                  : QStringLiteral("%1 could not be opened: %2").arg(name, sentence),
              {QStringLiteral("OK")});
}
