/*
 * Builds the OSC pane and carries its buttons and edits through to the OSC manager. The
 * constructor makes only the widgets; `awakeFromNib` loads the stored state and then creates the
 * two table models, so the tables have no model before it runs. Each button handler changes the
 * manager, saves the ports and brings the table up to date: directly for input ports, through a
 * posted notification for output ports. Refusals from the models and failures of new input ports
 * share one status line.
 */
#include "app/prefs/OSCPrefsController.h"

#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/OSCInPortsModel.h"
#include "app/prefs/OSCOutPortsModel.h"
#include "framework/controls/DetectPaths.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/toolkit/QKNSTableView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// `DetectPaths::osc` takes a whole notification, so the bare user info is wrapped in one with an
// empty name and no sender. The last component of the detected path is the answer, or an empty
// string when no path was found.
QString rawOSCName(const QVariantMap& userInfo) {
  const auto path = DetectPaths::osc(Notification{{}, nullptr, userInfo});
  return path ? path->last() : QString();
}

DedicatedSourcesSection::Config oscDedicatedConfig() {
  return {QStringLiteral("Dedicated OSC Sources"),
          QString::fromLatin1(QKOSCManager::kRawRoot),
          QString::fromLatin1(QKOSCManager::kDedicatedRoot),
          QStringLiteral("OSC Address"),
          QString::fromLatin1(InputNotifications::OSCDetect),
          &rawOSCName,
          QStringLiteral("Listening: send an OSC message with a number to any input port.")};
}

// Needed after Add and Remove, which change the manager without going through the output model; an
// edit in the table is announced by the model itself.
void postPortsChanged() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCOutPortsChanged));
}

}  // namespace

OSCPrefsController::OSCPrefsController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* ports = new QHBoxLayout;
  // `makePortTable` fills in the table and button members it is handed, so it must run before the
  // buttons are connected below. The stretch factors 1 and 3 give the three-column output table
  // more of the width than the input table.
  ports->addWidget(makePortTable(inPortTable_, QStringLiteral("Input Ports"),
                                 QStringLiteral("inPortTableView"), addInPort_, removeInPort_),
                   1);
  ports->addWidget(makePortTable(outPortTable_, QStringLiteral("Output Ports"),
                                 QStringLiteral("outPortTableView"), addOutPort_, removeOutPort_),
                   3);
  layout->addLayout(ports, 2);
  portStatus_ = new QLabel(this);
  portStatus_->setWordWrap(true);
  layout->addWidget(portStatus_);
  layout->addLayout(makeNewAddressLimitRow());
  dedicated_ = new DedicatedSourcesSection(oscDedicatedConfig(), this);
  layout->addWidget(dedicated_, 3);

  connect(addInPort_, &QPushButton::clicked, this, [this] { createNewInPortPressed(); });
  connect(removeInPort_, &QPushButton::clicked, this, [this] { deleteSelectedInPortPressed(); });
  connect(addOutPort_, &QPushButton::clicked, this, [this] { createNewOutPortPressed(); });
  connect(removeOutPort_, &QPushButton::clicked, this, [this] { deleteSelectedOutPortPressed(); });
}

// Ends the lifetime that queued reloads are tied to, then drops the observers, while the pane's
// members and child widgets still exist.
OSCPrefsController::~OSCPrefsController() {
  lifetime_.end();
  observers_.clear();
}

// Builds one titled table with its Add and Remove buttons. The table and both buttons are returned
// through the reference parameters; the returned box owns them as their parent and still has to be
// placed in a layout.
QWidget* OSCPrefsController::makePortTable(QKNSTableView*& table, const QString& title,
                                           const QString& name, QPushButton*& add,
                                           QPushButton*& remove) {
  auto* box = new QWidget(this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(new QLabel(title, box));
  table = new QKNSTableView(box);
  table->setObjectName(name);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time, since `selectedRow` and the Remove handlers deal with a single port.
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(table, 1);
  auto* buttons = new QHBoxLayout;
  add = new QPushButton(QStringLiteral("Add"), box);
  remove = new QPushButton(QStringLiteral("Remove"), box);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  return box;
}

QLayout* OSCPrefsController::makeNewAddressLimitRow() {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("New addresses per input port:"), this);
  newAddressLimit_ = new QSpinBox(this);
  newAddressLimit_->setObjectName(QStringLiteral("newAddressLimitField"));
  newAddressLimit_->setRange(0, QKOSCManager::kMaxNewAddressLimit);
  newAddressLimit_->setValue(QKOSCManager::kDefaultNewAddressLimit);
  newAddressLimit_->setKeyboardTracking(false);  // set once the number is typed
  newAddressLimit_->setToolTip(
      QStringLiteral("How many sources one input port may make for addresses it is the first to "
                     "send. Messages to further new addresses are dropped; known ones still "
                     "arrive."));
  label->setBuddy(newAddressLimit_);
  row->addWidget(label);
  row->addWidget(newAddressLimit_);
  row->addStretch(1);
  // Before `awakeFromNib` there is no manager, so a change of the number is not passed on.
  connect(newAddressLimit_, &QSpinBox::valueChanged, this, [this](int limit) {
    if (oscManager_) oscManager_->setNewAddressLimit(limit);
  });
  return row;
}

// May be called again: the models are made anew and the observers replaced. Without a manager it
// stops early, leaving the tables without models, and the button handlers then do nothing.
void OSCPrefsController::awakeFromNib(QKOSCManager* oscManager,
                                      DataSourceController* dataSourceController) {
  oscManager_ = oscManager;
  dataSourceController_ = dataSourceController;
  if (!oscManager_) return;
  // Loaded before the models are made, because the output model copies the port list in its
  // constructor and would otherwise start with the list as it was before loading.
  oscManager_->loadPortsFromDefaults();
  oscManager_->loadDedicatedFromDefaults();
  {
    const QSignalBlocker quiet(newAddressLimit_);  // showing the value stores nothing
    newAddressLimit_->setValue(oscManager_->newAddressLimit());
  }

  // On a second call this removes the earlier model, which would otherwise live on as a child of
  // the pane; on the first call the pointer is null and nothing happens.
  delete inPortsModel_;
  inPortsModel_ = new OSCInPortsModel(*oscManager_, this);
  inPortTable_->setModel(inPortsModel_);
  connect(inPortsModel_, &OSCInPortsModel::problem, this,
          [this](const QString& reason) { showPortStatus(reason); });
  delete outPortsModel_;
  outPortsModel_ = new OSCOutPortsModel(*oscManager_, this);
  outPortTable_->setModel(outPortsModel_);
  connect(outPortsModel_, &OSCOutPortsModel::problem, this,
          [this](const QString& reason) { showPortStatus(reason); });

  // The functions below hold the manager itself and not the pane, so the manager has to stay alive
  // for as long as the section may call them.
  QKOSCManager* manager = oscManager_;
  dedicated_->wake(dataSourceController_,
                   {[manager] { return manager->dedicatedSourcesDict(); },
                    [manager](const QVariantMap& d) { manager->setDedicatedSourcesDict(d); },
                    [manager] { manager->saveDedicatedToDefaults(); },
                    [manager] { return manager->getUniqueDedicatedName(); }});

  // Queued, also on the main thread: an edit of the table itself announces
  // the change from inside the table's own edit.
  observers_.clear();  // woken again: observe once
  observers_.observe(QString::fromLatin1(InputNotifications::OSCOutPortsChanged), nullptr,
                     [this](const Notification&) {
                       // This is also how a port added or removed with the buttons reaches the
                       // output table, as those handlers do not reload the model themselves. The
                       // model is looked up when the reload runs, so a second waking in between is
                       // harmless to it.
                       MainThread::coalesce(this, lifetime_, [this] {
                         if (outPortsModel_) outPortsModel_->reload();
                       });
                     });
}

QString OSCPrefsController::portStatusText() const { return portStatus_->text(); }

void OSCPrefsController::showPortStatus(const QString& text) { portStatus_->setText(text); }

// A table has no selection model until it is given a model, hence the first check. The answer -1
// can go straight to `portAt`, which returns null for it in the output model.
int OSCPrefsController::selectedRow(const QKNSTableView* table) {
  if (!table->selectionModel()) return -1;
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void OSCPrefsController::createNewDedicatedPressed() { dedicated_->createNewPressed(); }

void OSCPrefsController::deleteSelectedDedicatedPressed() { dedicated_->deleteSelectedPressed(); }

void OSCPrefsController::stopDetecting() { dedicated_->stopDetecting(); }

void OSCPrefsController::createNewInPortPressed() {
  if (!oscManager_) return;
  // Two outcomes are told apart below: null means no port was made, while a port that is not open
  // was made but failed, and its own error text is shown. Success clears the line, including an
  // older refusal.
  const auto port = oscManager_->createNewInput();
  inPortsModel_->reload();
  oscManager_->savePortsToDefaults();
  if (!port)
    showPortStatus(QStringLiteral("No free input port number was left."));
  else if (!port->isOpen())
    showPortStatus(
        QStringLiteral("Port %1 could not be opened: %2").arg(port->port()).arg(port->lastError()));
  else
    showPortStatus({});
}

void OSCPrefsController::deleteSelectedInPortPressed() {
  // The models exist only once a manager was given, so this check also guards the use of
  // `inPortsModel_`.
  if (!oscManager_) return;
  // Holding the shared pointer keeps the port alive to the end of the method, even after the
  // manager has dropped it.
  const auto port = inPortsModel_->portAt(selectedRow(inPortTable_));
  if (!port) return;
  oscManager_->removeInput(port);
  inPortsModel_->reload();
  oscManager_->savePortsToDefaults();
}

void OSCPrefsController::createNewOutPortPressed() {
  if (!oscManager_) return;
  oscManager_->createNewOutput();
  oscManager_->savePortsToDefaults();
  // Posted after the new port is in the manager's list, so the reload it causes finds it.
  postPortsChanged();
}

void OSCPrefsController::deleteSelectedOutPortPressed() {
  if (!oscManager_) return;
  // The row is looked up in the model's own copy of the list, the one the user sees, and the port
  // itself, not its row, is handed to the manager.
  const auto port = outPortsModel_->portAt(selectedRow(outPortTable_));
  if (!port) return;
  oscManager_->removeOutput(port);
  oscManager_->savePortsToDefaults();
  postPortsChanged();
}
