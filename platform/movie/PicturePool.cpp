#include "platform/movie/PicturePool.h"

#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/HeapSetup.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sys/mman.h>
#include <mutex>
#include <vector>

namespace {
std::atomic<int64_t> poolBytesInProcess{0};
std::atomic<int64_t> poolBuffersMade{0};
std::atomic<int64_t> poolBuffersFreed{0};

// Each buffer's size (and the block it lies in) sits in a header before its
// data (the callback that gives a buffer back gets only the data); the data
// is as aligned as av_malloc's.
constexpr std::size_t kPoolBufferAlign = 64;
struct PoolBufferHeader {
  void* block;
  std::size_t size;
};

std::size_t blockSizeFor(std::size_t size) {
  return size + sizeof(PoolBufferHeader) + kPoolBufferAlign;
}

// A picture-sized block is a mapping of its own, whatever the heap does with
// blocks of that size: it goes back to the system when freed, and the heap's
// arenas never hold pictures' memory, free or in use.
bool mappedOnItsOwn(std::size_t blockSize) {
  return blockSize >= std::size_t(HeapSetup::kLargeBlockBytes);
}

// Zeroed as it comes: a fresh mapping's pages read as zeros, and calloc
// writes zeros only over what the heap had used before. Writing zeros over
// each new picture-sized buffer was a fifth of the CPU of a set's opening
// while its clips pre-rolled.
uint8_t* newPoolBuffer(std::size_t size) {
  const std::size_t blockSize = blockSizeFor(size);
  void* block = nullptr;
  if (mappedOnItsOwn(blockSize)) {
    block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  } else {
    block = std::calloc(1, blockSize);
    if (!block) return nullptr;
  }
  const auto first = reinterpret_cast<std::uintptr_t>(block) + sizeof(PoolBufferHeader);
  auto* data = reinterpret_cast<uint8_t*>((first + kPoolBufferAlign - 1) / kPoolBufferAlign *
                                          kPoolBufferAlign);
  *reinterpret_cast<PoolBufferHeader*>(data - sizeof(PoolBufferHeader)) = {block, size};
  return data;
}

const PoolBufferHeader& poolBufferHeader(const uint8_t* data) {
  return *reinterpret_cast<const PoolBufferHeader*>(data - sizeof(PoolBufferHeader));
}

std::size_t poolBufferSize(const uint8_t* data) { return poolBufferHeader(data).size; }

void freePoolBuffer(uint8_t* data) {
  const PoolBufferHeader header = poolBufferHeader(data);
  const std::size_t blockSize = blockSizeFor(header.size);
  if (mappedOnItsOwn(blockSize))
    munmap(header.block, blockSize);
  else
    std::free(header.block);
}
}  // namespace

// What the pool and its buffers out share: the last of them to go frees it.
struct PicturePool::Shared {
  std::mutex mutex;
  std::map<std::size_t, std::vector<uint8_t*>> free;  // by size
  int64_t bytes = 0;
  int64_t freeBytes = 0;
  std::map<std::size_t, int> layout;        // buffers of each size in a picture (empty: one)
  std::map<std::size_t, std::size_t> held;  // buffers of each size, out or free
  // Of each size, the fewest free at once since the last look (none when
  // absent).
  std::map<std::size_t, std::size_t> leastFree;
  int out = 0;  // buffers handed out
  bool poolGone = false;

  // Takes out the free buffers beyond those of `pictures` whole pictures
  // (under the lock); the caller frees them after it.
  std::vector<uint8_t*> takeSpare(int pictures) {
    std::vector<uint8_t*> spare;
    for (auto it = free.begin(); it != free.end();) {
      const std::size_t kept = buffersFor(pictures, it->first);
      while (it->second.size() > kept) {
        spare.push_back(it->second.back());
        it->second.pop_back();
        forget(it->first);
        freeBytes -= int64_t(it->first);
      }
      it = it->second.empty() ? free.erase(it) : std::next(it);
    }
    return spare;
  }

  // Takes out the buffers that stayed free since the last look, beyond
  // those of `pictures` whole pictures, while more than those of `depth`
  // are held, and starts a new look (under the lock).
  std::vector<uint8_t*> takeUnused(int pictures, int depth) {
    std::vector<uint8_t*> unused;
    for (auto it = free.begin(); it != free.end();) {
      const auto least = leastFree.find(it->first);
      // Buffers freed since (told to give back the spare) were of those.
      const std::size_t stayed =
          least == leastFree.end() ? 0 : std::min(least->second, it->second.size());
      const std::size_t kept = buffersFor(pictures, it->first);
      const std::size_t deep = buffersFor(depth, it->first);
      for (std::size_t n = stayed; n > kept && held[it->first] > deep; --n) {
        unused.push_back(it->second.back());
        it->second.pop_back();
        forget(it->first);
        freeBytes -= int64_t(it->first);
      }
      it = it->second.empty() ? free.erase(it) : std::next(it);
    }
    leastFree.clear();
    for (const auto& [size, buffers] : free) leastFree[size] = buffers.size();
    return unused;
  }

  // The buffers of `size` in `pictures` whole pictures.
  std::size_t buffersFor(int pictures, std::size_t size) const {
    const auto inLayout = layout.find(size);
    const std::size_t perPicture = layout.empty()             ? 1
                                   : inLayout != layout.end() ? std::size_t(inLayout->second)
                                                              : 0;
    return std::size_t(std::max(pictures, 0)) * perPicture;
  }

  // A free buffer of `size` was taken, leaving `stillFree` (under the lock).
  void noteTaken(std::size_t size, std::size_t stillFree) {
    const auto least = leastFree.find(size);
    if (least != leastFree.end() && least->second > stillFree) least->second = stillFree;
  }

  // A buffer joins the pool's count (under the lock).
  void count(std::size_t size) {
    bytes += int64_t(size);
    poolBytesInProcess += int64_t(size);
    ++poolBuffersMade;
    ++held[size];
  }

  // A buffer leaves the pool's count (under the lock).
  void forget(std::size_t size) {
    --held[size];
    bytes -= int64_t(size);
    poolBytesInProcess -= int64_t(size);
    ++poolBuffersFreed;
  }
};

namespace {
void freePoolBuffers(const std::vector<uint8_t*>& buffers) {
  for (uint8_t* data : buffers) freePoolBuffer(data);
}
}  // namespace

PicturePool::PicturePool() : shared_(new Shared) {}

PicturePool::~PicturePool() {
  bool last = false;
  std::vector<uint8_t*> spare;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->poolGone = true;
    spare = shared_->takeSpare(0);
    last = shared_->out == 0;
  }
  freePoolBuffers(spare);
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
      shared_->noteTaken(size, it->second.size());
      if (it->second.empty()) shared_->free.erase(it);
      shared_->freeBytes -= int64_t(size);
    }
  }
  const bool fresh = !data;
  if (fresh) {
    data = newPoolBuffer(size);
    if (!data) return nullptr;
    // The zeros it came with are the one write to a buffer the race checker sees
    // before the codec, whose hand-over of the frame it cannot see, gives it
    // on; the decoder observes this as it takes the frame.
    HappensBefore::publish(data);
  }
  AVBufferRef* buffer = av_buffer_create(data, size, &PicturePool::giveBack, shared_, 0);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!buffer) {
    // Never handed out: kept free (or freed, when new).
    if (fresh) {
      freePoolBuffer(data);
    } else {
      shared_->free[size].push_back(data);
      shared_->freeBytes += int64_t(size);
    }
    return nullptr;
  }
  if (fresh) shared_->count(size);
  ++shared_->out;
  return buffer;
}

void PicturePool::giveBack(void* opaque, uint8_t* data) {
  // Any thread, the render thread too: under the lock only the count and
  // the free list change.
  auto* shared = static_cast<Shared*>(opaque);
  bool gone = false;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Read under the lock: the codec thread that made the buffer wrote its
    // size before it took this lock, and FFmpeg's own hand-over of the frame
    // is out of the race checker's sight.
    const std::size_t size = poolBufferSize(data);
    --shared->out;
    gone = shared->poolGone;
    if (gone) {
      shared->forget(size);
    } else {
      shared->free[size].push_back(data);
      shared->freeBytes += int64_t(size);
    }
    last = gone && shared->out == 0;
  }
  if (gone) freePoolBuffer(data);
  if (last) delete shared;
}

void PicturePool::giveBackFree(int pictures) {
  std::vector<uint8_t*> spare;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    spare = shared_->takeSpare(pictures);
  }
  freePoolBuffers(spare);
}

void PicturePool::giveBackUnused(int pictures, int depth) {
  std::vector<uint8_t*> unused;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    unused = shared_->takeUnused(pictures, depth);
  }
  freePoolBuffers(unused);
}

void PicturePool::setPictureLayout(const std::vector<std::size_t>& sizes) {
  std::map<std::size_t, int> layout;
  for (std::size_t size : sizes) ++layout[size];
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (layout != shared_->layout) shared_->layout = std::move(layout);
}

int64_t PicturePool::bytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->bytes;
}

int64_t PicturePool::freeBytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->freeBytes;
}

int64_t PicturePool::bytesInProcess() { return poolBytesInProcess.load(); }

int64_t PicturePool::buffersMadeInProcess() { return poolBuffersMade.load(); }

int64_t PicturePool::buffersFreedInProcess() { return poolBuffersFreed.load(); }
