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
#include <functional>
#include <memory>
#include <vector>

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

    // One file of the take: its path and the sample bytes written to it.
    struct TakeFile {
        QString path;
        std::uint64_t dataBytes = 0;
    };
    // A take outgrows one file: before an appended frame would take the file past MaxFileSize bytes (header
    // included), or past MaxFileFrames frames of sound (0: no such limit), the file is finished as Stop
    // finishes it and the recording goes on, with the very next frame, in a new file. A block is divided at
    // the frame where the cut falls. The new file is named by NextFileName when that is set (it is given the
    // frames the take holds so far), else "take-2.wav", "take-3.wav"... after the first file "take.wav"; a
    // name that exists already is never overwritten but numbered on to the next free one. The trigger is
    // not tested again and OnRecord sees every block whole. A stream (a fifo, standard output) is never
    // cut. The size limit defaults to the largest a WAV file can describe.
    [[nodiscard]] std::uint64_t MaxFileSize() const { return m_maxFileSize; }
    void SetMaxFileSize(std::uint64_t Value) { m_maxFileSize = Value; }
    [[nodiscard]] std::uint64_t MaxFileFrames() const { return m_maxFileFrames; }
    void SetMaxFileFrames(std::uint64_t Value) { m_maxFileFrames = Value; }
    std::function<QString(std::uint64_t framesBefore)> NextFileName;
    // The files of the last take in order, the one being written last; kept after Stop until the next take.
    [[nodiscard]] const std::vector<TakeFile>& TakeFiles() const { return m_takeFiles; }
    // The sample bytes of all the take's files.
    [[nodiscard]] std::uint64_t TakeDataBytes() const;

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
    // Writes a block at the end of the take, cutting to a new file where a limit falls; on failure ends the
    // capture with its reason.
    bool AppendBlock(const char* data, WORD length);
    // Writes `size` bytes at the end of the open file and keeps its header's sizes up to date.
    bool AppendToFile(const char* data, std::size_t size);
    // The bytes (whole frames) the open file still takes before a limit; at least one frame in a file that
    // holds none.
    [[nodiscard]] std::uint64_t RoomInFile() const;
    // Finishes the open file and opens the take's next one; on failure ends the capture with its reason.
    bool CutFile();
    // Creates the take's next file under the first free name.
    std::unique_ptr<FileStream> CreateNextFile(QString* name, QString* reason);
    // Writes the header to `stream` and makes it the open file, the take's newest.
    bool StartFile(std::unique_ptr<FileStream> stream);
    // Patches both sizes from the file's real size and closes it; FFileOpen := false. On failure sets the
    // reason and returns false. `syncFirst` as FileStream::close takes it.
    bool FinishFile(bool syncFirst = true);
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
    std::uint64_t m_maxFileSize = kWavMaxFileSize;
    std::uint64_t m_maxFileFrames = 0;
    std::vector<TakeFile> m_takeFiles;
    // The first file's name, and the number the next numbered name starts from.
    QString m_takeName;
    int m_nextNumber = 2;
};
