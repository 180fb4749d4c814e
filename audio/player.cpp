/*
 * Keeps an output device supplied from a stream through a ring of buffers, with all control
 * passing through window messages. Play opens the device and fills the ring with PlayNextBuffer;
 * from then on HandleDeviceMessage reacts to each returned header by posting a refill request to
 * one hidden window or a close request to the other. FQueueIndex, FDoneIndex and FQueuedCount
 * track the ring, and FClosePosted keeps the returned headers from posting a second close request.
 * Since closing depends on dispatched messages, Stop has to pump them while it waits.
 */
#include "player.h"

#include <QElapsedTimer>
#include <QThread>

#include "Audio.h"

namespace {

// The requests reuse device message numbers without clashing, because they go to the player's
// hidden windows while the device reports to the component's window.
constexpr UINT kRefillRequest = MM_WOM_DONE;
constexpr UINT kCloseRequest = MM_WOM_CLOSE;

}  // namespace

TPlayer::TPlayer(TAudio* owner) : TAudioSettings(owner) {
    // A refill request can still be waiting when the device closes; the FDeviceOpen test drops it,
    // so nothing is written to a closed handle.
    FRefillWindow = AllocateHWnd([this](UINT message, WPARAM, LPARAM) {
        if (message == kRefillRequest && FDeviceOpen) {
            PlayNextBuffer();
        }
    });
    FCloseWindow = AllocateHWnd([this](UINT, WPARAM, LPARAM) { Close(); });
}

TPlayer::~TPlayer() {
    DeallocateHWnd(FRefillWindow);
    DeallocateHWnd(FCloseWindow);
}

bool TPlayer::Open() {
    if (FDeviceOpen) {
        return true;
    }
    if (!RebuildIfPending()) {
        return false;
    }
    FQueueIndex = 0;
    FQueuedCount = 0;
    // FDoneIndex runs one slot ahead of the header due back next, so it meets FQueueIndex exactly
    // when the last queued header returns.
    FDoneIndex = 1;
    const MMRESULT opened =
        FAudio->Sound().waveOutOpen(&FWaveOutHandle, static_cast<UINT>(FAudio->AudioDeviceID()), FWaveFormat.get(),
                                    FAudio->WindowHandle(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC);
    if (opened != MMSYSERR_NOERROR) {
        WaveOutError(opened, QStringLiteral("Could not open the output device for playing: "));
        return false;
    }
    // FDeviceOpen follows the open and close calls, FActive the device's later messages, so the
    // two differ for a while after each change.
    FDeviceOpen = true;
    ResetHeaders();
    return true;
}

void TPlayer::Close() {
    ++m_closeRuns;
    FClosePosted = false;  // this request is consumed, whatever comes of it
    if (!FDeviceOpen) {
        FAudio->FErrorText = QStringLiteral("Player already closed");
        return;
    }
    SoundService& sound = FAudio->Sound();
    for (auto& header : FWaveHeader) {
        // Unpreparing fails while the device still holds a header; Close then leaves the device
        // open, and a later request can try again.
        const MMRESULT unprepared = sound.waveOutUnprepareHeader(FWaveOutHandle, header.get(), kWaveHdrSize);
        if (unprepared != MMSYSERR_NOERROR) {
            WaveOutError(unprepared, QStringLiteral("Error unpreparing header for playing: "));
            return;
        }
    }
    const MMRESULT closed = sound.waveOutClose(FWaveOutHandle);
    if (closed != MMSYSERR_NOERROR) {
        WaveOutError(closed, QStringLiteral("Error closing output device: "));
        return;
    }
    FDeviceOpen = false;
    FWaveOutHandle = nullptr;
    if (FFormatChanged && !FStream) {
        SetChannels(FSavedChannels);
        SetSampleRate(FSavedSampleRate);
        SetBitsPerSample(FSavedBitsPerSample);
        FFormatChanged = false;
    }
    // The device is already marked closed here, so a handler that calls Play gets a fresh open.
    if (FAudio->OnPlayed) {
        FAudio->OnPlayed(this);
    }
}

void TPlayer::Stop() {
    if (!FDeviceOpen) {
        FAudio->FErrorText = QStringLiteral("Player already closed");
        return;
    }
    // Without a stream, refill requests still in the queue return 0 and add no new buffers.
    if (FStream) {
        FStream.reset();
        FQueueIndex = FDoneIndex;  // the next header back counts as the last and asks for the close
        FAudio->FErrorText.clear();
    }
    if (!FClosePosted) {
        if (FAudio->Sound().waveOutReset(FWaveOutHandle) != MMSYSERR_NOERROR) {
            FAudio->FErrorText = QStringLiteral("Error in waveOutReset");
            return;
        }
        // With nothing queued no header comes back to ask for the close, so ask for it here.
        if (FQueuedCount == 0) {
            FClosePosted = true;
            PostMessageA(FCloseWindow.get(), kCloseRequest, 0, 0);
        }
    }
    // The count shows whether Close ran during the wait; if it ran and failed, its more exact
    // error text is kept.
    const unsigned closeRunsBefore = m_closeRuns;
    QElapsedTimer waited;
    waited.start();
    while (FDeviceOpen || FActive) {
        ProcessMessages();
        if (!FDeviceOpen && !FActive) {
            break;
        }
        if (waited.elapsed() > kStopWaitMs) {
            // A close that ran and failed has left its own text; otherwise say what went wrong.
            if (m_closeRuns == closeRunsBefore || !FDeviceOpen) {
                FAudio->FErrorText = QStringLiteral("Error closing output device: the device did not report closing");
            }
            break;
        }
        QThread::msleep(1);
    }
}

int TPlayer::PlayNextBuffer() {
    if (!FStream) {
        return 0;
    }
    FClosePosted = false;
    const auto i = static_cast<std::size_t>(FQueueIndex);
    // The player reads from its own FStreamPos and then puts the stream's position back, so other
    // use of the stream does not disturb playing.
    const qint64 ownPosition = FStream->pos();
    FStream->seek(FStreamPos);
    qint64 read = FStream->read(FWaveBuffer[i].get(), FBufferSize);
    // Only a read of 0 bytes starts a repeat, so a count of 2 gives three passes; a read error
    // (-1) ends the stream at once.
    if (read == 0 && FRepeatCount > 0) {
        --FRepeatCount;
        FStream->seek(0);
        read = FStream->read(FWaveBuffer[i].get(), FBufferSize);
    }
    FStreamPos = FStream->pos();
    FStream->seek(ownPosition);
    if (read <= 0) {
        FStream.reset();
        return static_cast<int>(read);
    }
    WAVEHDR* header = FWaveHeader[i].get();
    // The length is what was really read, so a short last block does not replay old bytes left in
    // the buffer.
    header->dwBufferLength = static_cast<DWORD>(read);
    header->dwFlags = 0;
    header->dwLoops = 0;
    SoundService& sound = FAudio->Sound();
    MMRESULT result = sound.waveOutPrepareHeader(FWaveOutHandle, header, kWaveHdrSize);
    if (result == MMSYSERR_NOERROR) {
        result = sound.waveOutWrite(FWaveOutHandle, header, kWaveHdrSize);
    }
    if (result != MMSYSERR_NOERROR) {
        WaveOutError(result, QString());
        return static_cast<int>(read);
    }
    // The ring advances only once the device has accepted the buffer; after a refusal the next
    // call uses the same slot.
    FQueueIndex = (FQueueIndex + 1) % kRingSize;
    ++FQueuedCount;
    return static_cast<int>(read);
}

bool TPlayer::Play(std::unique_ptr<QIODevice> stream, WORD repeatCount) {
    if (!Open()) {
        return false;
    }
    FStream = std::move(stream);
    FStreamPos = 0;
    FRepeatCount = repeatCount;
    // PlayNextBuffer drops the stream at its end, which stops the loop early for a stream shorter
    // than the ring.
    for (int i = 0; i < kRingSize && FStream; ++i) {
        PlayNextBuffer();
    }
    // An empty stream queues nothing, so no returned header would ask for the close.
    if (FQueuedCount == 0 && !FClosePosted) {
        FClosePosted = true;
        PostMessageA(FCloseWindow.get(), kCloseRequest, 0, 0);
    }
    return true;
}

void TPlayer::HandleDeviceMessage(UINT message) {
    switch (message) {
        case MM_WOM_OPEN:
            FActive = true;
            break;
        case MM_WOM_CLOSE:
            FActive = false;
            break;
        case MM_WOM_DONE:
            if (!FActive) {
                break;
            }
            // With two buffers queued in a larger ring, FQueueIndex is 2 and FDoneIndex 1: the
            // first return posts a refill and moves FDoneIndex to 2, the second finds them equal
            // and asks for the close.
            if (FQueueIndex != FDoneIndex) {
                if (FAudio->OnBufferPlayed) {
                    FAudio->OnBufferPlayed(FAudio);
                }
                PostMessageA(FRefillWindow.get(), kRefillRequest, 0, 0);
                FDoneIndex = (FDoneIndex + 1) % kRingSize;
                --FQueuedCount;
            } else if (!FClosePosted) {
                FClosePosted = true;
                PostMessageA(FCloseWindow.get(), kCloseRequest, 0, 0);
            }
            break;
        default:
            break;
    }
}

void TPlayer::GetOutputVolume(WORD& Left, WORD& Right) {
    DWORD volume = 0;
    const MMRESULT result = FAudio->Sound().waveOutGetVolume(static_cast<UINT>(FAudio->AudioDeviceID()), &volume);
    if (result != MMSYSERR_NOERROR) {
        WaveOutError(result, QString());
        volume = 0;
    }
    // A volume of 0x4000FFFF gives Left 0xFFFF and Right 0x4000.
    Left = static_cast<WORD>(volume & 0xFFFF);
    Right = static_cast<WORD>(volume >> 16);
}

void TPlayer::SetOutputVolume(WORD Left, WORD Right) {
    const DWORD volume = static_cast<DWORD>(Right) * 65536u + Left;
    // The device is addressed by number, not by the open handle, so this works while the player is
    // closed too.
    const MMRESULT result = FAudio->Sound().waveOutSetVolume(static_cast<UINT>(FAudio->AudioDeviceID()), volume);
    if (result != MMSYSERR_NOERROR) {
        WaveOutError(result, QString());
    }
}

void TPlayer::WaveOutError(MMRESULT error, const QString& message) {
    // The zeroed buffer reads as empty text if the lookup writes nothing, which leaves the message
    // alone.
    char text[256] = {};
    FAudio->Sound().waveOutGetErrorTextA(error, text, 255);
    if (text[0] == '\0') {
        FAudio->FErrorText = message;
    } else {
        FAudio->FErrorText = message + QLatin1Char(' ') + QString::fromLocal8Bit(text);
    }
}
