// The composition render context with the runtime's own factory: a context
// that waits for its programs (a layer's source) leaves its renderer for a
// later frame while the GL helper links them, and draws once they are
// ready; one that does not wait compiles them on the render thread at once.
#include "framework/render/QKBufferHolder.h"
#include "framework/render/QKQCGLContext.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "tests/support/GLTest.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestEnvironment.h"

#include <QThread>
#include <QUuid>

#include <future>

namespace {

class CompositionWarmupTest : public GLTest {
 protected:
  // A composition of one colour whose shader text is new to the process.
  QString writeComposition() {
    return writeShaderComposition(
        dir_, QUuid::createUuid().toString(QUuid::Id128) + ".qtz",
        QStringLiteral("// %1\nuniform vec4 colour;\nvec4 shaderMain() { return colour; }\n")
            .arg(QUuid::createUuid().toString()),
        "colour", "QCColorPort",
        QVariantMap{{"red", 0.0}, {"green", 0.0}, {"blue", 1.0}, {"alpha", 1.0}});
  }
  QColor centre(QKQCGLContext& context) {
    QColor colour;
    onRenderThread([&] {
      context.draw();
      colour = context.textureRef() ? read(context.textureRef()).pixelColor(1, 1) : QColor();
    });
    return colour;
  }

  QString dir_ = TestEnvironment::makeTempDir(QStringLiteral("warmup"));
  QKBufferHolderPtr buffer_ = QKBufferHolder::create(QSizeF(4, 4));
};

TEST_F(CompositionWarmupTest,
       AContextThatWaitsDrawsOnceItsProgramsAreLinkedAndOthersCompileAtOnce) {
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "waits" : "does not wait");
    // The helper is held, so the programs cannot be ready before it is let go.
    std::promise<void> release;
    ASSERT_TRUE(gl::RenderThread::instance().postToHelper(
        [future = release.get_future().share()] { future.wait(); }));
    auto context =
        QKQCGLContext::create(writeComposition(), gl::RenderThread::instance().mainContext(),
                              &gl::TexturePool::shared(), QSizeF(4, 4));
    ASSERT_TRUE(context);
    context->setWaitsForPrograms(waits);
    context->setPBufferRef(buffer_->bufferRef());
    onRenderThread([&] {
      context->render();
      EXPECT_EQ(context->waitingForPrograms(), waits);
      EXPECT_EQ(context->renderer() != nullptr, !waits);
    });
    release.set_value();
    bool made = false;
    for (int i = 0; i < 6000 && !made; ++i) {
      onRenderThread([&] {
        context->render();
        made = context->renderer() != nullptr;
      });
      if (!made) QThread::msleep(10);
    }
    ASSERT_TRUE(made) << "the programs never became ready";
    EXPECT_FALSE(context->waitingForPrograms());
    EXPECT_TRUE(near(centre(*context), QColor(0, 0, 255)));
  }
}

}  // namespace
