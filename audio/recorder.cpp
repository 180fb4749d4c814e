#include "recorder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Audio.h"

namespace {

constexpr UINT kRequeueRequest = MM_WIM_DATA;

// True when one of the `count` samples at `data` is at or above `level`. The block is taken in stretches whose
// highest sample is found without a branch per sample (which the compiler turns into vector instructions), so a
// quiet block costs a fraction of a sample-by-sample test and a loud one stops at the stretch that holds the
// first loud sample.
template <typename Sample>
bool holdsSampleAtOrAbove(const char* data, std::size_t count, int level) {
    constexpr std::size_t kStretch = 512;
    for (std::size_t first = 0; first < count; first += kStretch) {
        const std::size_t end = std::min(count, first + kStretch);
        Sample highest = std::numeric_limits<Sample>::min();
        for (std::size_t k = first; k < end; ++k) {
            Sample sample{};
            std::memcpy(&sample, data + k * sizeof(Sample), sizeof sample);
            highest = std::max(highest, sample);
        }
        if (highest >= level) {
            return true;
        }
    }
    return false;
}

}  // namespace

TRecorder::TRecorder(TAudio* owner) : TAudioSettings(owner) {
    FRequeueWindow =
        AllocateHWnd([this](UINT message, WPARAM wParam, LPARAM lParam) { RequeueWndProc(message, wParam, lParam); });
}

TRecorder::~TRecorder() {
    DeallocateHWnd(FRequeueWindow);
}

void TRecorder::SetNoSamples(WORD Value) {
    FAudio->Player().StoreNoSamples(Value);
    StoreNoSamples(Value);
}

void TRecorder::SetSplitChannels(bool Value) {
    if (FChannels == TChannels::Stereo) {
        FSplitChannels = Value;
    } else {
        FSplitChannels = false;
    }
}

void TRecorder::SetTrigLevel(WORD Value) {
    FTrigLevel = Value;
}

bool TRecorder::Open() {
    if (FDeviceOpen) {
        return true;
    }
    if (!RebuildIfPending()) {
        return false;
    }
    FQueueIndex = 0;
    FDoneIndex = 0;
    SoundService& sound = FAudio->Sound();
    const MMRESULT opened =
        sound.waveInOpen(&FWaveInHandle, static_cast<UINT>(FAudio->AudioDeviceID()), FWaveFormat.get(),
                         FAudio->WindowHandle(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC);
    if (opened != MMSYSERR_NOERROR) {
        Close();
        WaveInError(opened, QStringLiteral("Could not open the input device for recording: "));
        return false;
    }
    FDeviceOpen = true;
    ++m_openCount;
    m_lostFrames = 0;
    m_bytesCaptured = 0;
    ResetHeaders();
    for (auto& header : FWaveHeader) {
        const MMRESULT prepared = sound.waveInPrepareHeader(FWaveInHandle, header.get(), kWaveHdrSize);
        if (prepared != MMSYSERR_NOERROR) {
            Close();
            WaveInError(prepared, QStringLiteral("Error preparing header for recording: "));
            return false;
        }
    }
    if (!AddNextBuffer()) {
        FAudio->FErrorText = QStringLiteral("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::Start() {
    if (FDeviceOpen && m_started) {
        return true;
    }
    if (!Open()) {
        return false;
    }
    const MMRESULT started = FAudio->Sound().waveInStart(FWaveInHandle);
    if (started != MMSYSERR_NOERROR) {
        WaveInError(started, QStringLiteral("Error starting wave record: "));
        Close();
        return false;
    }
    m_started = true;
    for (int i = 0; i < 3; ++i) {
        if (!AddNextBuffer()) {
            FAudio->FErrorText = QStringLiteral("Error adding next input buffer");
            return false;
        }
    }
    return true;
}

bool TRecorder::Close() {
    if (!FDeviceOpen) {
        FAudio->FErrorText = QStringLiteral("Recorder already closed");
        return true;
    }
    SoundService& sound = FAudio->Sound();
    if (sound.waveInReset(FWaveInHandle) != MMSYSERR_NOERROR) {
        FAudio->FErrorText = QStringLiteral("Error in waveInReset");
        return false;
    }
    for (auto& header : FWaveHeader) {
        const MMRESULT unprepared = sound.waveInUnprepareHeader(FWaveInHandle, header.get(), kWaveHdrSize);
        if (unprepared != MMSYSERR_NOERROR) {
            WaveInError(unprepared, QStringLiteral("Error in waveInUnprepareHeader"));
            return false;
        }
    }
    if (sound.waveInClose(FWaveInHandle) != MMSYSERR_NOERROR) {
        FAudio->FErrorText = QStringLiteral("Error closing input device");
        return false;
    }
    FDeviceOpen = false;
    m_started = false;
    FWaveInHandle = nullptr;
    return true;
}

bool TRecorder::Stop() {
    // Blocks the reset hands back, and blocks whose messages still wait in the queue, are dropped from here on.
    FActive = false;
    // Frames lost after the last block handled count too.
    UpdateLostFrames();
    bool result = Close();
    if (FFileOpen && !FinishFile()) {
        result = false;
    }
    return result;
}

bool TRecorder::AddNextBuffer() {
    const MMRESULT added = FAudio->Sound().waveInAddBuffer(
        FWaveInHandle, FWaveHeader[static_cast<std::size_t>(FQueueIndex)].get(), kWaveHdrSize);
    if (added != MMSYSERR_NOERROR) {
        Stop();
        WaveInError(added, QStringLiteral("Error adding input buffer"));
        return false;
    }
    FQueueIndex = (FQueueIndex + 1) % kRingSize;
    return true;
}

void TRecorder::WaveInError(MMRESULT code, const QString& message) {
    char text[512] = {};
    FAudio->Sound().waveInGetErrorTextA(code, text, 255);
    if (text[0] == '\0') {
        FAudio->FErrorText = message;
    } else {
        FAudio->FErrorText = message + QLatin1Char(' ') + QString::fromLocal8Bit(text);
    }
}

bool TRecorder::SixteenBit() const {
    // While the device is open its format record is the one it delivers, even when a new format waits for
    // the next open.
    return FWaveFormat ? FWaveFormat->wBitsPerSample == 16 : FBitsPerSample == TBPS::_16;
}

bool TRecorder::CheckTrigger(const char* data, WORD length) {
    if (FTriggered) {
        return true;
    }
    const auto level = static_cast<std::int16_t>(FTrigLevel);
    FTriggered = SixteenBit() ? holdsSampleAtOrAbove<std::int16_t>(data, length / 2, level)
                              : holdsSampleAtOrAbove<std::uint8_t>(data, length, level);
    return FTriggered;
}

void TRecorder::SplitChannelData(char* LP, char* RP, WORD& BufferSize) const {
    if (BufferSize == 0) {
        return;
    }
    BufferSize = static_cast<WORD>(BufferSize / 2);
    if (SixteenBit()) {
        // Frame k (4 bytes) is read before slot k (2 bytes, at or below it) is written.
        const int frames = BufferSize / 2;
        for (int k = 0; k < frames; ++k) {
            char left[2];
            std::memcpy(left, LP + 4 * k, 2);
            std::memcpy(RP + 2 * k, LP + 4 * k + 2, 2);
            std::memcpy(LP + 2 * k, left, 2);
        }
    } else {
        for (int k = 0; k < BufferSize; ++k) {
            const char left = LP[2 * k];
            RP[k] = LP[2 * k + 1];
            LP[k] = left;
        }
    }
}

void TRecorder::HandleDeviceMessage(UINT message) {
    switch (message) {
        case MM_WIM_OPEN:
            FActive = true;
            break;
        case MM_WIM_CLOSE:
            FActive = false;
            break;
        case MM_WIM_DATA:
            if (FActive) {
                HandleBlock();
            }
            break;
        default:
            break;
    }
}

void TRecorder::HandleBlock() {
    const auto i = static_cast<std::size_t>(FDoneIndex % kRingSize);
    WAVEHDR* header = FWaveHeader[i].get();
    if (header == nullptr) {
        return;
    }
    char* data = FWaveBuffer[i].get();
    char* right = FSplitBuffer[i].get();
    auto length = static_cast<WORD>(header->dwBytesRecorded & 0xFFFF);
    const unsigned openCount = m_openCount;
    m_bytesCaptured += length;
    UpdateLostFrames();

    if (!FTestMode && CheckTrigger(data, length)) {
        if (FFileOpen && !AppendBlock(data, length)) {
            return;
        }
        if (FAudio->OnRecord) {
            if (FSplitChannels) {
                SplitChannelData(data, right, length);
                FAudio->OnRecord(FAudio, data, right, length);
            } else {
                FAudio->OnRecord(FAudio, data, nullptr, length);
            }
        }
    }
    // The handler may have stopped and opened the device again; that run keeps its own ring.
    if (openCount != m_openCount) {
        return;
    }
    // Every returned header goes back to the device, an empty one too, so capture never stalls. The request
    // names this run of the device, as it may arrive after a Stop and a new Start that queued a ring of its own.
    PostMessageA(FRequeueWindow.get(), kRequeueRequest, m_openCount, 0);
    FDoneIndex = (FDoneIndex + 1) % kRingSize;
}

void TRecorder::UpdateLostFrames() {
    std::uint64_t lost = 0;
    if (FDeviceOpen && FAudio->Sound().waveInGetLostFrames(FWaveInHandle, &lost) == MMSYSERR_NOERROR) {
        m_lostFrames = lost;
    }
}

void TRecorder::RequeueWndProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    // A request of an earlier run would queue a header this run has queued already.
    if (message != kRequeueRequest || !FDeviceOpen || wParam != m_openCount) {
        return;
    }
    // A refused buffer ends the capture (the device is closed and the file finished by now): tell the owner.
    if (!AddNextBuffer() && FAudio->OnRecordError) {
        FAudio->OnRecordError(FAudio);
    }
}
