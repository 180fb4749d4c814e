/*
 * Reads a whole file into memory in one pass: the size taken at opening is checked against the
 * caller's limit, fixes the buffer and bounds the read loop.
 */
#include "boundedfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "regularfile.h"

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::optional<QByteArray> readBoundedFile(const QString& path, std::int64_t limit, QString* why) {
    const std::optional<RegularFile> file = RegularFile::open(path, O_RDONLY, why);
    if (!file) {
        return std::nullopt;
    }
    if (file->size() > limit) {
        *why = QStringLiteral("larger than the limit of %1 bytes (%2 bytes)").arg(limit).arg(file->size());
        return std::nullopt;
    }
    // The file may grow while it is read: never more than the limit is taken.
    QByteArray bytes(static_cast<qsizetype>(file->size()), Qt::Uninitialized);
    qsizetype done = 0;
    // read() may return fewer bytes than asked, so `done` advances until the buffer is full; with
    // 10 bytes and reads of 6 and 4 it goes 0, 6, 10. An empty file skips the loop and gives an
    // empty array, not nullopt.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file->fd(), bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = systemText(errno);
            return std::nullopt;
        }
        if (got == 0) {
            bytes.truncate(done);  // it shrank while being read
            break;
        }
        done += got;
    }
    return bytes;
}
