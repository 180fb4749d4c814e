// The WAV file side of the recorder: creating the file, appending blocks and finishing it.
#include <algorithm>
#include <array>

#include "Audio.h"
#include "recorder.h"
#include "wavfile.h"

namespace {

// Divisible by the stereo frame sizes 2 and 4, so WriteInterleaved fills the staging array
// exactly: 500 frames of 8 bits or 250 of 16.
constexpr std::size_t kStagingSize = 1000;
constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

bool TRecorder::RecordToFile(const QString& FileName, QIODevice* FirstStream, QIODevice* SecondStream) {
    // A file still open would otherwise be dropped with both sizes 0.
    if (FFileOpen && !FinishFile()) {
        return false;
    }
    // The previous file is finished by now, so an empty name just leaves file mode. TakeFiles
    // keeps describing the previous take.
    if (FileName.isEmpty()) {
        FFileOpen = false;
        return true;
    }
    QString reason;
    auto stream = FileStream::create(FileName, &reason);
    if (!stream) {
        FAudio->FErrorText = QStringLiteral("Datei %1 kann nicht erstellt werden (%2)").arg(FileName, reason);
        return false;
    }
    if (!RecordToStream(std::move(stream))) {
        return false;
    }
    // Set only after RecordToStream, which clears the take's name. CreateNextFile numbers from
    // this name when NextFileName is not set.
    m_takeName = FileName;
    m_nextNumber = 2;
    if (FirstStream == nullptr) {
        return true;
    }
    FirstStream->seek(0);
    bool written = false;
    // Streams of different sizes are not paired: the second is ignored and the first is copied
    // byte for byte.
    if (SecondStream != nullptr && SecondStream->size() == FirstStream->size()) {
        SecondStream->seek(0);
        written = WriteInterleaved(*FirstStream, *SecondStream);
    } else {
        written = CopyStream(*FirstStream);
    }
    if (!written) {
        // FinishFile can put its own failure into FErrorText, so the reason the fill failed is
        // kept and put back.
        const QString text = FAudio->FErrorText;
        FinishFile();
        FAudio->FErrorText = text;
        return false;
    }
    // The fill appends straight to FFileStream, past the file limits and m_fileSize. The header
    // still comes out right because FinishFile asks the stream for its size.
    return FinishFile();
}

bool TRecorder::RecordToStream(std::unique_ptr<FileStream> stream) {
    if (FFileOpen && !FinishFile()) {
        return false;
    }
    m_takeFiles.clear();
    m_takeName.clear();
    return StartFile(std::move(stream));
}

// Used for the first file and for each file after a cut, once the previous one is finished. The
// members change only after the header is written, so a failure leaves the recorder out of file
// mode and drops the stream.
bool TRecorder::StartFile(std::unique_ptr<FileStream> stream) {
    const WAVEFORMATEX format = FWaveFormat ? *FWaveFormat : makeWaveFormat(FChannels, FBitsPerSample, FSampleRate);
    // The header describes the empty file from the start, so the file is a valid WAV at every moment. Output
    // that cannot be written at an offset (a fifo, a terminal) gets the largest sizes instead, which readers
    // of a stream take as "up to the end".
    m_fileHeader = wavHeader(FChannels == TChannels::Mono ? 1 : 2, FSampleRate, format);
    // An empty seekable file gets RIFF size 36 and data size 0. For the others, the added 8
    // cancels the subtraction in wavSizesFor, giving 4294967295 and 4294967259.
    setWavSizes(m_fileHeader, stream->seekable() ? kWavHeaderSize : kWavMaxFileSize + 8);
    QString reason;
    if (!stream->append(m_fileHeader.data(), m_fileHeader.size(), &reason)) {
        FAudio->FErrorText = QStringLiteral("Error writing to file %1: %2").arg(stream->path(), reason);
        return false;
    }
    m_takeFiles.push_back(TakeFile{stream->path(), 0});
    FFileStream = std::move(stream);
    FFileOpen = true;
    m_fileSize = kWavHeaderSize;
    m_sizesWrittenFor = kWavHeaderSize;
    // RoomInFile, CreateNextFile and EndCaptureWithError divide by this value, so it must not be
    // 0.
    m_fileBlockAlign = format.nBlockAlign == 0 ? 1 : format.nBlockAlign;
    // For 44100 Hz, 16-bit stereo this is 176400 bytes. The lower bound of one frame keeps a zero
    // byte rate from causing a header write after every append.
    m_sizesInterval = std::max<std::uint64_t>(format.nAvgBytesPerSec, m_fileBlockAlign);
    return true;
}

// Builds frames as first sample, then second sample, and appends them in batches. The frame count
// comes from the first stream and drops an incomplete sample: 2001 bytes of 16-bit sound give 1000
// frames, written as four batches of 250.
bool TRecorder::WriteInterleaved(QIODevice& first, QIODevice& second) {
    std::array<char, kStagingSize> staging{};
    const int sampleBytes = FBitsPerSample == TBPS::_16 ? 2 : 1;
    const qint64 frames = first.size() / sampleBytes;
    const std::size_t framesPerWrite = kStagingSize / (2 * static_cast<std::size_t>(sampleBytes));
    std::size_t staged = 0;
    QString reason;
    for (qint64 frame = 0; frame < frames; ++frame) {
        first.read(staging.data() + staged, sampleBytes);
        second.read(staging.data() + staged + sampleBytes, sampleBytes);
        staged += 2 * static_cast<std::size_t>(sampleBytes);
        if (staged == framesPerWrite * 2 * static_cast<std::size_t>(sampleBytes)) {
            if (!FFileStream->append(staging.data(), staged, &reason)) {
                FAudio->FErrorText = QStringLiteral("Error writing to file %1: %2").arg(FFileStream->path(), reason);
                return false;
            }
            staged = 0;
        }
    }
    // Appends the last batch when the frame count does not fill the array; without this the end of
    // the sound would be lost.
    if (staged > 0 && !FFileStream->append(staging.data(), staged, &reason)) {
        FAudio->FErrorText = QStringLiteral("Error writing to file %1: %2").arg(FFileStream->path(), reason);
        return false;
    }
    return true;
}

bool TRecorder::CopyStream(QIODevice& stream) {
    std::array<char, kCopyChunk> chunk{};
    QString reason;
    for (;;) {
        // A read may give less than a full chunk, so only the bytes received are appended. Zero
        // ends the copy and a negative result is a read error.
        const qint64 got = stream.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got < 0) {
            FAudio->FErrorText = QStringLiteral("Error reading the stream for file %1: %2")
                                     .arg(FFileStream->path(), stream.errorString());
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!FFileStream->append(chunk.data(), static_cast<std::size_t>(got), &reason)) {
            FAudio->FErrorText = QStringLiteral("Error writing to file %1: %2").arg(FFileStream->path(), reason);
            return false;
        }
    }
}

// Needs an open, seekable stream; the callers check that. The write covers 40 bytes, and
// m_sizesWrittenFor moves only on success, since AppendToFile measures the next interval from it.
bool TRecorder::WriteSizes(std::uint64_t fileSize, QString* reason) {
    setWavSizes(m_fileHeader, fileSize);
    constexpr std::size_t kFirst = kWavRiffSizeOffset;
    constexpr std::size_t kLength = kWavDataSizeOffset + 4 - kWavRiffSizeOffset;
    if (!FFileStream->writeAt(kFirst, m_fileHeader.data() + kFirst, kLength, reason)) {
        return false;
    }
    m_sizesWrittenFor = fileSize;
    return true;
}

void TRecorder::EndCaptureWithError(const QString& text) {
    // A short write may have left part of a frame at the end; the finished file keeps whole frames only.
    QString reason;
    const std::int64_t size = FFileStream && FFileStream->seekable() ? FFileStream->size(&reason) : 0;
    if (size > kWavHeaderSize) {
        // With 4-byte frames, a file of 4143 bytes holds 4099 sample bytes, 3 of them partial, and
        // is cut to 4140. This comes before Stop because finishing the file takes the sizes from
        // its length.
        const std::int64_t partial = (size - kWavHeaderSize) % m_fileBlockAlign;
        if (partial != 0) {
            FFileStream->truncate(static_cast<std::uint64_t>(size - partial), &reason);
        }
    }
    Stop();
    FAudio->FErrorText = text;
    if (FAudio->OnRecordError) {
        FAudio->OnRecordError(FAudio);
    }
}

bool TRecorder::FinishFile(bool syncFirst) {
    // Cleared first, so the recorder leaves file mode even when finishing fails. A second call
    // finds no stream and returns true.
    FFileOpen = false;
    if (!FFileStream) {
        return true;
    }
    QString reason;
    bool ok = true;
    if (FFileStream->seekable()) {
        const std::int64_t size = FFileStream->size(&reason);
        ok = size >= 0 && WriteSizes(static_cast<std::uint64_t>(size), &reason);
    }
    // The member is emptied before closing, so no failed stream stays behind; the local pointer
    // still supplies the path for the message.
    const std::unique_ptr<FileStream> stream = std::move(FFileStream);
    QString closeReason;
    // The stream is closed even if the sizes could not be written, and the earlier reason is then
    // the one reported.
    if (!stream->close(&closeReason, syncFirst) && ok) {
        ok = false;
        reason = closeReason;
    }
    if (!ok) {
        FAudio->FErrorText = QStringLiteral("Error finishing file %1: %2").arg(stream->path(), reason);
    }
    return ok;
}
