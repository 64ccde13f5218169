/*
 * Keeps Qt's answer about an open modal window in one atomic flag, since QGuiApplication may be
 * asked only on the main thread.
 */
#include "framework/render/ModalWindowState.h"

#include "platform/foundation/MainThread.h"

#include <QGuiApplication>

#include <atomic>

namespace {
std::atomic<bool> modalWindowSeen{false};
}  // namespace

bool ModalWindowState::running() {
  if (MainThread::isMainThread()) refresh();
  return modalWindowSeen.load();
}

void ModalWindowState::refresh() {
  modalWindowSeen.store(QGuiApplication::modalWindow() != nullptr);
}
