/*
 * Lays out the MIDI pane and ties its widgets to the MIDI manager, the user defaults and the
 * notification center. The constructor only creates controls; awakeFromNib supplies the manager,
 * restores the dedicated sources and attaches the table's model. From then on a set-up
 * notification leads to midiSetupChanged, which refreshes the table and the status line together.
 * Work on dedicated sources is forwarded to the section widget, which reaches the manager through
 * the callbacks handed to it on waking.
 */
#include "app/prefs/MIDIPrefsController.h"

#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/MIDISourcesModel.h"
#include "framework/controls/DetectPaths.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/QKNSTableView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VariantNumbers.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

const QString MIDIPrefsController::kNaturalNoteNamesKey =
    QStringLiteral("QKMIDIUseNaturalNoteNamesFlag");

namespace {

// The name is the last component of the detected path; a notification that yields no path gives an
// empty string.
QString rawMIDIName(const QVariantMap& userInfo) {
  const auto path = DetectPaths::midi(Notification{{}, nullptr, userInfo});
  return path ? path->last() : QString();
}

DedicatedSourcesSection::Config dedicatedConfig() {
  return {QStringLiteral("Dedicated MIDI Sources"),
          QString::fromLatin1(MIDIManager::kRawRoot),
          QString::fromLatin1(MIDIManager::kDedicatedRoot),
          QStringLiteral("MIDI Source"),
          QString::fromLatin1(InputNotifications::MIDIDetect),
          &rawMIDIName,
          QStringLiteral("Listening: play a note or move a controller or pitch wheel.")};
}

}  // namespace

MIDIPrefsController::MIDIPrefsController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  dedicated_ = new DedicatedSourcesSection(dedicatedConfig(), this);
  layout->addWidget(dedicated_, 3);

  layout->addWidget(new QLabel(QStringLiteral("MIDI Sources"), this));
  sourcesTable_ = new QKNSTableView(this);
  sourcesTable_->setObjectName(QStringLiteral("sourcesTableView"));
  sourcesTable_->setSelectionMode(QAbstractItemView::NoSelection);
  sourcesTable_->verticalHeader()->hide();
  sourcesTable_->horizontalHeader()->setStretchLastSection(false);
  layout->addWidget(sourcesTable_, 2);
  midiStatus_ = new QLabel(this);
  midiStatus_->setWordWrap(true);
  midiStatus_->hide();
  layout->addWidget(midiStatus_);

  naturalNames_ =
      new QCheckBox(QStringLiteral("Show notes by letter names (C3 for note 60)"), this);
  // clicked fires for the user's action but not for setChecked, so showing the stored flag neither
  // writes it back nor posts a notification.
  connect(naturalNames_, &QCheckBox::clicked, this, [this] { useNaturalNoteNamesButtonUsed(); });
  layout->addWidget(naturalNames_);
}

MIDIPrefsController::~MIDIPrefsController() {
  // Both steps run before the QWidget destructor deletes the child widgets that the callbacks use.
  lifetime_.end();
  observers_.clear();
}

// Without a manager only the letter-name flag is read: the section is not woken and the table gets
// no model.
void MIDIPrefsController::awakeFromNib(MIDIManager* midiManager,
                                       DataSourceController* dataSourceController) {
  midiManager_ = midiManager;
  dataSourceController_ = dataSourceController;
  if (midiManager_) {
    // Restored before the section is woken, so that its getter finds the stored sources.
    midiManager_->loadDedicatedFromDefaults();
    observers_.clear();  // woken again: observe once
    observers_.observe(QString::fromLatin1(InputNotifications::MIDISetupChanged), nullptr,
                       [this](const Notification&) {
                         // midiSetupChanged takes nothing from the notification and rereads the
                         // current state, so several notices can be merged without loss.
                         MainThread::coalesce(this, lifetime_, [this] { midiSetupChanged(); });
                       });
    // The callbacks hold this plain pointer, so the manager must outlive their use by the section.
    MIDIManager* manager = midiManager_;
    dedicated_->wake(dataSourceController_,
                     {[manager] { return manager->dedicatedSourcesDict(); },
                      [manager](const QVariantMap& d) { manager->setDedicatedSourcesDict(d); },
                      [manager] { manager->saveDedicatedToDefaults(); },
                      [this] { return getUniqueDedicatedName(); }});
    // On a second waking the old model goes first, as it refers to the earlier manager and would
    // otherwise stay a child of the pane. The first time the pointer is null and nothing happens.
    delete sourcesModel_;
    sourcesModel_ = new MIDISourcesModel(*midiManager_, this);
    sourcesTable_->setModel(sourcesModel_);
    // Must follow setModel, because the header has sections 0 and 1 only once the model supplies
    // its columns.
    sourcesTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sourcesTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    midiSetupChanged();
  }
  readNaturalNoteNamesFlag();
}

// Any nonzero number ticks the box, so a stored 2 reads as on and 0 as off. A missing or unusable
// value is replaced by 1 in the defaults.
void MIDIPrefsController::readNaturalNoteNamesFlag() {
  UserDefaults& defaults = UserDefaults::standard();
  const QVariant stored = defaults.value(kNaturalNoteNamesKey);
  // A stored value of the wrong type counts as absent.
  if (VariantNumbers::isNumber(stored, true)) {
    naturalNames_->setChecked(stored.toLongLong() != 0);
    return;
  }
  defaults.setValue(kNaturalNoteNamesKey, 1);
  naturalNames_->setChecked(true);
}

// An empty status, also the result when there is no manager, hides the label so that it takes no
// room in the layout.
void MIDIPrefsController::midiSetupChanged() {
  if (sourcesModel_) sourcesModel_->reload();
  const QString status = midiManager_ ? midiManager_->status() : QString();
  midiStatus_->setText(status);
  midiStatus_->setVisible(!status.isEmpty());
}

void MIDIPrefsController::createNewPressed() { dedicated_->createNewPressed(); }

void MIDIPrefsController::deleteSelectedPressed() { dedicated_->deleteSelectedPressed(); }

void MIDIPrefsController::stopDetecting() { dedicated_->stopDetecting(); }

void MIDIPrefsController::useNaturalNoteNamesButtonUsed() {
  // Stored before the notification is posted, so an observer that reads the default in response
  // gets the new value.
  UserDefaults::standard().setValue(kNaturalNoteNamesKey, naturalNames_->isChecked() ? 1 : 0);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged), this);
}

// With "Ded. MIDI 1" and "Ded. MIDI 2" taken, the result is "Ded. MIDI 3". Before the section has
// an editor it is an empty string.
QString MIDIPrefsController::getUniqueDedicatedName() const {
  const DedicatedSourcesEditor* editor = dedicated_->editor();
  return editor ? editor->firstFreeName(QStringLiteral("Ded. MIDI "), 1) : QString();
}
