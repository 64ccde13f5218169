/*
 * Measures how loud each band of the input is, and can pass the same audio on to an output device.
 * inputCycle stores the raw frames in a ring, mixes the channels to mono and hands the block to
 * analyse, which applies the gain and raises one peak per band and per preview filter. outputCycle
 * reads the ring behind the writer, maps the channels, converts the sample rate and adds the
 * result to the output. Settings reach the cycles through atomics, and the band list through a
 * swapped pointer. Call setInputFormat, attachInput and attachOutput in that order, as each sizes
 * its buffers from the one before.
 */
#include "app/plugins/audioanalysis/AudioAnalysisEngine.h"

#include "app/plugins/audioanalysis/QKAAWaveViewSlice.h"
#include "platform/audio/AudioThreadLog.h"
#include "platform/audio/Dsp.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNoInput = "inABL was NULL";
constexpr const char* kNoInputData = "inABL->mBuffers[0].mData was NULL";
// The ring holds this many input cycles: with 512 frames per cycle, 8192 frames.
constexpr std::uint32_t kRingCycles = 16;

// The 1.5 power in which held peaks are kept.
inline float heldScale(float peak) { return float(double(peak) * std::sqrt(double(peak))); }

// A band's peak far past full scale is taken as this one: samples no sound
// has (infinities, magnitudes near the float's limit) would otherwise make
// the held peak infinite, and the smoothing would hold the band at its top
// for good.
constexpr float kLoudestPeak = 1024.0f;
// NaN needs its own test because std::min would return it unchanged. The cap of 1024 becomes 32768
// once heldScale is applied.
inline float bounded(float peak) { return std::isnan(peak) ? 0.0f : std::min(peak, kLoudestPeak); }

}  // namespace

// An empty list is published at once because analyse follows bands_ without a null check. The
// weights stay 0 until setInputFormat turns the present channels on.
AudioAnalysisEngine::AudioAnalysisEngine() {
  for (auto& weight : channelMask_) weight.store(0.0f);
  bandsOwned_.push_back(std::make_unique<const BandList>());
  bands_.store(bandsOwned_.back().get());
  recomputePreview();
}

AudioAnalysisEngine::~AudioAnalysisEngine() = default;

// --- Input cycle -------------------------------------------------------------------------------

std::int32_t AudioAnalysisEngine::inputCycle(const AudioStreamBuffer* input) {
  if (!running_.load(std::memory_order_acquire) || pause_.load(std::memory_order_acquire)) return 0;
  if (!input) {
    AudioThreadLog::note(kNoInput);
    return 0;
  }
  if (!input->data) {
    AudioThreadLog::note(kNoInputData);
    return 0;
  }
  // A cycle longer than the attached size is cut to what samples_ can hold: of 1024 frames with
  // room for 512, the last 512 are not analysed. After detachInput the capacity is 0 and nothing
  // gets past here.
  const int frames = std::min(std::max(0, input->frames), samplesCapacity_);
  const int channels = std::min(input->channels, kMaxChannels);
  if (frames == 0 || channels <= 0) return 0;
  // The ring takes the input before weights and gain, so the gain slider changes the analysis but
  // not the sound passed through.
  if (passThruAudio_.load(std::memory_order_relaxed) && channels == ring_.channels()) {
    const std::uint64_t at = lastWriteTime_.load(std::memory_order_relaxed);
    ring_.store(input->data, std::uint32_t(frames), at);
    // Release, after the frames are in the ring: an output cycle that reads this count with
    // acquire also sees the samples it covers.
    lastWriteTime_.store(at + std::uint64_t(frames), std::memory_order_release);
  }
  // Only the analysis rests while a preset loads; pass-through was served above.
  if (presetIsLoading_.load(std::memory_order_relaxed)) return 0;
  float weights[kMaxChannels];
  for (int c = 0; c < channels; ++c)
    weights[c] = channelMask_[std::size_t(c)].load(std::memory_order_relaxed);
  if (input->channels > kMaxChannels) {
    // Channels past the weights' table are left out of the mix.
    for (int n = 0; n < frames; ++n) {
      // The step is the device's full channel count, not the clamped one, or every frame after the
      // first would be read from the wrong place.
      const float* frame = input->data + std::size_t(n) * std::size_t(input->channels);
      float sum = 0;
      for (int c = 0; c < kMaxChannels; ++c) sum += frame[c] * weights[c];
      samples_[std::size_t(n)] = sum;
    }
  } else {
    Dsp::mixWeighted(input->data, frames, channels, weights, samples_.data());
  }
  analyse(samples_.data(), frames);
  return 0;
}

// Call it with samples_ itself: silence is tested on the argument, but the gain and the filters
// work in place on the member.
void AudioAnalysisEngine::analyse(const float* samples, int frames) {
  // Silence is judged on the largest magnitude, before the gain.
  const bool silent = Dsp::maxMagnitude(samples, frames) == 0.0f;
  float* block = samples_.data();
  Dsp::scale(block, frames, gain_.load(std::memory_order_relaxed));
  const bool normalize = normalizeLevels_.load(std::memory_order_relaxed);

  // The flag goes up before the list is loaded, while setBands stores the new list before
  // releaseRetiredBands reads the flag. With sequentially consistent atomics, either the flag is
  // seen and the old lists stay, or this cycle finds the new list.
  inCycle_.store(true);
  const BandList* bands = bands_.load();
  for (const auto& band : *bands) {
    float peak = 0;
    if (!silent) {
      float coeffs[5];
      band->coefficients(coeffs);
      peak = bounded(Dsp::biquadPeak(block, frames, coeffs));
    }
    // The normaliser gets the plain peak, zeros from silent blocks included, not the scaled one
    // held below.
    if (normalize) band->levelNormalizer().addValue(peak);
    // A peak of 0.25 is held as 0.125, that is 0.25 times its square root.
    band->raiseTempPeak(heldScale(peak));
  }
  inCycle_.store(false);

  // The preview filters are skipped when nobody can see them; the bands above are measured either
  // way.
  if (!previewRunning_.load(std::memory_order_relaxed) ||
      collapsed_.load(std::memory_order_relaxed))
    return;
  const int count =
      std::clamp(previewBandCount_.load(std::memory_order_relaxed), 1, kMaxPreviewBands);
  for (int i = 0; i < count; ++i) {
    float peak = 0;
    if (!silent) {
      float coeffs[5];
      previewBQ_.coefficients(i, coeffs);
      peak = bounded(Dsp::biquadPeak(block, frames, coeffs));
    }
    previewBQ_.raisePeak(i, heldScale(peak));
  }
}

// --- Output cycle ------------------------------------------------------------------------------

std::int32_t AudioAnalysisEngine::outputCycle(AudioStreamBuffer* output) {
  const std::uint64_t written = lastWriteTime_.load(std::memory_order_acquire);
  // While nothing plays, the read position follows the writer, so playing again doesn't start with
  // old audio.
  if (!passThruRunning_.load(std::memory_order_acquire) ||
      !running_.load(std::memory_order_acquire) || pause_.load(std::memory_order_acquire) ||
      !output || !output->data) {
    lastReadTime_ = written;
    return 0;
  }
  const int outFrames = std::min(std::max(0, output->frames), outputCapacity_);
  if (outFrames == 0) return 0;
  // The input frames this output cycle consumes, the fraction carried on.
  const double exact =
      outFrames * double(inputSampleRate_) / double(outputSampleRate_) + readFraction_;
  const int inFrames = std::min(int(exact), readCapacity_);
  // At 44100 Hz in and 48000 Hz out, 512 output frames need 470.4 input frames. Successive cycles
  // take 470, 470 and 471, carrying 0.4, 0.8 and 0.2.
  readFraction_ = exact - int(exact);
  // Read behind the writer, never past it nor so far behind that the ring
  // was overwritten: no drift between the two clocks is corrected otherwise.
  const std::uint64_t total = ring_.totalFrames();
  // With 4800 frames written, a read position of 4500 and 470 wanted, the end would be 4970, so
  // reading moves to 4330 and repeats 170 frames. The first test must come first: once it fails,
  // the position is not past the writer and the unsigned subtraction can't wrap.
  if (lastReadTime_ + std::uint64_t(inFrames) > written ||
      written - lastReadTime_ + std::uint64_t(inFrames) > total)
    lastReadTime_ = written >= std::uint64_t(inFrames) ? written - std::uint64_t(inFrames) : 0;
  const int inChannels = ring_.channels();
  // readBuffer_ was sized for readChannels_, so a wider ring would overrun it.
  if (inChannels != readChannels_) return 0;  // the input changed under us
  float* read = readBuffer_.data();
  // Until one full read has been written, silence is played instead of ring space that was never
  // filled.
  if (written >= std::uint64_t(inFrames))
    ring_.retrieve(read, std::uint32_t(inFrames), lastReadTime_);
  else
    std::fill_n(read, std::size_t(inFrames) * std::size_t(inChannels), 0.0f);
  lastReadTime_ += std::uint64_t(inFrames);

  // Channels switched off are silent; channels past the output's count fold
  // onto output channel c mod count; output channel i plays input i mod
  // input count.
  const int outChannels = outputChannels_;
  // Ascending order matters: a switched-off channel 0 is cleared before channel 2 folds onto it in
  // stereo, so channel 2 is still heard.
  for (int c = 0; c < inChannels; ++c) {
    const float weight =
        c < kMaxChannels ? channelMask_[std::size_t(c)].load(std::memory_order_relaxed) : 0.0f;
    // The weight acts only as a switch here: 0.5 halves a channel in the analysis mix but passes
    // it through at full level.
    if (weight == 0.0f)
      Dsp::clearStrided(read + c, inChannels, inFrames);
    else if (c >= outChannels)
      Dsp::addStrided(read + c, inChannels, read + (c % outChannels), inChannels, inFrames);
  }
  // The converter was opened with the output's channel count, so the mapping has to come before
  // the conversion.
  float* mapped = mappedBuffer_.data();
  for (int k = 0; k < inFrames; ++k)
    for (int i = 0; i < outChannels; ++i)
      mapped[std::size_t(k) * std::size_t(outChannels) + std::size_t(i)] =
          inChannels > 0
              ? read[std::size_t(k) * std::size_t(inChannels) + std::size_t(i % inChannels)]
              : 0.0f;
  const int produced = converter_.convert(mapped, inFrames, convertedBuffer_.data(), outFrames);
  // The two buffers may differ in channel count, so each is indexed by its own. Samples are added
  // to what the output already holds, and frames beyond those produced are left untouched.
  const int channels = std::min(outChannels, output->channels);
  for (int k = 0; k < produced; ++k)
    for (int i = 0; i < channels; ++i)
      output->data[std::size_t(k) * std::size_t(output->channels) + std::size_t(i)] +=
          convertedBuffer_[std::size_t(k) * std::size_t(outChannels) + std::size_t(i)];
  return 0;
}

// --- Devices -----------------------------------------------------------------------------------

void AudioAnalysisEngine::setInputFormat(int channels, float sampleRate) {
  // Resets the weights as well, so a user's channel choice must be applied after this call. The
  // ring keeps its old layout until attachInput allocates it again.
  inputChannels_ = std::clamp(channels, 0, kMaxChannels);
  // A rate of zero or below keeps the previous one, which the filters and bands are then given
  // again.
  if (sampleRate > 0) inputSampleRate_ = sampleRate;
  for (int c = 0; c < kMaxChannels; ++c)
    channelMask_[std::size_t(c)].store(c < inputChannels_ ? 1.0f : 0.0f);
  recomputePreview();
  for (const auto& band : bands()) band->setSampleRate(inputSampleRate_);
  lastWriteTime_.store(0);
}

void AudioAnalysisEngine::attachInput(std::uint32_t framesPerCycle) {
  samplesCapacity_ = int(framesPerCycle);
  samples_.assign(framesPerCycle, 0.0f);
  ring_.allocate(inputChannels_, kRingCycles * framesPerCycle);
  lastWriteTime_.store(0);
  // Raised only after the buffers have their size, since inputCycle uses them as soon as it sees
  // the flag.
  running_.store(true);
  pause_.store(false);
}

// Format, weights and ring stay as they are, so attachInput alone can start the input again.
void AudioAnalysisEngine::detachInput() {
  running_.store(false);
  samples_ = {};
  samplesCapacity_ = 0;
  pause_.store(false);
}

void AudioAnalysisEngine::attachOutput(int channels, float sampleRate,
                                       std::uint32_t framesPerCycle) {
  // Pass-through is off while the buffers and the converter are replaced, and comes back on only
  // in the last step.
  passThruRunning_.store(false);
  ring_.clear();
  outputChannels_ = channels;
  outputSampleRate_ = sampleRate;
  outputCapacity_ = int(framesPerCycle);
  // For 512 frames from 44100 to 48000 Hz this gives 471 + 1 = 472, while a cycle with its carried
  // fraction asks for at most 471.
  readCapacity_ = inputSampleRate_ > 0 && sampleRate > 0
                      ? int(std::ceil(framesPerCycle * double(inputSampleRate_) / sampleRate)) + 1
                      : 0;
  readChannels_ = ring_.channels();
  readBuffer_.assign(std::size_t(readCapacity_) * std::size_t(std::max(1, readChannels_)), 0.0f);
  mappedBuffer_.assign(std::size_t(readCapacity_) * std::size_t(std::max(1, channels)), 0.0f);
  convertedBuffer_.assign(std::size_t(outputCapacity_) * std::size_t(std::max(1, channels)), 0.0f);
  readFraction_ = 0;
  const QString error =
      converter_.open(channels, int(std::lround(inputSampleRate_)), int(std::lround(sampleRate)),
                      readCapacity_, outputCapacity_);
  // A ring without frames means that no input has been attached. In either case passThruRunning_
  // stays false, so outputCycle adds nothing.
  if (!error.isEmpty() || ring_.totalFrames() == 0) {
    Log::line(QStringLiteral("\t\terror making audio converter: %1")
                  .arg(error.isEmpty() ? QStringLiteral("no input attached") : error));
    converter_.close();
    return;
  }
  // Writer and reader both restart at 0 to match the cleared ring.
  lastWriteTime_.store(0);
  lastReadTime_ = 0;
  passThruRunning_.store(true);
}

void AudioAnalysisEngine::detachOutput() {
  passThruRunning_.store(false);
  converter_.close();
  outputChannels_ = 0;
  outputCapacity_ = 0;
  readCapacity_ = 0;
}

// --- Settings ----------------------------------------------------------------------------------

void AudioAnalysisEngine::setBands(BandList bands) {
  // The bands get their settings before the list is published, so no cycle meets a new band with
  // another input's sample rate.
  const bool normalize = normalizeLevels_.load();
  for (const auto& band : bands) {
    band->setNormalize(normalize);
    band->setSampleRate(inputSampleRate_);
  }
  // A published list is const and is replaced as a whole; the old one stays owned here because a
  // cycle may still be walking it.
  bandsOwned_.push_back(std::make_unique<const BandList>(std::move(bands)));
  bands_.store(bandsOwned_.back().get());
  releaseRetiredBands();
}

void AudioAnalysisEngine::releaseRetiredBands() {
  // If a cycle is running, the old lists simply wait for a later call.
  if (bandsOwned_.size() <= 1 || inCycle_.load()) return;
  // No cycle runs now, and any cycle from here on finds the newest list.
  bandsOwned_.erase(bandsOwned_.begin(), bandsOwned_.end() - 1);
}

void AudioAnalysisEngine::setChannelWeight(int channel, float weight) {
  // A NaN or infinite weight would spoil the whole mix, so it is ignored and the old weight stays.
  // Finite values are not limited, negative ones included.
  if (channel < 0 || channel >= kMaxChannels || !std::isfinite(weight)) return;
  channelMask_[std::size_t(channel)].store(weight);
}

float AudioAnalysisEngine::channelWeight(int channel) const {
  // A channel outside the table reads as switched off.
  if (channel < 0 || channel >= kMaxChannels) return 0.0f;
  return channelMask_[std::size_t(channel)].load();
}

void AudioAnalysisEngine::setNormalizeLevels(bool on) {
  // Two things have to change together: this flag makes analyse feed the normalisers, and each
  // band is told to use its own. setBands does the same for bands that come later.
  normalizeLevels_.store(on);
  for (const auto& band : bands()) band->setNormalize(on);
}

void AudioAnalysisEngine::setPreviewBandCount(int count) {
  // The count is held at 1 or more, and the filters are rebuilt because a new count spreads them
  // differently over the same frequency range.
  previewBandCount_.store(std::clamp(count, 1, kMaxPreviewBands));
  recomputePreview();
}

void AudioAnalysisEngine::recomputePreview() {
  // The filters depend on both the count and the input rate, so each method that changes one of
  // them must call this afterwards.
  previewBQ_.setOptimizedFilterArray(0, previewBandCount_.load(), QKBiquadOpt::kBandPass, 1.0f,
                                     kPreviewLow, kPreviewHigh, inputSampleRate_,
                                     kPreviewBandwidth);
}
