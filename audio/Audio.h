// TAudio: the audio device component. It wraps one wave-input device (the recorder, which also writes the WAV
// file), one wave-output device (the player) and, with the mixer, one mixer of the sound service.
//
// Threading: everything runs on the GUI thread. The devices report to the component's hidden window, and the
// recorder and player post their follow-up requests to their own hidden windows; the order of the message
// queue is the order of events.
//
// Errors: every operation that can fail returns false and leaves its text in FErrorText, which the component
// and its objects share and which keeps the last text written.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "audiotypes.h"
#include "hiddenwindow.h"
#include "mixersettings.h"
#include "player.h"
#include "recorder.h"
#include "soundservice.h"

class TAudio final : public QObject {
public:
    static constexpr const char* kVersion = "4.1 (32bit)";

    // Builds the component on `sound`, which must outlive it; `AOwner` (may be null) becomes its parent.
    TAudio(QObject* AOwner, SoundService& sound);
    // Stops the player and the recorder (finishing an open WAV file), then releases everything.
    ~TAudio() override;
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    // Wave device for both directions; -1 is the wave mapper; a value above 9 is stored as -1. A change
    // rebuilds the recorder's and then the player's set.
    [[nodiscard]] int AudioDeviceID() const { return FAudioDeviceID; }
    void SetAudioDeviceID(int Value);
    // Mixer number; a change switches the mixer object to that mixer.
    [[nodiscard]] int MixerDeviceID() const { return FMixerDeviceID; }
    void SetMixerDeviceID(int Value);
    // False: a format change on either object applies to both.
    [[nodiscard]] bool SeparateCtrls() const { return FSeparateCtrls; }
    void SetSeparateCtrls(bool Value) { FSeparateCtrls = Value; }
    [[nodiscard]] TPlayer& Player() { return *FPlayer; }
    [[nodiscard]] TRecorder& Recorder() { return *FRecorder; }
    [[nodiscard]] TMixerSettings& MixerSettings() { return *FMixerSettings; }
    // Always "4.1 (32bit)"; writing stores that again.
    [[nodiscard]] const QString& Version() const { return FVersion; }
    void SetVersion(const QString& Value);

    // Describes wave device AudioDeviceID: Name the output's product name, Info its formats, volume control
    // and duplex ability. False past the last device ("No waveform device available"). Leaves the recorder
    // closed and the player open with a close request posted.
    bool GetDeviceInfo(QString& Name, QString& Info);

    // The component's hidden window: both devices report to it, and the shutdown query is posted to it.
    [[nodiscard]] HWND WindowHandle() const { return FWindowHandle.get(); }
    [[nodiscard]] SoundService& Sound() const { return m_sound; }

    // Events (plain stores). OnRecordError tells that a capture ended by itself; FErrorText says why.
    TNotifyAudioRecordEvent OnRecord;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    TNotifyMixerChange OnMixerChange;
    TNotifyEvent OnRecordError;

    // Text of the last error or notice of the component or any of its objects.
    QString FErrorText;

private:
    void WndProc(UINT message, WPARAM wParam, LPARAM lParam);

    SoundService& m_sound;
    QString FVersion;
    int FAudioDeviceID = -1;
    bool FSeparateCtrls = false;
    std::unique_ptr<TRecorder> FRecorder;
    std::unique_ptr<TPlayer> FPlayer;
    std::unique_ptr<HiddenWindow> FWindowHandle;
    int FWaveFormatSize = 0;
    int FMixerDeviceID = 0;
    std::unique_ptr<TMixerSettings> FMixerSettings;
};
