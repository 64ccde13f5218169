#pragma once

#include "app/plugins/manager/PluginDeclarations.h"
#include "app/plugins/midioutput/MIDIOutputItem.h"
#include "app/plugins/output/OutputPlugin.h"
#include "framework/datasource/MIDIPollObject.h"
#include "app/plugins/midioutput/MIDIOutputSink.h"
#include "platform/midi/QKMIDIMessage.h"

#include <memory>
#include <mutex>
#include <vector>

class QKMIDIManager;
class QKMIDINode;

// The "MIDIOutput" plug-in: rows that send their sources out as MIDI control
// changes. A row's new value queues one message; once per data-source tick
// (`bang`, the MIDI manager's poll) the tick's batch goes, in queue order,
// to the chosen destination and then to the program's own "From ZAPH".
// The destination is chosen by name, and the choice stays while no
// destination of that name is there (its program quit or restarts, the
// JACK server restarts, a set opened before its program started): the
// pop-up shows it as away ("<name> (away)"), the log says so, a set saved
// stores the name, and after each change of the MIDI set-up the output
// takes the destination of that name again once it is back. The program's
// own endpoints are never offered (no feedback loop).
//
// Sending allocates nothing: messages queue by value in two vectors kept
// across ticks and swapped under the queue lock, and the nodes write each
// message into a fixed buffer. The destination node is an atomic shared
// pointer, so the main thread dropping it never frees what a tick sends to.
class MIDIOutput : public OutputPlugin, public MIDIPollObject, public MIDIOutputSink {
  Q_OBJECT
 public:
  ZAPH_PLUGIN_TYPE(MIDIOutput);            // kTypeName "MIDIOutput"
  static const QString kOutputDeviceName;  // "outputDeviceName"

  void awakeFromNib() override;
  void prepareToBeDeleted() override;

  // --- Rows ---
  void createItem() override;
  QStringList columnTitles() const override;
  QVariant cellValue(int row, int column) const override;
  bool setCellValue(int row, int column, const QVariant& value) override;
  // The channel spinner steps (up or down) and the controller spinner.
  void stepController(int row, bool up);
  int currentHighestControllerValue() const { return currentHighestControllerValue_; }
  int currentChannelValue() const { return currentChannelValue_; }

  // --- Sending ---
  // Queues the message unless solo mutes the row (any thread).
  void sendMIDIMsg(const QKMIDIMessage& message, const OutputItem* from) override;
  // Sends the queue (the tick thread).
  void bang() override;
  // The messages queued and not yet sent.
  QKMIDIMessageArray queuedMessages() const;

  // --- Destination ---
  void midiSetupAboutToChange();
  void midiSetupChanged();
  QString outputDeviceName() const { return outputDeviceName_; }
  std::shared_ptr<QKMIDINode> outputNode() const { return std::atomic_load(&outputNode_); }
  // Chooses a destination by name ("<none>": none); a name not there now
  // is kept, away, and taken once a destination of that name comes.
  void chooseDestination(const QString& name);
  // Whether a destination is chosen and none of its name is there.
  bool destinationAway() const { return !outputDeviceName_.isEmpty() && !outputNode(); }
  // The pop-up's title for a choice that is away.
  static QString awayTitle(const QString& name);
  QStringList destinationNames() const;

 protected:
  void destinationChosen(const QString& title) override;
  QString destinationKey() const override { return kOutputDeviceName; }
  QString destinationName() const override { return outputDeviceName_; }
  // Stored text other than a name keeps the destination.
  void restoreDestination(const QVariant& stored) override;
  std::shared_ptr<OutputItem> restoreItem(const QVariantMap& row) override;

 private:
  static std::unique_ptr<QWidget> buildWindow(QObject* owner);
  QKMIDIManager* midiManager() const;
  // Takes the node of the chosen name, or shows the choice away, and fills
  // the pop-up (main thread).
  void takeDestination();
  // The pop-up item standing for a choice that is away.
  static constexpr int kAwayTag = 1;
  MIDIOutputItem* item(int row) const;

  QString outputDeviceName_;                // the performer's choice, empty for none
  bool awayLogged_ = false;                 // the log last said the choice is away
  std::shared_ptr<QKMIDINode> outputNode_;  // atomic access only
  int currentHighestControllerValue_ = 0;
  int currentChannelValue_ = 1;

  mutable std::mutex msgLock_;
  QKMIDIMessageArray msgArray_;  // queued, under msgLock_
  QKMIDIMessageArray sending_;   // the tick's batch, the tick thread only
  bool registeredForPoll_ = false;
};
