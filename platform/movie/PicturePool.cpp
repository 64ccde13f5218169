#include "platform/movie/PicturePool.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {
std::atomic<int64_t> poolBytes{0};
std::atomic<int64_t> buffersMade{0};

// Each buffer's size sits in a header before its data (the callback that
// gives a buffer back gets only the data); the header keeps the data as
// aligned as av_malloc's.
constexpr std::size_t kHeader = 64;

uint8_t* newBuffer(std::size_t size) {
  auto* block = static_cast<uint8_t*>(av_mallocz(size + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kHeader;
}

std::size_t sizeOf(const uint8_t* data) {
  return *reinterpret_cast<const std::size_t*>(data - kHeader);
}

void freeBuffer(uint8_t* data) { av_free(data - kHeader); }
}  // namespace

// What the pool and its buffers out share: the last of them to go frees it.
struct PicturePool::Shared {
  std::mutex mutex;
  std::map<std::size_t, std::vector<uint8_t*>> free;  // by size
  int64_t bytes = 0;
  int64_t freeBytes = 0;
  std::map<std::size_t, int> layout;  // buffers of each size in a picture (empty: one)
  int out = 0;                        // buffers handed out
  bool poolGone = false;

  // Frees the free buffers beyond those of `pictures` whole pictures (under
  // the lock).
  void trim(int pictures) {
    for (auto it = free.begin(); it != free.end();) {
      const auto inLayout = layout.find(it->first);
      const std::size_t perPicture = layout.empty()             ? 1
                                     : inLayout != layout.end() ? std::size_t(inLayout->second)
                                                                : 0;
      const std::size_t kept = std::size_t(std::max(pictures, 0)) * perPicture;
      while (it->second.size() > kept) {
        release(it->second.back(), it->first);
        freeBytes -= int64_t(it->first);
        it->second.pop_back();
      }
      it = it->second.empty() ? free.erase(it) : std::next(it);
    }
  }

  void release(uint8_t* data, std::size_t size) {
    freeBuffer(data);
    bytes -= int64_t(size);
    poolBytes -= int64_t(size);
  }
};

PicturePool::PicturePool() : shared_(new Shared) {}

PicturePool::~PicturePool() {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->poolGone = true;
    shared_->trim(0);
    last = shared_->out == 0;
  }
  if (last) delete shared_;
}

AVBufferRef* PicturePool::get(std::size_t size) {
  uint8_t* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto it = shared_->free.find(size);
    if (it != shared_->free.end()) {
      data = it->second.back();
      it->second.pop_back();
      if (it->second.empty()) shared_->free.erase(it);
      shared_->freeBytes -= int64_t(size);
    }
  }
  const bool fresh = !data;
  if (fresh) {
    data = newBuffer(size);
    if (!data) return nullptr;
  }
  AVBufferRef* buffer = av_buffer_create(data, size, &PicturePool::giveBack, shared_, 0);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!buffer) {
    // Never handed out: kept free (or freed, when new).
    if (fresh) {
      freeBuffer(data);
    } else {
      shared_->free[size].push_back(data);
      shared_->freeBytes += int64_t(size);
    }
    return nullptr;
  }
  if (fresh) {
    shared_->bytes += int64_t(size);
    poolBytes += int64_t(size);
    ++buffersMade;
  }
  ++shared_->out;
  return buffer;
}

void PicturePool::giveBack(void* opaque, uint8_t* data) {
  auto* shared = static_cast<Shared*>(opaque);
  const std::size_t size = sizeOf(data);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    --shared->out;
    if (shared->poolGone) {
      shared->release(data, size);
    } else {
      shared->free[size].push_back(data);
      shared->freeBytes += int64_t(size);
    }
    last = shared->poolGone && shared->out == 0;
  }
  if (last) delete shared;
}

void PicturePool::giveBackFree(int pictures) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->trim(pictures);
}

void PicturePool::setPictureLayout(const std::vector<std::size_t>& sizes) {
  std::map<std::size_t, int> layout;
  for (std::size_t size : sizes) ++layout[size];
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->layout = std::move(layout);
}

int64_t PicturePool::bytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->bytes;
}

int64_t PicturePool::freeBytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->freeBytes;
}

int64_t PicturePool::bytesInProcess() { return poolBytes.load(); }

int64_t PicturePool::buffersMadeInProcess() { return buffersMade.load(); }
