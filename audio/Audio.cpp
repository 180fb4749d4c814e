#include "Audio.h"

TAudio::TAudio(QObject* AOwner, SoundService& sound) : QObject(AOwner), m_sound(sound) {
    FAudioDeviceID = -1;
    FSeparateCtrls = false;
    FVersion = QString::fromLatin1(kVersion);
    FRecorder = std::make_unique<TRecorder>(this);
    FPlayer = std::make_unique<TPlayer>(this);
    FWindowHandle =
        AllocateHWnd([this](UINT message, WPARAM wParam, LPARAM lParam) { WndProc(message, wParam, lParam); });
    FWaveFormatSize = sizeof(WAVEFORMATEX);
    FMixerDeviceID = 0;
    FMixerSettings = std::make_unique<TMixerSettings>(this, FMixerDeviceID);
    FErrorText.clear();
    // Without an input device neither set is built; a format setter or AudioDeviceID builds them later.
    if (m_sound.waveInGetNumDevs() >= 1) {
        if (FRecorder->AllocateBuffers() && m_sound.waveOutGetNumDevs() >= 1) {
            FPlayer->AllocateBuffers();
        }
    }
}

TAudio::~TAudio() {
    FPlayer->Stop();
    FRecorder->Stop();
    // A device that refused to close still holds its headers; ask once more before they are released.
    if (FPlayer->DeviceOpen()) {
        FPlayer->Close();
    }
    if (FRecorder->DeviceOpen()) {
        FRecorder->Close();
    }
    FMixerSettings.reset();
    FRecorder->FreeBuffers();
    FRecorder.reset();
    FPlayer->FreeBuffers();
    FPlayer.reset();
    DeallocateHWnd(FWindowHandle);
}

void TAudio::SetAudioDeviceID(int Value) {
    if (Value == FAudioDeviceID) {
        return;
    }
    FAudioDeviceID = Value > 9 ? -1 : Value;
    FRecorder->Rebuild();
    FPlayer->Rebuild();
}

void TAudio::SetMixerDeviceID(int Value) {
    if (Value == FMixerDeviceID) {
        return;
    }
    FMixerDeviceID = Value;
    // A failed load leaves FLoaded as it was: the model is then empty or partial.
    if (FMixerSettings->LoadMixer(Value)) {
        FMixerSettings->FLoaded = true;
    }
}

void TAudio::SetVersion(const QString& /*Value*/) {
    FVersion = QString::fromLatin1(kVersion);
}

void TAudio::WndProc(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    switch (message) {
        case MM_WOM_OPEN:
        case MM_WOM_CLOSE:
        case MM_WOM_DONE:
            FPlayer->HandleDeviceMessage(message);
            break;
        case MM_WIM_OPEN:
        case MM_WIM_CLOSE:
        case MM_WIM_DATA:
            FRecorder->HandleDeviceMessage(message);
            break;
        case WM_QUERYENDSESSION:
            // The session is ending: stop both devices now so that an open WAV file is finished. The owner
            // keeps the component and may go on using it if the shutdown is cancelled.
            FPlayer->Stop();
            FRecorder->Stop();
            break;
        default:
            break;
    }
}
