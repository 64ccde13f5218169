#pragma once

#include <memory>

class QKURLFile;

// The web-page thumbnail generator as the file loader hands it web files.
class QKThumbnailGeneratorInterface {
 public:
  virtual ~QKThumbnailGeneratorInterface() = default;
  virtual void addFileToQueue(const std::shared_ptr<QKURLFile>& file) = 0;
  // Drops the files queued and the page being drawn, which gives no
  // poster: they belong to a set that goes.
  virtual void dropQueue() = 0;
};
