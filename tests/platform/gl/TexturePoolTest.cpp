/*
 * Checks how the texture pool hands out, takes back and deletes textures. A texture is in use
 * while some handle to it lives, becomes idle when the last one goes, and then either serves a
 * matching request or is deleted by trim after enough trims have passed. Each test has its own
 * pool, so the idle and created counts start from nothing. Work that needs GL names runs on the
 * render thread, where a context is current.
 */
#include "platform/gl/TexturePool.h"

#include "platform/gl/GLContext.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <vector>

using gl::TextureHandle;
using gl::TexturePool;

class TexturePoolTest : public GLTest {};

TEST_F(TexturePoolTest, ATextureReturnsAfterItsLastHandleAndIsHandedOutAgain) {
  TexturePool pool;
  onRenderThread([&] {
    TextureHandle first = pool.acquire(QSize(32, 16));
    const GLuint name = first.name();
    ASSERT_NE(name, 0u);
    TextureHandle copy = first;
    first.reset();
    EXPECT_EQ(pool.idleCount(), 0u) << "a copy still holds it";
    TextureHandle other = pool.acquire(QSize(32, 16));
    EXPECT_NE(other.name(), name) << "in use: not handed out twice";
    copy.reset();
    EXPECT_EQ(pool.idleCount(), 1u);
    TextureHandle again = pool.acquire(QSize(32, 16));
    EXPECT_EQ(again.name(), name);
    // Three requests made two textures; the third got the first one back.
    EXPECT_EQ(pool.createdCount(), 2u);
  });
}

TEST_F(TexturePoolTest, TexturesAreKeptApartBySizeTargetAndFormat) {
  TexturePool pool;
  onRenderThread([&] {
    // The temporary handle dies at the end of this statement, so the texture is idle at once and
    // only its name is kept for comparison.
    const GLuint name = pool.acquire(QSize(8, 8)).name();
    ASSERT_EQ(pool.idleCount(), 1u);
    struct Case {
      QSize size;
      gl::TextureTarget target;
      gl::TextureFormat format;
    };
    const Case others[] = {
        {QSize(8, 9), gl::TextureTarget::Texture2D, gl::TextureFormat::RGBA8},
        {QSize(8, 8), gl::TextureTarget::Rectangle, gl::TextureFormat::RGBA8},
        {QSize(8, 8), gl::TextureTarget::Texture2D, gl::TextureFormat::RGBA16F},
    };
    for (const Case& c : others) {
      TextureHandle handle = pool.acquire(c.size, c.target, c.format);
      EXPECT_NE(handle.name(), name);
      EXPECT_EQ(handle.size(), c.size);
    }
    // The first texture is still idle after the three other requests, so none of them took it.
    EXPECT_EQ(pool.acquire(QSize(8, 8)).name(), name);
  });
}

TEST_F(TexturePoolTest, EmptyAndOversizedRequestsGiveNoTexture) {
  TexturePool pool;
  pool.setMaxTextureSize(1024);
  // 1025 is one over the limit, and one side over is enough to refuse; 1024 itself is allowed.
  for (const QSize size : {QSize(0, 10), QSize(10, 0), QSize(-4, 4), QSize(1025, 4)})
    EXPECT_TRUE(pool.acquire(size).isNull()) << size.width() << "x" << size.height();
  EXPECT_FALSE(pool.acquire(QSize(1024, 1)).isNull());
}

TEST_F(TexturePoolTest, IdleTexturesAreDeletedAfterTheirIdleTrims) {
  TexturePool pool;
  GLuint name = 0;
  onRenderThread([&] {
    name = pool.acquire(QSize(4, 4)).name();
    // With a limit of 2 the texture survives two trims and goes at the third.
    pool.trim(2);
    pool.trim(2);
    EXPECT_EQ(pool.idleCount(), 1u);
    EXPECT_TRUE(gl::GLContext::current()->functions().glIsTexture(name));
    pool.trim(2);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_FALSE(gl::GLContext::current()->functions().glIsTexture(name));
  });
}

TEST_F(TexturePoolTest, HandlesMadeOffTheRenderThreadGetTheirStorageThere) {
  TexturePool pool;
  TextureHandle handle = pool.acquire(QSize(16, 16));  // main thread: no GL call
  ASSERT_FALSE(handle.isNull());
  EXPECT_FALSE(handle.storage()->hasName());
  // Asking for the name on the render thread is what creates the texture.
  onRenderThread([&] { EXPECT_NE(handle.name(), 0u); });
  handle.reset();  // given back from the main thread
  EXPECT_EQ(pool.idleCount(), 1u);
}

// A scene let go at once expires at once: its textures go a few per trim
// (one trim a frame), and all of them within a few trims.
TEST_F(TexturePoolTest, ManyExpiredTexturesGoAFewPerTrimUntilAllAreGone) {
  TexturePool pool;
  constexpr int kMax = TexturePool::kMaxDeletionsPerTrim;
  // Three full batches and one texture over, so the last trim has less than a full batch to
  // delete.
  constexpr int kCount = 3 * kMax + 1;
  onRenderThread([&] {
    std::vector<TextureHandle> scene;
    for (int i = 0; i < kCount; ++i) scene.push_back(pool.acquire(QSize(16 + i, 16)));
    std::vector<GLuint> names;
    for (const TextureHandle& t : scene) names.push_back(t.name());
    scene.clear();
    ASSERT_EQ(pool.idleCount(), std::size_t(kCount));
    // This trim only ages the textures; deletion starts with the next.
    EXPECT_TRUE(pool.trim(1)) << "not expired yet";
    EXPECT_EQ(pool.idleCount(), std::size_t(kCount));
    int trims = 0;
    // The bound on trims ends the loop should the pool stop deleting.
    for (std::size_t left = kCount; left > 0 && trims <= kCount; ++trims) {
      const bool kept = pool.trim(1);
      const std::size_t now = pool.idleCount();
      EXPECT_EQ(left - now, std::size_t(std::min<std::size_t>(left, kMax)));
      EXPECT_EQ(kept, now > 0) << "frames go on while textures are left";
      left = now;
    }
    // The batches rounded up: (3 * kMax + 1 + kMax - 1) / kMax = 4.
    EXPECT_EQ(trims, (kCount + kMax - 1) / kMax);
    auto& gl = gl::GLContext::current()->functions();
    for (const GLuint name : names) EXPECT_FALSE(gl.glIsTexture(name));
  });
}
