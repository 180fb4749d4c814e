// The sample source behind each input of the virtual sound card.
//
// A SignalGenerator turns a VirtualSignal (virtualcarddescription.h) into values in full scale (1.0 is the
// largest 16-bit sample) for any absolute frame index at any rate. It is a pure function of (frame, rate):
// the card may ask for frames in any order and gets the same answer each time, which lets tests compute what
// a recording must hold (VirtualCard::expectedSamples) without running the card.
//
// Per kind:
// - Silence: 0.
// - Sine, Square: `frequency` Hz, peak `amplitude` on the left and `rightAmplitude` (else `amplitude`) on the
//   right; the square is +peak for the first half of each period.
// - Bursts: the sine, whose peak on both channels is `burstAmplitude` for the last `burstSeconds` of every
//   `periodSeconds` (so each period starts quiet).
// - Samples: frame f is frame f modulo the clip of `samples` (interleaved by `sampleChannels`), whatever the
//   rate; a mono clip feeds both channels.
// - WavFile: the file's frames, looped, taken at the file's own rate (frame f at rate r is file frame
//   floor(f * fileRate / r), so a file at the requested rate comes out sample for sample).
// - TestSignal: a `frequency` Hz tone whose level sweeps up and down in dB between 0.05 and 1.3 of full scale
//   every kTestSweepSeconds; it rises above full scale (and clips) for a short time around each top.
//
// The conversion to sample bytes is shared here so that the card and expectedSamples cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct VirtualSignal;

// 16-bit sample of a full-scale value: clamp(lround(v * 32767), -32768, 32767).
[[nodiscard]] std::int16_t toSample16(double value);
// 8-bit sample of a 16-bit one: its top byte, offset to unsigned.
[[nodiscard]] std::uint8_t toSample8(std::int16_t sample);

// The PCM content of a WAV file, widened to 16 bits (an 8-bit sample u becomes (u - 128) * 256, so the
// 8-bit delivery of it gives u back).
struct WavClip {
    int channels = 1;
    std::uint32_t sampleRate = 0;
    std::vector<std::int16_t> samples;  // interleaved when stereo; a whole number of frames, never empty
};

// Reads an uncompressed PCM WAV file (RIFF, "fmt " and "data" chunks; 8-bit unsigned or 16-bit signed; mono
// or stereo). A data chunk whose size field is 0 or runs past the end of the file (a recording that was
// never finished) is taken to the end of the file. On failure returns nullopt and sets *error to a text that
// names the file and what is wrong with it.
[[nodiscard]] std::optional<WavClip> readWavFile(const std::string& path, std::string* error);

class SignalGenerator {
public:
    static constexpr double kTestSweepSeconds = 6.0;
    static constexpr double kTestLowLevel = 0.05;
    static constexpr double kTestHighLevel = 1.3;
    // The longest period periodFrames reports: a table of it stays within a few MiB.
    static constexpr std::uint64_t kMaxPeriodFrames = std::uint64_t{1} << 20;

    struct Value {
        double left = 0.0;
        double right = 0.0;
    };

    // Silence.
    SignalGenerator() = default;

    // Builds the generator of `signal`, reading its WAV file if it has one. A file that cannot be read, or
    // a Samples signal without samples, gives nullopt with *error set.
    [[nodiscard]] static std::optional<SignalGenerator> create(const VirtualSignal& signal, std::string* error);

    // The value of absolute frame `frame` at `rate` Hz (rate > 0).
    [[nodiscard]] Value at(std::uint64_t frame, std::uint32_t rate) const;

    // The number of frames after which the signal at `rate` repeats by its definition (a whole number of tone
    // cycles, sweeps, burst periods and clips), so that frame f may be made as frame f modulo it; nullopt when
    // there is none up to kMaxPeriodFrames (a frequency with more than three decimals, a very long clip).
    [[nodiscard]] std::optional<std::uint64_t> periodFrames(std::uint32_t rate) const;

    // Given samples played one per delivered frame: the 16-bit left and right samples of `frame`, exactly as
    // given, without going through full scale. False for every other signal.
    [[nodiscard]] bool exactSamples(std::uint64_t frame, std::int16_t& left, std::int16_t& right) const {
        if (m_shape != Shape::Clip || m_clipRate != 0) {
            return false;
        }
        const auto channels = static_cast<std::uint64_t>(m_clipChannels);
        const std::uint64_t index = frame % (m_clip.size() / channels) * channels;
        left = m_clip[index];
        right = channels == 2 ? m_clip[index + 1] : left;
        return true;
    }

private:
    enum class Shape { Silence, Sine, Square, Bursts, Clip, Test };

    [[nodiscard]] double cycles(std::uint64_t frame, std::uint32_t rate) const;
    [[nodiscard]] Value clipFrame(std::uint64_t frame, std::uint32_t rate) const;

    Shape m_shape = Shape::Silence;
    double m_frequency = 0.0;
    double m_left = 0.0;
    double m_right = 0.0;
    double m_burstAmplitude = 0.0;
    double m_burstSeconds = 0.0;
    double m_periodSeconds = 1.0;
    // Clip (Samples and WavFile): 16-bit samples interleaved by m_clipChannels. m_clipRate 0 means "one clip
    // frame per delivered frame, whatever the rate".
    std::vector<std::int16_t> m_clip;
    int m_clipChannels = 1;
    std::uint32_t m_clipRate = 0;
};
