/*
 * Turns the rows' new values into batches of MIDI messages and holds on to the chosen destination
 * through changes of the MIDI set-up. Rows queue through sendMIDIMsg on whichever thread pushes
 * their value, and bang later hands the queue to the nodes. Start-up, a new choice, a restore and
 * a finished set-up change all lead to takeDestination, which looks up the node for the stored
 * name. An announced change drops the node but not the name, so the lookup can find it again.
 * Polling is registered last in awakeFromNib and given up first in prepareToBeDeleted.
 */
#include "app/plugins/midioutput/MIDIOutput.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManagerInterface.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIManager.h"
#include "platform/midi/QKMIDINode.h"

const QString MIDIOutput::kTypeName = QStringLiteral("MIDIOutput");
ZAPH_BUILT_IN_PLUGIN(MIDIOutput);
const QString MIDIOutput::kOutputDeviceName = QStringLiteral("outputDeviceName");

namespace {
// Room for a tick of many rows: the queues grow only past it.
constexpr std::size_t kQueueCapacity = 512;
enum Column { Channel, Controller };
}  // namespace

MIDIOutput::MIDIOutput(const QString& type, const QString& name, std::int32_t uniqueID)
    : OutputPlugin(type, name, uniqueID) {
  // Both vectors need the room, because bang swaps them and each serves in turn as the queue.
  msgArray_.reserve(kQueueCapacity);
  sending_.reserve(kQueueCapacity);
}

MIDIOutput::~MIDIOutput() {
  // Has to run here, while the queues and their lock still exist, because a bang may be under way
  // until the poll is unregistered. A call from the base destructor would come after these members
  // are gone and would not reach this class's override.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass MIDIOutput::pluginClass() {
  return PluginClass::of<MIDIOutput>(&MIDIOutput::buildWindow);
}

std::unique_ptr<QWidget> MIDIOutput::buildWindow(QObject* owner) {
  return buildOutputWindow(owner, QRectF(300, 300, 240, 160));
}

QKMIDIManager* MIDIOutput::midiManager() const {
  AppControllerInterface* app = appController();
  // The cast yields null when the application's manager is of another type, so callers treat that
  // the same as having no manager.
  return app ? dynamic_cast<QKMIDIManager*>(app->midiManager()) : nullptr;
}

void MIDIOutput::awakeFromNib() {
  OutputPlugin::awakeFromNib();
  auto& center = NotificationCenter::defaultCenter();
  // Set-up changes are noticed on the MIDI polling thread.
  observers().observe(QString::fromLatin1(InputNotifications::MIDISetupAboutToChange), nullptr,
                      [this](const Notification&) { midiSetupAboutToChange(); });
  // Unlike the notice above, which only stores an atomic pointer on the posting thread, this one
  // refills the pop-up and so has to move to the main thread.
  observers().observe(
      QString::fromLatin1(InputNotifications::MIDISetupChanged), nullptr,
      [this](const Notification&) { MainThread::run(lifetime(), [this] { midiSetupChanged(); }); });
  takeDestination();
  // Rows that are already there are kept; only an empty table gets a first one.
  if (items().empty()) createItem();
  // The cast fixes the pointer type that goes into the notification. MIDIPollObject is a further
  // base class, so its address inside the object can differ from that of the plug-in itself.
  center.post(QString::fromLatin1(InputNotifications::MIDIRegisterForPoll),
              static_cast<MIDIPollObject*>(this));
  registeredForPoll_ = true;
}

void MIDIOutput::prepareToBeDeleted() {
  // A second call does nothing, which lets the destructor run this after an explicit deletion
  // without unregistering twice.
  if (deleted()) return;
  // Waits for a bang under way.
  if (registeredForPoll_)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(InputNotifications::MIDIUnregisterForPoll),
        static_cast<MIDIPollObject*>(this));
  registeredForPoll_ = false;
  OutputPlugin::prepareToBeDeleted();
  std::atomic_store(&outputNode_, std::shared_ptr<QKMIDINode>());
}

// --- Rows ----------------------------------------------------------------------------------

MIDIOutputItem* MIDIOutput::item(int row) const {
  if (row < 0 || row >= static_cast<int>(items().size())) return nullptr;
  return static_cast<MIDIOutputItem*>(items()[row].get());
}

void MIDIOutput::createItem() {
  auto row = MIDIOutputItem::create(dataSourceController(), this);
  // Each new row takes the controller after the highest so far: the first gets 0 + 1 = 1, the next
  // 2. From 127 on the clamp holds, and further rows all get 127.
  currentHighestControllerValue_ =
      MIDIOutputItem::clampController(currentHighestControllerValue_ + 1);
  row->setControllerValue(currentHighestControllerValue_);
  row->setChannelValue(currentChannelValue_);
  appendItem(row);
}

QStringList MIDIOutput::columnTitles() const {
  return {QStringLiteral("Ch."), QStringLiteral("CC")};
}

QVariant MIDIOutput::cellValue(int row, int column) const {
  const MIDIOutputItem* output = item(row);
  if (!output) return {};
  if (column == Channel) return output->channelValue();
  if (column == Controller) return output->controllerValue();
  return {};
}

bool MIDIOutput::setCellValue(int row, int column, const QVariant& value) {
  MIDIOutputItem* output = item(row);
  const std::optional<long long> number = wholeNumber(value);
  if (!output || !number) return false;
  if (column == Channel) {
    output->setChannelValue(*number);
    // Read back from the row so that the clamped number is remembered: an entry of 20 becomes
    // channel 16, and the next new row starts on 16 too.
    currentChannelValue_ = output->channelValue();
  } else if (column == Controller) {
    output->setControllerValue(*number);
    // Only ever raised here. With the highest at 5, changing a row to 3 leaves 5, and the next new
    // row gets 6.
    currentHighestControllerValue_ =
        std::max(currentHighestControllerValue_, output->controllerValue());
  } else {
    return false;
  }
  reloadTable();
  return true;
}

void MIDIOutput::stepController(int row, bool up) {
  // Going through setCellValue brings the clamp and the table reload along, so a step up from 127
  // or down from 0 stays where it is.
  if (const MIDIOutputItem* output = item(row))
    setCellValue(row, Controller, output->controllerValue() + (up ? 1 : -1));
}

// --- Sending -------------------------------------------------------------------------------

void MIDIOutput::sendMIDIMsg(const QKMIDIMessage& message, const OutputItem* from) {
  // Solo is judged when the value arrives, not when the batch goes out, so a message already
  // queued is still sent if solo changes before the tick.
  if (!soloLets(from)) return;
  std::lock_guard<std::mutex> lock(msgLock_);
  msgArray_.push_back(message);
}

QKMIDIMessageArray MIDIOutput::queuedMessages() const {
  std::lock_guard<std::mutex> lock(msgLock_);
  return msgArray_;
}

void MIDIOutput::bang() {
  {
    std::lock_guard<std::mutex> lock(msgLock_);
    if (msgArray_.empty()) return;
    // Only the swap needs the lock; sending happens outside it, so threads that push values don't
    // wait for the nodes. sending_ was cleared at the end of the last bang, which makes the vector
    // handed back an empty queue with its capacity kept.
    msgArray_.swap(sending_);
  }
  // The destination first, then "From ZAPH".
  if (const std::shared_ptr<QKMIDINode> node = std::atomic_load(&outputNode_))
    node->sendMsgs(sending_);
  if (QKMIDIManager* manager = midiManager())
    if (const std::shared_ptr<QKMIDINode> main = manager->virtualDest()) main->sendMsgs(sending_);
  sending_.clear();
}

// --- Destination ---------------------------------------------------------------------------

QStringList MIDIOutput::destinationNames() const {
  QKMIDIManager* manager = midiManager();
  if (!manager) return {};
  // These names are matched as text, so another program's destination with the same name is left
  // out as well.
  const QStringList own{manager->receivingNodeName(), manager->sendingNodeName(),
                        QStringLiteral("to ZAPH")};
  QStringList names;
  for (const auto& node : manager->destinations())
    if (node && !own.contains(node->name())) names << node->name();
  return names;
}

void MIDIOutput::midiSetupAboutToChange() {
  // Runs on the posting thread and therefore touches nothing but the atomic pointer. A bang that
  // has already loaded the node keeps its own reference until its batch is sent.
  std::atomic_store(&outputNode_, std::shared_ptr<QKMIDINode>());
}

void MIDIOutput::midiSetupChanged() { takeDestination(); }

void MIDIOutput::chooseDestination(const QString& name) {
  outputDeviceName_ = name == kNone ? QString() : name;
  // Clears what was logged about the previous choice, so a new choice that is away gets its own
  // log line and one that is there logs nothing.
  awayLogged_ = false;
  takeDestination();
}

void MIDIOutput::destinationChosen(const QString& title) {
  // The choice shown away is the choice already made.
  if (const QKNSPopUpButton* button = destinationButton())
    if (const QAction* item = button->selectedItem();
        item && QKNSPopUpButton::tag(item) == kAwayTag)
      return;
  chooseDestination(title);
}

void MIDIOutput::takeDestination() {
  const QStringList names = destinationNames();
  std::shared_ptr<QKMIDINode> node;
  QKMIDIManager* manager = midiManager();
  // The name must also be in the offered list, so a stored name equal to one of the program's own
  // endpoints is shown as away instead of being connected.
  if (!outputDeviceName_.isEmpty() && manager && names.contains(outputDeviceName_))
    node = manager->findDestNodeNamed(outputDeviceName_);
  const bool away = !outputDeviceName_.isEmpty() && !node;
  if (away)
    fillDestinations(names + QStringList{awayTitle(outputDeviceName_)},
                     awayTitle(outputDeviceName_));
  else
    fillDestinations(names, outputDeviceName_);
  if (away) {
    // The tag, not the title, marks this item, which lets destinationChosen tell it from a real
    // destination whose name happens to end in " (away)".
    if (QKNSPopUpButton* button = destinationButton(); button && button->selectedItem())
      QKNSPopUpButton::setTag(button->selectedItem(), kAwayTag);
  }
  // Logs only when the state flips: several set-up changes in a row with the destination gone give
  // one line, and its return gives one more.
  if (away != awayLogged_)
    Log::line(away ? QStringLiteral("MIDI Output \"%1\": its destination \"%2\" is away; it is "
                                    "taken again when a destination of that name comes back")
                         .arg(name(), outputDeviceName_)
                   : QStringLiteral("MIDI Output \"%1\": its destination \"%2\" is back")
                         .arg(name(), outputDeviceName_));
  awayLogged_ = away;
  std::atomic_store(&outputNode_, node);
  // Reset on each pass, even when the same node is found again, because the values the rows
  // remember were put out before this lookup.
  for (const auto& row : items()) row->setLastOutputValue(OutputItem::kNoValue);
}

QString MIDIOutput::awayTitle(const QString& name) { return name + QStringLiteral(" (away)"); }

// --- Snapshot ------------------------------------------------------------------------------

void MIDIOutput::restoreDestination(const QVariant& stored) {
  // Starts again from zero so that restoreItem can build the highest up from the stored rows:
  // controllers 7 and 3 leave 7, and the next new row gets 8.
  currentHighestControllerValue_ = 0;
  chooseDestination(stored.typeId() == QMetaType::QString ? stored.toString() : outputDeviceName_);
}

std::shared_ptr<OutputItem> MIDIOutput::restoreItem(const QVariantMap& row) {
  auto output = MIDIOutputItem::create(dataSourceController(), this);
  output->loadSnapshot(row);
  // A row without the stored key keeps its initial controller, which must not count towards the
  // highest.
  if (row.contains(MIDIOutputItem::kControllerValue))
    currentHighestControllerValue_ =
        std::max(currentHighestControllerValue_, output->controllerValue());
  if (row.contains(MIDIOutputItem::kChannelValue)) currentChannelValue_ = output->channelValue();
  return output;
}
