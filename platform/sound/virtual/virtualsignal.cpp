/*
 * Turns a signal description into sample values and tells how soon they repeat. create checks the
 * description, fixes the shape and, for a WAV file, loads the decoded clip through readWavFile;
 * after that at and periodFrames only read the generator, so their answers depend on nothing but
 * their arguments. at derives its value from the phase that cycles gives, from clipFrame, or from
 * both a phase and a level. periodFrames repeats the frame roundings that at uses, so the two must
 * change together. toSample16 and toSample8 turn the results into sample bytes.
 */
#include "virtualsignal.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "boundedfile.h"
#include "virtualcarddescription.h"

namespace {

// Scales in both directions: clipFrame divides by it and toSample16 multiplies by it, so a clip
// sample survives the round trip unchanged.
constexpr double kFullScale16 = 32767.0;
// A WAV signal larger than this is refused: it is held in memory whole (6 minutes of 16-bit stereo at 44.1 kHz).
constexpr std::int64_t kMaxWavSignalBytes = 64 * 1024 * 1024;

// Starts at the highest byte and shifts it up. The cast to unsigned keeps a byte of 0x80 or more
// from being sign-extended over the others. The caller makes sure that four bytes exist at the
// offset.
std::uint32_t readLittleEndian32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

std::uint16_t readLittleEndian16(const QByteArray& bytes, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

double fraction(double x) {
    return x - std::floor(x);
}

// Seconds of absolute frame `frame` at `rate`, split so that hours of frames keep their sub-sample precision.
double secondsOf(std::uint64_t frame, std::uint32_t rate) {
    return static_cast<double>(frame / rate) + static_cast<double>(frame % rate) / rate;
}

}  // namespace

// Full scale is symmetric, so -1.0 gives -32767; -32768 is reached only by values slightly below
// -1.0, such as a clip's lowest sample.
std::int16_t toSample16(double value) {
    const double scaled = value * kFullScale16;
    // NaN would pass through the clamp, and lround has no defined result for it. The clamp then
    // keeps the rounded value inside 16 bits.
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::lround(std::clamp(scaled, -32768.0, 32767.0)));
}

std::uint8_t toSample8(std::int16_t sample) {
    // The shift leaves -128..127 and the offset moves that to 0..255: -32768 becomes 0, 0 becomes
    // 128 and 32767 becomes 255.
    return static_cast<std::uint8_t>((sample >> 8) + 128);
}

// Walks the chunks first and judges the format afterwards, so fmt and data may come in either
// order and unknown chunks are skipped. Samples are copied out only when every check has passed.
std::optional<WavClip> readWavFile(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<WavClip> {
        if (error != nullptr) {
            *error = path + ": " + why;
        }
        return std::nullopt;
    };

    QString why;
    const auto read = readBoundedFile(QString::fromStdString(path), kMaxWavSignalBytes, &why);
    if (!read) {
        return fail("cannot open the WAV file: " + why.toStdString());
    }
    const QByteArray& bytes = *read;
    const auto total = static_cast<std::uint64_t>(bytes.size());
    if (total < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE") {
        return fail("not a RIFF/WAVE file");
    }

    bool haveFormat = false;
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::optional<std::uint64_t> dataOffset;
    std::uint64_t dataSize = 0;
    // Offsets are 64 bits wide, so adding a chunk's 32-bit size cannot wrap. The first chunk
    // header follows the 12 bytes of the RIFF header.
    std::uint64_t at = 12;
    while (at + 8 <= total) {
        const QByteArray id = bytes.mid(static_cast<qsizetype>(at), 4);
        const std::uint64_t size = readLittleEndian32(bytes, static_cast<qsizetype>(at + 4));
        const std::uint64_t body = at + 8;
        if (id == "fmt ") {
            // Only the first 16 bytes are read, so a longer fmt chunk is accepted and its extra
            // fields are ignored.
            if (size < 16 || body + 16 > total) {
                return fail("the fmt chunk is too short");
            }
            const auto b = static_cast<qsizetype>(body);
            tag = readLittleEndian16(bytes, b);
            channels = readLittleEndian16(bytes, b + 2);
            rate = readLittleEndian32(bytes, b + 4);
            bits = readLittleEndian16(bytes, b + 14);
            haveFormat = true;
        } else if (id == "data") {
            dataOffset = body;
            // An unfinished recording leaves the size 0; take what is there.
            if (size == 0 || body + size > total) {
                dataSize = total - body;
                break;
            }
            dataSize = size;
        }
        // Chunks are padded to an even length and the size field leaves the pad byte out: a chunk
        // of size 5 takes 6 bytes.
        at = body + size + (size & 1);
    }

    if (!haveFormat) {
        return fail("no fmt chunk");
    }
    if (tag != WAVE_FORMAT_PCM) {
        return fail("format tag " + std::to_string(tag) + " is not PCM (1)");
    }
    if (channels != 1 && channels != 2) {
        return fail(std::to_string(channels) + " channels (1 or 2 can be read)");
    }
    if (bits != 8 && bits != 16) {
        return fail(std::to_string(bits) + " bits per sample (8 or 16 can be read)");
    }
    if (rate == 0) {
        return fail("sample rate 0");
    }
    if (!dataOffset) {
        return fail("no data chunk");
    }
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channels) * (bits / 8);
    // Rounds down, which drops a partial last frame: 10 bytes of 16-bit stereo hold 2 frames of 4
    // bytes, and 2 bytes are left over.
    const std::uint64_t frames = dataSize / frameBytes;
    if (frames == 0) {
        return fail("no samples in the data chunk");
    }

    WavClip clip;
    clip.channels = channels;
    clip.sampleRate = rate;
    const std::uint64_t count = frames * channels;
    clip.samples.resize(count);
    const auto first = static_cast<qsizetype>(*dataOffset);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (bits == 8) {
            const int u = static_cast<std::uint8_t>(bytes[first + static_cast<qsizetype>(i)]);
            // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
            clip.samples[i] = static_cast<std::int16_t>((u - 128) * 256);
        } else {
            clip.samples[i] =
                static_cast<std::int16_t>(readLittleEndian16(bytes, first + static_cast<qsizetype>(2 * i)));
        }
    }
    return clip;
}

std::optional<SignalGenerator> SignalGenerator::create(const VirtualSignal& signal, std::string* error) {
    SignalGenerator generator;
    generator.m_frequency = signal.frequency;
    generator.m_left = signal.amplitude;
    // Without a right amplitude of its own, the right channel follows the left.
    generator.m_right = signal.rightAmplitude.value_or(signal.amplitude);
    generator.m_burstAmplitude = signal.burstAmplitude;
    generator.m_burstSeconds = signal.burstSeconds;
    generator.m_periodSeconds = signal.periodSeconds;
    const auto fail = [&](const std::string& why) -> std::optional<SignalGenerator> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };

    switch (signal.kind) {
        case VirtualSignal::Kind::Silence:
            generator.m_shape = Shape::Silence;
            break;
        case VirtualSignal::Kind::Sine:
            generator.m_shape = Shape::Sine;
            break;
        case VirtualSignal::Kind::Square:
            generator.m_shape = Shape::Square;
            break;
        case VirtualSignal::Kind::Bursts:
            // Written as a negation so that a NaN period is refused as well.
            if (!(signal.periodSeconds > 0.0)) {
                return fail("a bursts signal needs a period above 0 seconds");
            }
            generator.m_shape = Shape::Bursts;
            break;
        case VirtualSignal::Kind::TestSignal:
            generator.m_shape = Shape::Test;
            break;
        case VirtualSignal::Kind::Samples:
            if (signal.sampleChannels != 1 && signal.sampleChannels != 2) {
                return fail("samples need 1 or 2 channels, not " + std::to_string(signal.sampleChannels));
            }
            // clipFrame and exactSamples take a remainder by the clip's frame count, so an empty
            // clip must not get past this point.
            if (signal.samples.empty() || signal.samples.size() % static_cast<std::size_t>(signal.sampleChannels)) {
                return fail("samples need at least one frame and a whole number of frames");
            }
            generator.m_shape = Shape::Clip;
            generator.m_clip = signal.samples;
            generator.m_clipChannels = signal.sampleChannels;
            // Rate 0 selects frame-for-frame playback; a WAV clip cannot have it by accident
            // because readWavFile refuses a sample rate of 0.
            generator.m_clipRate = 0;
            break;
        case VirtualSignal::Kind::WavFile: {
            std::string why;
            auto clip = readWavFile(signal.wavPath, &why);
            if (!clip) {
                return fail(why);
            }
            generator.m_shape = Shape::Clip;
            generator.m_clip = std::move(clip->samples);
            generator.m_clipChannels = clip->channels;
            generator.m_clipRate = clip->sampleRate;
            break;
        }
    }
    return generator;
}

double SignalGenerator::cycles(std::uint64_t frame, std::uint32_t rate) const {
    // Whole seconds and the rest apart, so the phase stays exact to far below a sample after many hours.
    const double wholeSeconds = static_cast<double>(frame / rate);
    // The sum of the two parts can reach 1 or more, hence the outer fraction. For 440 Hz at 44100
    // Hz, frame 44150 is one whole second (phase 0) plus 50 frames, which gives 50 * 440 / 44100,
    // about 0.499.
    return fraction(fraction(m_frequency * wholeSeconds) + m_frequency * static_cast<double>(frame % rate) / rate);
}

SignalGenerator::Value SignalGenerator::clipFrame(std::uint64_t frame, std::uint32_t rate) const {
    const auto channels = static_cast<std::uint64_t>(m_clipChannels);
    const std::uint64_t frames = m_clip.size() / channels;
    std::uint64_t index = 0;
    if (m_clipRate == 0) {
        index = frame % frames;
    } else {
        // floor(frame * clipRate / rate) modulo the clip, without forming the product.
        const std::uint64_t whole = (frame / rate) % frames * (m_clipRate % frames) % frames;
        // Whole seconds advance the clip by a whole number of frames, so only the rest needs
        // rounding down. With a 1000-frame clip at 11025 Hz played at 8000 Hz, frame 20001 has
        // whole = 2 * 25 = 50 and part = 4001 * 11025 / 8000 = 5513, so the index is 563.
        const std::uint64_t part = (frame % rate) * m_clipRate / rate;
        index = (whole + part) % frames;
    }
    const double left = m_clip[index * channels] / kFullScale16;
    const double right = channels == 2 ? m_clip[index * channels + 1] / kFullScale16 : left;
    return {left, right};
}

SignalGenerator::Value SignalGenerator::at(std::uint64_t frame, std::uint32_t rate) const {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    switch (m_shape) {
        case Shape::Silence:
            return {};
        case Shape::Sine: {
            const double s = std::sin(kTwoPi * cycles(frame, rate));
            return {m_left * s, m_right * s};
        }
        case Shape::Square: {
            const double s = cycles(frame, rate) < 0.5 ? 1.0 : -1.0;
            return {m_left * s, m_right * s};
        }
        case Shape::Bursts: {
            const double s = std::sin(kTwoPi * cycles(frame, rate));
            // At least one frame, because a very short period could round to 0 and the remainder
            // below would divide by it.
            const auto period = std::max<std::uint64_t>(1, std::llround(m_periodSeconds * rate));
            const auto burst = static_cast<std::uint64_t>(std::max(0LL, std::llround(m_burstSeconds * rate)));
            // Adding the burst, not subtracting it from the period, avoids unsigned wrap when the
            // burst is the longer one; the signal is then loud throughout. With 2 s periods and
            // 0.5 s bursts at 8000 Hz, frames 12000 to 15999 of each 16000 are loud.
            if (frame % period + burst >= period) {
                return {m_burstAmplitude * s, m_burstAmplitude * s};
            }
            return {m_left * s, m_right * s};
        }
        case Shape::Clip:
            return clipFrame(frame, rate);
        case Shape::Test: {
            // A triangle in dB: the level spends most of the sweep well inside the range and only a short
            // stretch around the top above full scale.
            const double x = fraction(secondsOf(frame, rate) / kTestSweepSeconds);
            const double triangle = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
            // Interpolates by ratio, which is linear in dB: halfway up the level is 0.05 *
            // sqrt(26), about 0.25. It exceeds 1.0 for roughly half a second of each sweep.
            const double level = kTestLowLevel * std::pow(kTestHighLevel / kTestLowLevel, triangle);
            const double s = level * std::sin(kTwoPi * cycles(frame, rate));
            return {s, s};
        }
    }
    return {};
}

namespace {

// Frames after which a tone of `frequency` Hz at `rate` Hz is back at the same phase: the smallest P with
// frequency * P / rate whole. Frequencies with up to three decimals are taken as they are written.
std::optional<std::uint64_t> tonePeriod(double frequency, std::uint32_t rate) {
    // The negated comparison also turns away NaN.
    if (!(frequency >= 0.0) || rate == 0) {
        return std::nullopt;
    }
    std::uint64_t scale = 1;
    for (int digits = 0; digits <= 3; ++digits, scale *= 10) {
        const double scaled = frequency * static_cast<double>(scale);
        const double whole = std::round(scaled);
        // The tolerance absorbs binary rounding of decimal fractions, and the upper bound keeps
        // the conversion to an integer in range; infinity fails it at every scale.
        if (std::abs(scaled - whole) > 1e-9 * std::max(1.0, scaled) || whole > 1e12) {
            continue;
        }
        const auto cycles = static_cast<std::uint64_t>(whole);
        const std::uint64_t frames = static_cast<std::uint64_t>(rate) * scale;
        // 440 Hz at 44100 Hz gives 44100 / 20 = 2205 frames. 440.5 Hz needs scale 10: 441000 /
        // gcd(441000, 4405) = 88200. At 0 Hz the gcd is the frame count itself, so the period is
        // 1.
        return frames / std::gcd(frames, cycles);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> lcmBounded(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t step = a / std::gcd(a, b);
    // Compares by division, so the product is formed only when it is known to fit. Both arguments
    // must be above 0.
    if (step > SignalGenerator::kMaxPeriodFrames / b) {
        return std::nullopt;
    }
    return step * b;
}

}  // namespace

std::optional<std::uint64_t> SignalGenerator::periodFrames(std::uint32_t rate) const {
    if (rate == 0) {
        return std::nullopt;
    }
    // Stays empty when the tone has no usable period, and that passes through to the caller.
    std::optional<std::uint64_t> period;
    switch (m_shape) {
        case Shape::Silence:
            period = 1;
            break;
        case Shape::Sine:
        case Shape::Square:
            period = tonePeriod(m_frequency, rate);
            break;
        case Shape::Bursts:
            if (const auto tone = tonePeriod(m_frequency, rate)) {
                // Must round exactly as at does, or a table of one period would drift away from
                // the bursts.
                const auto bursts = std::max<std::uint64_t>(1, std::llround(m_periodSeconds * rate));
                period = lcmBounded(*tone, bursts);
            }
            break;
        case Shape::Test:
            if (const auto tone = tonePeriod(m_frequency, rate)) {
                // The cast loses nothing only while the sweep is a whole number of seconds. At
                // 44100 Hz a sweep is 264600 frames, which a 440 Hz tone's 2205 divides, so the
                // common period is 264600.
                const auto sweep = static_cast<std::uint64_t>(kTestSweepSeconds) * rate;
                period = lcmBounded(*tone, sweep);
            }
            break;
        case Shape::Clip: {
            const auto frames = static_cast<std::uint64_t>(m_clip.size() / static_cast<std::size_t>(m_clipChannels));
            if (m_clipRate == 0) {
                period = frames;
            } else {
                // floor((f + P) * clipRate / rate) = floor(f * clipRate / rate) + a whole number of clips.
                const std::uint64_t perClip = frames * rate;
                // For the 1000-frame clip at 11025 Hz played at 8000 Hz this is 8000000 / 25 =
                // 320000 frames, or 441 passes of the clip. Equal rates give the clip's own
                // length.
                period = perClip / std::gcd(perClip, static_cast<std::uint64_t>(m_clipRate));
            }
            break;
        }
    }
    // lcmBounded has already applied the limit; tone and clip periods meet it only here.
    if (period && (*period == 0 || *period > kMaxPeriodFrames)) {
        return std::nullopt;
    }
    return period;
}
