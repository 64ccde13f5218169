/*
 * Asks the shared worker pool about the calling thread and passes it releases.
 */
#include "platform/threading/WorkerRelease.h"

#include "platform/foundation/WorkerPool.h"

bool WorkerRelease::onWorker() { return WorkerPool::shared().isWorkerThread(); }

void WorkerRelease::handOver(std::function<void()> release) {
  WorkerPool::shared().postRelease(std::move(release));
}
