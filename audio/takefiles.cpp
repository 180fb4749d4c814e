// The recorder's take: appending the captured blocks, and going on in a next file where a file's limit falls.
#include <algorithm>
#include <limits>

#include "Audio.h"
#include "recorder.h"
#include "takenames.h"
#include "wavfile.h"

namespace {

// How many taken names are skipped at most before the next file counts as impossible to create.
constexpr int kMaxNameTries = 100000;

}  // namespace

std::uint64_t TRecorder::TakeDataBytes() const {
    std::uint64_t bytes = 0;
    for (const TakeFile& file : m_takeFiles) {
        bytes += file.dataBytes;
    }
    return bytes;
}

bool TRecorder::AppendBlock(const char* data, WORD length) {
    std::size_t left = length;
    while (left > 0) {
        const std::uint64_t room = RoomInFile();
        if (room == 0) {
            if (!CutFile()) {
                return false;
            }
            continue;
        }
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
        if (!AppendToFile(data, part)) {
            return false;
        }
        data += part;
        left -= part;
    }
    return true;
}

std::uint64_t TRecorder::RoomInFile() const {
    if (!FFileStream->seekable()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t align = m_fileBlockAlign;
    const std::uint64_t data = m_fileSize - kWavHeaderSize;
    std::uint64_t room = m_maxFileSize > m_fileSize ? (m_maxFileSize - m_fileSize) / align * align : 0;
    if (m_maxFileFrames > 0) {
        const std::uint64_t limit = m_maxFileFrames * align;
        room = std::min(room, limit > data ? limit - data : 0);
    }
    // However small the limits, every file holds sound: a take never becomes a row of empty files.
    return data == 0 ? std::max(room, align) : room;
}

bool TRecorder::AppendToFile(const char* data, std::size_t size) {
    QString reason;
    if (!FFileStream->append(data, size, &reason)) {
        EndCaptureWithError(QStringLiteral("Error writing to file %1: %2").arg(FFileStream->path(), reason));
        return false;
    }
    m_fileSize += size;
    m_takeFiles.back().dataBytes += size;
    // After the data it describes: a crash between the two leaves sizes that cover less, never more.
    if (FFileStream->seekable() && m_fileSize - m_sizesWrittenFor >= m_sizesInterval &&
        !WriteSizes(m_fileSize, &reason)) {
        EndCaptureWithError(QStringLiteral("Error writing to file %1: %2").arg(FFileStream->path(), reason));
        return false;
    }
    return true;
}

bool TRecorder::CutFile() {
    // The finished file is left to the system to write back: waiting for the disk here would hold up the
    // blocks that keep coming. Stop syncs the last file as ever.
    if (!FinishFile(false)) {
        EndCaptureWithError(FAudio->FErrorText);
        return false;
    }
    QString name;
    QString reason;
    std::unique_ptr<FileStream> stream = CreateNextFile(&name, &reason);
    if (!stream) {
        EndCaptureWithError(
            QStringLiteral("Recording stopped: the next file %1 could not be created: %2").arg(name, reason));
        return false;
    }
    if (!StartFile(std::move(stream))) {
        EndCaptureWithError(FAudio->FErrorText);
        return false;
    }
    return true;
}

std::unique_ptr<FileStream> TRecorder::CreateNextFile(QString* name, QString* reason) {
    // A name of the caller's choosing is taken as it is when it is free, else numbered from 2 on.
    const QString base = NextFileName ? NextFileName(TakeDataBytes() / m_fileBlockAlign) : m_takeName;
    int number = NextFileName ? 1 : m_nextNumber;
    for (int tries = 0; tries < kMaxNameTries; ++tries, ++number) {
        *name = number == 1 ? base : numberedTakeName(base, number);
        bool exists = false;
        std::unique_ptr<FileStream> stream = FileStream::createNew(*name, reason, &exists);
        if (stream || !exists) {
            if (stream && !NextFileName) {
                m_nextNumber = number + 1;
            }
            return stream;
        }
    }
    return nullptr;
}
