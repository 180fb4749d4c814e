// TAudioSettings: the wave format and the ring of four buffers that the recorder and the player each keep.
//
// The ring: header, buffer and split buffer i (0..3) belong together; the header's lpData is its buffer.
// FBufferSize = NoSamples x nBlockAlign, formed in 16 bits. FWaveFormat is null exactly while no buffer set is
// built (or its first step failed).
//
// A format change rebuilds the set at once while the device is closed. While the device is open it holds the
// headers and buffers, so the new value is stored (and read back) at once and the set is rebuilt by the next
// open instead.
#pragma once

#include <QObject>
#include <array>
#include <memory>

#include "audiotypes.h"

class TAudio;

class TAudioSettings : public QObject {
public:
    static constexpr int kRingSize = 4;

    explicit TAudioSettings(TAudio* owner);
    ~TAudioSettings() override;

    // Format properties. Written on either object, a value goes to both (player first) unless the
    // component's SeparateCtrls is set; each object whose value differs stores it and rebuilds its set.
    [[nodiscard]] TBPS BitsPerSample() const { return FBitsPerSample; }
    void SetBitsPerSample(TBPS Value);
    [[nodiscard]] TChannels Channels() const { return FChannels; }
    void SetChannels(TChannels Value);
    [[nodiscard]] WORD SampleRate() const { return FSampleRate; }
    void SetSampleRate(WORD Value);

    // Builds the format record, the four headers, buffers and split buffers from the current format. On a
    // failed allocation sets the component's FErrorText and returns false; what was built stays until
    // FreeBuffers. Callers call FreeBuffers first.
    bool AllocateBuffers();
    // Releases what AllocateBuffers built; nothing happens when no set is built.
    void FreeBuffers();
    // Points every header at its buffer with length FBufferSize and clears its other fields.
    void ResetHeaders();

    // Read access for owners and tests.
    [[nodiscard]] WORD BufferSize() const { return FBufferSize; }
    [[nodiscard]] const WAVEFORMATEX* WaveFormat() const { return FWaveFormat.get(); }
    [[nodiscard]] bool DeviceOpen() const { return FDeviceOpen; }
    [[nodiscard]] bool Active() const { return FActive; }
    [[nodiscard]] int QueueIndex() const { return FQueueIndex; }
    [[nodiscard]] int DoneIndex() const { return FDoneIndex; }
    [[nodiscard]] const WAVEHDR* WaveHeader(int i) const { return FWaveHeader.at(static_cast<std::size_t>(i)).get(); }

protected:
    friend class TAudio;
    friend class TRecorder;

    // Stores a format value on this object alone and rebuilds the set when it differs.
    void StoreChannels(TChannels Value);
    void StoreBitsPerSample(TBPS Value);
    void StoreSampleRate(WORD Value);
    void StoreNoSamples(WORD Value);
    // Rebuilds the set now, or at the next open while the device is open.
    void Rebuild();
    // Runs a rebuild that was put off while the device was open; false when it failed.
    bool RebuildIfPending();

    TAudio* FAudio;
    std::array<std::unique_ptr<WAVEHDR>, kRingSize> FWaveHeader;
    std::array<std::unique_ptr<char[]>, kRingSize> FWaveBuffer;
    std::array<std::unique_ptr<char[]>, kRingSize> FSplitBuffer;
    int FQueueIndex = 0;
    int FDoneIndex = 0;
    int FQueuedCount = 0;
    bool FDeviceOpen = false;
    TChannels FChannels = TChannels::Mono;
    TBPS FBitsPerSample = TBPS::_8;
    WORD FSampleRate = 11025;
    WORD FNoSamples = 8192;
    std::unique_ptr<WAVEFORMATEX> FWaveFormat;
    WORD FBufferSize = 0;
    bool FActive = false;
    bool m_rebuildPending = false;
};
