// TPlayer: the wave-output half of the component.
//
// Lifecycle: closed --Open--> open (MM_WOM_OPEN sets FActive) --close request--> closed (MM_WOM_CLOSE clears
// FActive). A close request is message MM_WOM_CLOSE posted to FCloseWindow; Close runs when the GUI thread
// dispatches it. While a stream plays, every returned header asks FRefillWindow for the next buffer
// (PlayNextBuffer); after the last one the player posts its own close request.
//
// In this program the player is opened and closed by the device report and reads and writes the output
// volume; Play hands it a stream to sound. Failures leave their text in the component's FErrorText.
#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

#include "audiosettings.h"
#include "hiddenwindow.h"

class TPlayer final : public TAudioSettings {
public:
    explicit TPlayer(TAudio* owner);
    ~TPlayer() override;

    // Opens the output device of the component's AudioDeviceID; true at once when it is open already.
    bool Open();
    // Handler of FCloseWindow: unprepares the headers, closes the device, restores a changed format and
    // fires OnPlayed. On a closed player sets "Player already closed".
    void Close();
    // Ends playing and waits, by dispatching messages, until the device has closed. The wait always ends:
    // with nothing queued the player asks for the close itself, and a device that never reports closing is
    // given up on after kStopWaitMs.
    void Stop();
    // Handler of FRefillWindow: reads the next buffer from the stream and writes it; returns the bytes read,
    // 0 without a stream.
    int PlayNextBuffer();
    // Plays `stream` from its start, `repeatCount` more times when it runs out; opens the device if needed.
    bool Play(std::unique_ptr<QIODevice> stream, WORD repeatCount = 0);

    // Output volume of the component's device: low word left, high word right. On failure sets the system's
    // text behind one blank and leaves Left and Right at 0.
    void GetOutputVolume(WORD& Left, WORD& Right);
    void SetOutputVolume(WORD Left, WORD Right);
    // FErrorText := message, or message + " " + the system's text for `error` when there is one.
    void WaveOutError(MMRESULT error, const QString& message);

    // The player's share of the component's window: MM_WOM_OPEN, MM_WOM_CLOSE, MM_WOM_DONE.
    void HandleDeviceMessage(UINT message);

    [[nodiscard]] HWND CloseWindow() const { return FCloseWindow.get(); }
    [[nodiscard]] bool ClosePosted() const { return FClosePosted; }
    [[nodiscard]] int QueuedCount() const { return FQueuedCount; }

    static constexpr int kStopWaitMs = 2000;

private:
    HWAVEOUT FWaveOutHandle = nullptr;
    WORD FRepeatCount = 0;
    qint64 FStreamPos = 0;
    std::unique_ptr<QIODevice> FStream;
    bool FFormatChanged = false;
    TChannels FSavedChannels = TChannels::Mono;
    TBPS FSavedBitsPerSample = TBPS::_8;
    WORD FSavedSampleRate = 0;
    bool FClosePosted = false;
    std::unique_ptr<HiddenWindow> FRefillWindow;
    std::unique_ptr<HiddenWindow> FCloseWindow;
    unsigned m_closeRuns = 0;
};
