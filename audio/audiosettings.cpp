/*
 * Holds a wave format and builds the memory a wave device works from: one format record and four
 * headers, each with a data buffer and a split buffer. A public format setter passes its value to
 * the player and then the recorder, or to this object alone when the controls are separate. The
 * store methods act only on a changed value and then call Rebuild. On an open device that merely
 * sets a flag, which RebuildIfPending or the next AllocateBuffers clears.
 */
#include "audiosettings.h"

#include <new>

#include "Audio.h"

TAudioSettings::TAudioSettings(TAudio* owner) : FAudio(owner) {}

TAudioSettings::~TAudioSettings() = default;

void TAudioSettings::SetChannels(TChannels Value) {
    if (FAudio->SeparateCtrls()) {
        StoreChannels(Value);
    } else {
        FAudio->Player().StoreChannels(Value);
        FAudio->Recorder().StoreChannels(Value);
    }
    // Splitting needs stereo: re-applying the current value clears it on a mono recorder.
    TRecorder& recorder = FAudio->Recorder();
    recorder.SetSplitChannels(recorder.SplitChannels());
}

void TAudioSettings::SetBitsPerSample(TBPS Value) {
    if (FAudio->SeparateCtrls()) {
        StoreBitsPerSample(Value);
    } else {
        FAudio->Player().StoreBitsPerSample(Value);
        FAudio->Recorder().StoreBitsPerSample(Value);
    }
}

void TAudioSettings::SetSampleRate(WORD Value) {
    if (FAudio->SeparateCtrls()) {
        StoreSampleRate(Value);
    } else {
        FAudio->Player().StoreSampleRate(Value);
        FAudio->Recorder().StoreSampleRate(Value);
    }
}

void TAudioSettings::StoreChannels(TChannels Value) {
    if (Value != FChannels) {
        FChannels = Value;
        Rebuild();
    }
}

void TAudioSettings::StoreBitsPerSample(TBPS Value) {
    if (Value != FBitsPerSample) {
        FBitsPerSample = Value;
        Rebuild();
    }
}

void TAudioSettings::StoreSampleRate(WORD Value) {
    if (Value != FSampleRate) {
        FSampleRate = Value;
        Rebuild();
    }
}

void TAudioSettings::StoreNoSamples(WORD Value) {
    if (Value != FNoSamples) {
        FNoSamples = Value;
        Rebuild();
    }
}

void TAudioSettings::Rebuild() {
    if (FDeviceOpen) {
        m_rebuildPending = true;
        return;
    }
    // The result is not passed on, so a failed allocation shows only in FErrorText.
    FreeBuffers();
    AllocateBuffers();
}

bool TAudioSettings::RebuildIfPending() {
    if (!m_rebuildPending) {
        return true;
    }
    // Cleared before the attempt: after a failed rebuild the next call returns true without trying
    // again.
    m_rebuildPending = false;
    FreeBuffers();
    return AllocateBuffers();
}

bool TAudioSettings::AllocateBuffers() {
    m_rebuildPending = false;
    FWaveFormat.reset(new (std::nothrow) WAVEFORMATEX);
    if (!FWaveFormat) {
        FAudio->FErrorText = QStringLiteral("Not enough memory to allocate WaveFormat");
        return false;
    }
    *FWaveFormat = makeWaveFormat(FChannels, FBitsPerSample, FSampleRate);
    // The product must stay below 65536. The default 8192 samples in 16-bit stereo give 8192 x 4 =
    // 32768 bytes.
    FBufferSize = static_cast<WORD>(FNoSamples * FWaveFormat->nBlockAlign);
    for (std::size_t i = 0; i < kRingSize; ++i) {
        FWaveHeader[i].reset(new (std::nothrow) WAVEHDR{});
        if (!FWaveHeader[i]) {
            FAudio->FErrorText = QStringLiteral("Not enough memory to allocate WaveHeader");
            return false;
        }
        FWaveBuffer[i].reset(new (std::nothrow) char[FBufferSize]);
        // Half a block holds one channel of a stereo block.
        FSplitBuffer[i].reset(new (std::nothrow) char[FBufferSize / 2]);
        if (!FWaveBuffer[i] || !FSplitBuffer[i]) {
            FAudio->FErrorText = QStringLiteral("Not enough memory to allocate Wave Buffer");
            return false;
        }
        FWaveHeader[i]->lpData = FWaveBuffer[i].get();
    }
    return true;
}

void TAudioSettings::FreeBuffers() {
    // AllocateBuffers creates the format record first, so a set that failed halfway still has one
    // and is released here.
    if (!FWaveFormat) {
        return;
    }
    FWaveFormat.reset();
    for (std::size_t i = 0; i < kRingSize; ++i) {
        FWaveBuffer[i].reset();
        FSplitBuffer[i].reset();
        FWaveHeader[i].reset();
    }
}

void TAudioSettings::ResetHeaders() {
    for (std::size_t i = 0; i < kRingSize; ++i) {
        WAVEHDR* header = FWaveHeader[i].get();
        // A failed or missing allocation leaves empty slots in the ring.
        if (header == nullptr) {
            continue;
        }
        *header = WAVEHDR{};
        header->lpData = FWaveBuffer[i].get();
        header->dwBufferLength = FBufferSize;
    }
}
