#pragma once

#include "app/shell/AppController.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QImage>

#include <memory>

// A still picture of one colour, written into a new folder named `folder`
// and brought into the media bin through the file loader, as an import
// brings it; the bin's first file, or null when it did not come in.
inline std::shared_ptr<QKFile> stillInTheBin(AppController& controller, QColor colour,
                                             const QString& folder) {
  const QString path = TestEnvironment::makeTempDir(folder) + QStringLiteral("/still.png");
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(colour);
  if (!image.save(path)) return nullptr;
  QKFileLoader* loader = controller.fileLoaderObject();
  loader->addTheseFilesToQueue({path}, nullptr, 0, false);
  if (!MainThread::processUntil([&] { return !loader->loading(); }, 30)) return nullptr;
  const auto& pages = controller.pageController()->pages();
  if (pages.empty() || pages.front()->contents().empty()) return nullptr;
  return pages.front()->contents().front();
}
