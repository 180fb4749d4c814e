// TRecorder: captures from one wave-input device through the ring of four buffers and writes the WAV file.
//
// Lifecycle: closed --Open--> open, one header queued, not started --Start--> capturing, four headers queued
// --Stop--> closed, file finished. Close alone also leads back to closed without touching the file.
//
// Every block the device hands back arrives as MM_WIM_DATA at the component's window and is handled on the GUI
// thread: trigger test, append to the file, optional split, OnRecord; then a re-queue request is posted to the
// recorder's own window, whose handling gives the header back to the device. Every operation that can fail
// returns false and leaves its text in the component's FErrorText.
//
// A capture that ends by itself (the device refused a buffer, the file could not be written) stops the
// device, finishes the file and raises the component's OnRecordError after that.
#pragma once

#include <QIODevice>
#include <QString>
#include <array>
#include <memory>

#include "audiosettings.h"
#include "filestream.h"
#include "hiddenwindow.h"
#include "wavfile.h"

class TRecorder final : public TAudioSettings {
public:
    explicit TRecorder(TAudio* owner);
    ~TRecorder() override;

    // Opens the device if needed, starts capture and fills the ring. On a recorder that already captures,
    // returns true and queues nothing more.
    bool Start();
    // Stops capture, closes the device and finishes an open WAV file; the result is that of Close.
    bool Stop();
    // Opens the device, prepares the four headers and queues the first, without starting capture. True at
    // once when the device is already open.
    bool Open();
    // Resets and closes the device. On a closed recorder sets "Recorder already closed" and returns true.
    bool Close();
    // Hands the header at FQueueIndex to the device; on failure stops the recorder.
    bool AddNextBuffer();
    // FErrorText := message, or message + " " + the system's text for `code` when there is one.
    void WaveInError(MMRESULT code, const QString& message);
    // The trigger test over one block: true when the recorder is triggered already or the block holds a
    // sample at or above TrigLevel (read as a signed 16-bit number); latches Triggered.
    bool CheckTrigger(const char* data, WORD length);
    // De-interleaves a stereo block in place: the left channel packed at LP, the right at RP; BufferSize is
    // halved to the byte count of one channel.
    void SplitChannelData(char* LP, char* RP, WORD& BufferSize) const;

    // Creates the WAV file `FileName` with its header and puts the recorder in file mode; empty means no
    // file. With FirstStream the file is filled from it (and SecondStream interleaved as the right channel
    // when both have the same size) and finished at once. A file still open is finished first. On failure
    // returns false with the reason in FErrorText and the recorder not in file mode.
    bool RecordToFile(const QString& FileName, QIODevice* FirstStream = nullptr, QIODevice* SecondStream = nullptr);
    // Puts the recorder in file mode on `stream`, an output opened by the caller (FileStream::adopt): the
    // header is written as RecordToFile writes it, the blocks are appended, and Stop finishes it. A file still
    // open is finished first. On failure returns false with the reason in FErrorText.
    bool RecordToStream(std::unique_ptr<FileStream> stream);

    // Published properties. NoSamples goes to both objects, player first.
    [[nodiscard]] WORD NoSamples() const { return FNoSamples; }
    void SetNoSamples(WORD Value);
    // Stored only on a Stereo recorder; otherwise false.
    [[nodiscard]] bool SplitChannels() const { return FSplitChannels; }
    void SetSplitChannels(bool Value);
    [[nodiscard]] WORD TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(WORD Value);
    [[nodiscard]] bool Triggered() const { return FTriggered; }
    void SetTriggered(bool Value) { FTriggered = Value; }

    // While set, returned blocks are re-queued but neither examined, written nor passed on.
    [[nodiscard]] bool TestMode() const { return FTestMode; }
    void SetTestMode(bool Value) { FTestMode = Value; }
    [[nodiscard]] bool FileOpen() const { return FFileOpen; }

    // Frames the sound service lost between the device and the recorder during the last capture (it was not
    // handed buffers in time and could hold no more); kept after Stop until the next Open. 0 when the
    // service does not count them.
    [[nodiscard]] std::uint64_t LostFrames() const { return m_lostFrames; }
    // Bytes the device handed back during the last capture, whether they passed the trigger or not; a count
    // that stands still while capturing means the device delivers nothing.
    [[nodiscard]] std::uint64_t BytesCaptured() const { return m_bytesCaptured; }

    // The recorder's share of the component's window: MM_WIM_OPEN, MM_WIM_CLOSE, MM_WIM_DATA.
    void HandleDeviceMessage(UINT message);

private:
    void RequeueWndProc(UINT message, WPARAM wParam, LPARAM lParam);
    void HandleBlock();
    // Takes the service's running count of lost frames for the open device.
    void UpdateLostFrames();
    // Writes a block at the end of the file; on failure ends the capture with its reason.
    bool AppendBlock(const char* data, WORD length);
    // Patches both sizes from the file's real size and closes it; FFileOpen := false. On failure sets the
    // reason and returns false.
    bool FinishFile();
    // Brings both size fields up to `fileSize` with one positioned write of header bytes 4..43, so that a
    // reader never sees one size new and the other old.
    bool WriteSizes(std::uint64_t fileSize, QString* reason);
    // True when the block data is 16 bits per sample.
    [[nodiscard]] bool SixteenBit() const;
    bool WriteInterleaved(QIODevice& first, QIODevice& second);
    bool CopyStream(QIODevice& stream);
    // Stops the capture after a failed append, then reports `text` and raises OnRecordError.
    void EndCaptureWithError(const QString& text);

    HWAVEIN FWaveInHandle = nullptr;
    bool FTestMode = false;
    bool FSplitChannels = false;
    WORD FTrigLevel = 0;
    bool FTriggered = false;
    std::unique_ptr<FileStream> FFileStream;
    bool FFileOpen = false;
    std::unique_ptr<HiddenWindow> FRequeueWindow;
    bool m_started = false;
    unsigned m_openCount = 0;
    std::uint64_t m_lostFrames = 0;
    std::uint64_t m_bytesCaptured = 0;
    std::uint64_t m_fileSize = 0;
    WORD m_fileBlockAlign = 1;
    // The open file's header as last written, the file size its sizes describe, and how many appended bytes
    // (one second of audio) bring the next update: a file cut off by a crash describes all but at most its
    // last second.
    std::array<std::uint8_t, kWavHeaderSize> m_fileHeader{};
    std::uint64_t m_sizesWrittenFor = 0;
    std::uint64_t m_sizesInterval = 1;
};
