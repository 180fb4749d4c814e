// What a virtual sound card is made of: its inputs and the signal each delivers, its outputs, and its mixers.
// The built-in default and the JSON form are read by virtualcarddescription.cpp (docs/virtual-card.md).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "virtualmixer.h"
#include "winmm.h"

// What an input delivers, before gain and mute. Values are in full scale: 1.0 is the largest sample, and
// larger amplitudes clip at the edge of the sample range.
struct VirtualSignal {
    enum class Kind {
        Silence,
        Sine,        // frequency, amplitude (per channel)
        Square,      // frequency, amplitude (per channel)
        Bursts,      // a sine whose amplitude jumps to burstAmplitude for burstSeconds every periodSeconds
        Samples,     // the given 16-bit samples (interleaved by sampleChannels), looped
        WavFile,     // a PCM WAV file (8 or 16 bits, mono or stereo), looped
        TestSignal,  // a tone whose level sweeps slowly and now and then rises above full scale
    };
    Kind kind = Kind::Silence;
    double frequency = 440.0;
    double amplitude = 0.5;  // left channel, or both when rightAmplitude is unset
    std::optional<double> rightAmplitude;
    double burstAmplitude = 1.5;
    double burstSeconds = 0.25;
    double periodSeconds = 2.0;
    std::vector<std::int16_t> samples;
    int sampleChannels = 1;
    std::string wavPath;
};

struct VirtualInput {
    std::string name = "Virtual Line In";
    VirtualSignal signal;
};

struct VirtualOutput {
    enum class Volume { Controllable, Fixed, None };
    std::string name = "Virtual Line In";
    DWORD formats = 0x0FFF;  // every WAVE_FORMAT_* bit
    DWORD support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    Volume volume = Volume::Controllable;
    DWORD initialVolume = 0xFFFFFFFF;  // low 16 bits left, high 16 bits right
};

struct VirtualCardDescription {
    std::vector<VirtualInput> inputs;
    std::vector<VirtualOutput> outputs;
    std::vector<VirtualMixer> mixers;

    // One stereo line input fed by the moving test signal, with its output side under the same name, and a
    // mixer whose recording side acts on that input (docs/virtual-card.md).
    [[nodiscard]] static VirtualCardDescription defaultCard();
    // Reads a description from JSON (format in docs/virtual-card.md). On failure returns nullopt and sets
    // *error to a text naming the file and the fault.
    [[nodiscard]] static std::optional<VirtualCardDescription> fromJsonFile(const QString& path, QString* error);
    [[nodiscard]] static std::optional<VirtualCardDescription> fromJson(const QByteArray& json, QString* error);
};
