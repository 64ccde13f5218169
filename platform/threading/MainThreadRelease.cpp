/*
 * Posts a destruction to the main thread, unless already there or no application object exists.
 */
#include "platform/threading/MainThreadRelease.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>

bool MainThreadRelease::mustHandOver() {
  return QCoreApplication::instance() && !MainThread::isMainThread();
}

void MainThreadRelease::handOver(std::function<void()> destroy) {
  MainThread::post(std::move(destroy));
}
