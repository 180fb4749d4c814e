// A TAudio on a virtual sound card with a hand-stepped clock, and the few steps tests repeat.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Audio.h"
#include "hiddenwindow.h"
#include "virtualcard.h"

// One wave device whose input loops the given 16-bit samples (interleaved when `channels` is 2).
inline VirtualCardDescription cardWithSamples(std::vector<std::int16_t> samples, int channels) {
    VirtualCardDescription description;
    VirtualInput input;
    input.name = "Test Input";
    input.signal.kind = VirtualSignal::Kind::Samples;
    input.signal.samples = std::move(samples);
    input.signal.sampleChannels = channels;
    description.inputs.push_back(input);
    VirtualOutput output;
    output.name = "Test Input";
    description.outputs.push_back(output);
    return description;
}

// A ramp that differs on every frame and between channels, so a lost, repeated or swapped frame shows.
inline std::vector<std::int16_t> rampSamples(int frames, int channels) {
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames * channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples.push_back(static_cast<std::int16_t>((f * 7 + c * 1000) % 30000 - 15000));
        }
    }
    return samples;
}

struct Rig {
    explicit Rig(VirtualCardDescription description = cardWithSamples(rampSamples(1000, 2), 2))
        : card(std::move(description), VirtualCard::ClockMode::Manual), audio(nullptr, card) {}

    TRecorder& recorder() { return audio.Recorder(); }
    TPlayer& player() { return audio.Player(); }

    // Sets the recorder's format and block length (the player follows, as SeparateCtrls is false).
    void format(TBPS bits, TChannels channels, WORD rate, WORD frames) {
        recorder().SetBitsPerSample(bits);
        recorder().SetChannels(channels);
        recorder().SetSampleRate(rate);
        recorder().SetNoSamples(frames);
    }

    static void pump() { ProcessMessages(); }

    // Lets `blocks` blocks of the recorder's length come due and handles every message that follows.
    void deliverBlocks(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            card.advance(VirtualCard::durationOfFrames(recorder().NoSamples(), recorder().SampleRate()));
            pump();
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    static QByteArray readFile(const QString& name) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return file.readAll();
    }

    static std::uint32_t le32(const QByteArray& bytes, int offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
        }
        return value;
    }

    // The 16-bit samples the card fed for frames [first, first + count) at the recorder's format.
    std::vector<std::int16_t> fed(std::uint64_t first, std::uint64_t count) {
        return card.expectedSamples(0, first, count, recorder().Channels() == TChannels::Stereo ? 2 : 1,
                                    recorder().SampleRate());
    }

    static std::vector<std::int16_t> samplesOf(const QByteArray& bytes, int offset) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>((bytes.size() - offset) / 2));
        std::memcpy(samples.data(), bytes.constData() + offset, samples.size() * 2);
        return samples;
    }

    QTemporaryDir dir;
    VirtualCard card;
    TAudio audio;
};
