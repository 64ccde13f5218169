/*
 * Ties a plug-in's life to the device registry and forwards each IO cycle to its callbacks. Waking
 * obtains a registry and deletion leaves the devices before releasing it.
 */
#include "framework/audio/QKAudioPlugin.h"

#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/audio/AudioNotifications.h"

QKAudioPlugin::QKAudioPlugin(const QString& name, const QString& windowTitle, std::int32_t uniqueID)
    : QKPlugin(name, windowTitle, uniqueID) {}

QKAudioPlugin::~QKAudioPlugin() = default;

void QKAudioPlugin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // The check below relies on observers having run by the time post returns: a registry that
  // answered has already set registry_.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AudioNotifications::NewAudioPlugin),
                                           this);
  if (!registry_) registry_ = std::make_shared<QKAudioDeviceThreadController>(appController());
}

void QKAudioPlugin::prepareToBeDeleted() {
  // The devices hold plain pointers to this plug-in, so it leaves their lists while the registry
  // still keeps them alive.
  if (QKAudioDeviceController* source = audioSource()) source->deleteObject(this);
  if (QKAudioDeviceController* dest = audioDest()) dest->deleteObject(this);
  // The registry may go with this plug-in, and its devices with it.
  audioSource_.store(nullptr);
  audioDest_.store(nullptr);
  registry_.reset();
  QKPlugin::prepareToBeDeleted();
}

std::int32_t QKAudioPlugin::audioPluginInputIOProc(std::uint32_t device, double now,
                                                   const AudioStreamBuffer* input,
                                                   AudioStreamBuffer* output) {
  // Loaded once, so the null test and the call use the same function even if the main thread
  // changes it in between.
  const CycleFunction callback = inputCallback_.load();
  return callback ? callback(device, now, input, output, this) : 0;
}

std::int32_t QKAudioPlugin::audioPluginOutputIOProc(std::uint32_t device, double now,
                                                    const AudioStreamBuffer* input,
                                                    AudioStreamBuffer* output) {
  const CycleFunction callback = outputCallback_.load();
  return callback ? callback(device, now, input, output, this) : 0;
}
