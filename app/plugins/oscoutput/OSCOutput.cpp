/*
 * Connects the shared output-row machinery to an OSC port. A row hands its encoded address and
 * value to sendThisMessage, which puts them in the sender's queue; the controller ticks the
 * sender, which empties that queue through the current port. Port choices from the pop-up, a
 * snapshot or a changed port list all end in destinationChosen, which sets the name and the
 * sender's port together. The sender is registered in awakeFromNib and taken out again in
 * prepareToBeDeleted.
 */
#include "app/plugins/oscoutput/OSCOutput.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/oscoutput/OSCOutputSender.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

const QString OSCOutput::kTypeName = QStringLiteral("OSCOutput");
ZAPH_BUILT_IN_PLUGIN(OSCOutput);
const QString OSCOutput::kOutputPortName = QStringLiteral("outputPortName");

OSCOutput::OSCOutput(const QString& type, const QString& name, std::int32_t uniqueID)
    : OutputPlugin(type, name, uniqueID), sender_(std::make_shared<OSCOutputSender>()) {}

// The virtual call has to be made here: in the base destructor it could no longer reach this
// class's version, and the sender would stay registered.
OSCOutput::~OSCOutput() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass OSCOutput::pluginClass() { return PluginClass::of<OSCOutput>(&OSCOutput::buildWindow); }

std::unique_ptr<QWidget> OSCOutput::buildWindow(QObject* owner) {
  return buildOutputWindow(owner, QRectF(300, 300, 240, 160));
}

QKOSCManager* OSCOutput::oscManager() const {
  AppControllerInterface* app = appController();
  return app ? app->oscManager() : nullptr;
}

void OSCOutput::awakeFromNib() {
  OutputPlugin::awakeFromNib();
  // Fills the pop-up and looks up the port before the sender is registered for its ticks.
  oscOutPortsChanged();
  if (DataSourceController* dsc = dataSourceController()) {
    dsc->addToExternalSynchArray(sender_);
    inSynchArray_ = true;
  }
  observers().observe(QString::fromLatin1(InputNotifications::OSCOutPortsChanged), nullptr,
                      [this](const Notification&) {
                        // Refilling the destinations touches the pop-up, so the work is handed to
                        // the main thread, tied to the plug-in's lifetime.
                        MainThread::run(lifetime(), [this] { oscOutPortsChanged(); });
                      });
  // At once, on the deleting thread: no pass sends through the port again.
  observers().observe(QString::fromLatin1(InputNotifications::OSCOutPortDeletion), nullptr,
                      [this](const Notification& note) { outPortDeleted(note.object); });
  // A plug-in without rows starts with one. A snapshot loaded later replaces it, because
  // loadSnapshot deletes the rows first.
  if (items().empty()) createItem();
}

void OSCOutput::prepareToBeDeleted() {
  if (deleted()) return;
  // The flag is false when awakeFromNib never registered the sender, and then there is nothing to
  // take out.
  if (inSynchArray_)
    if (DataSourceController* dsc = dataSourceController())
      dsc->removeFromExternalSynchArray(sender_.get());
  inSynchArray_ = false;
  OutputPlugin::prepareToBeDeleted();
  // A pass already running holds its own reference to the port and can finish with it; later
  // passes find none and drop their messages.
  sender_->setPort(nullptr);
}

// --- Rows ----------------------------------------------------------------------------------

OSCOutputItem* OSCOutput::item(int row) const {
  if (row < 0 || row >= static_cast<int>(items().size())) return nullptr;
  // The cast holds because createItem and restoreItem both make OSCOutputItem rows.
  return static_cast<OSCOutputItem*>(items()[row].get());
}

QString OSCOutput::createUniqueNameForThisPlugin() const {
  // Tries numbers upwards until no row has the address: with /ZAPH/1 and /ZAPH/3 in use the answer
  // is /ZAPH/2. It ends because the rows are finite in number.
  for (long n = 1;; ++n) {
    const QString candidate = QStringLiteral("/ZAPH/%1").arg(n);
    bool taken = false;
    for (const auto& row : items())
      if (static_cast<const OSCOutputItem&>(*row).address() == candidate) taken = true;
    if (!taken) return candidate;
  }
}

void OSCOutput::createItem() {
  auto row = OSCOutputItem::create(dataSourceController(), this);
  row->setAddress(createUniqueNameForThisPlugin());
  appendItem(row);
}

QStringList OSCOutput::columnTitles() const { return {QStringLiteral("Address")}; }

QVariant OSCOutput::cellValue(int row, int column) const {
  const OSCOutputItem* output = item(row);
  return output && column == 0 ? QVariant(output->address()) : QVariant();
}

bool OSCOutput::setCellValue(int row, int column, const QVariant& value) {
  OSCOutputItem* output = item(row);
  if (!output || column != 0 || value.typeId() != QMetaType::QString) return false;
  if (!output->editAddress(value.toString())) {
    Log::line(QStringLiteral("\t\terr: refused the OSC address \"%1\": it needs a leading / and "
                             "no spaces, control characters, lone surrogates, noncharacters or "
                             "# * , ? [ ] { }")
                  .arg(value.toString()));
    return false;
  }
  reloadTable();
  return true;
}

// --- Sending -------------------------------------------------------------------------------

void OSCOutput::sendThisMessage(const QByteArray& encodedAddress, float value) {
  sender_->queue(encodedAddress, value);
}

// --- Port ----------------------------------------------------------------------------------

std::shared_ptr<OSCOutPort> OSCOutput::outPort() const { return sender_->port(); }

QStringList OSCOutput::portLabels() const {
  QStringList labels;
  if (QKOSCManager* manager = oscManager())
    for (const auto& port : manager->outPorts())
      if (port) labels << port->portLabel();
  return labels;
}

void OSCOutput::oscOutPortsChanged() {
  // fillDestinations answers the title that ended up selected, which may differ from the one asked
  // for, so the name and port kept here follow the pop-up.
  destinationChosen(fillDestinations(portLabels(), outputPortName_));
}

void OSCOutput::choosePort(const QString& label) {
  destinationChosen(fillDestinations(portLabels(), label));
}

void OSCOutput::outPortDeleted(const void* port) {
  const std::shared_ptr<OSCOutPort> current = sender_->port();
  // The pointer from the notification is compared and not dereferenced. Only the atomic port
  // changes, since this runs on the deleting thread; outputPortName_ has no lock and is left
  // alone.
  if (current && static_cast<const void*>(current.get()) == port) sender_->setPort(nullptr);
}

void OSCOutput::destinationChosen(const QString& title) {
  // No destination is kept as an empty name, which createSnapshot writes as kNone. The title must
  // not refer to outputPortName_ itself, because that is cleared before the title is read.
  outputPortName_.clear();
  std::shared_ptr<OSCOutPort> port;
  if (!title.isEmpty() && title != kNone) {
    outputPortName_ = title;
    if (QKOSCManager* manager = oscManager()) port = manager->findOutputWithLabel(title);
  }
  // Also reached with a null port, when kNone was chosen or the manager found no port with this
  // label.
  sender_->setPort(port);
  // Unlike the MIDI output's, the rows send their next value again only when
  // a port was found: the label stays chosen, to be found again later.
  if (port)
    for (const auto& row : items()) row->setLastOutputValue(OutputItem::kNoValue);
}

// --- Snapshot ------------------------------------------------------------------------------

void OSCOutput::restoreDestination(const QVariant& stored) {
  // choosePort goes through the pop-up, so the restored label is shown as well as used.
  if (stored.typeId() == QMetaType::QString) choosePort(stored.toString());
}

std::shared_ptr<OutputItem> OSCOutput::restoreItem(const QVariantMap& row) {
  auto output = OSCOutputItem::create(dataSourceController(), this);
  output->loadSnapshot(row);
  return output;
}
