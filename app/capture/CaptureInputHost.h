#pragma once

#include "platform/capture/CaptureSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a live input (`QKSeqGrabber`) asks of the controller that owns it:
// whether it records and where, the names inputs already take, the first
// free device and the media bin page a new input's recordings go to.
// `QKSGController` implements it. Main thread.
class CaptureInputHost {
 public:
  virtual bool recording() const = 0;
  // The recording was started by the record toggle (not a right click).
  virtual bool recordingStartedFromMainButton() const = 0;
  // The folder recordings go into.
  virtual QString recordingFolder() const = 0;
  virtual QStringList tapNames() const = 0;
  // The first device no input uses; nullopt when there is none.
  virtual std::optional<CaptureSettings> firstFreeDevice() const = 0;
  // The media bin's first page's ID.
  virtual long firstPageId() const = 0;

 protected:
  ~CaptureInputHost() = default;
};
