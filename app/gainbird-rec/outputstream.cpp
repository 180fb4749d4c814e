#include "outputstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

bool isFifo(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

FifoOpening tryOpenFifo(const QString& path) {
    FifoOpening opening;
    // Without a reader a non-blocking open for writing fails with ENXIO instead of waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opening.result = errno == ENXIO ? FifoOpening::Result::NoReader : FifoOpening::Result::Failed;
        opening.error = systemText(errno);
        return opening;
    }
    // From here on a write waits for the reader to take the data, as with any fifo.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opening.error = systemText(errno);
        ::close(fd);
        return opening;
    }
    opening.result = FifoOpening::Result::Opened;
    opening.stream = FileStream::adopt(fd, path);
    return opening;
}

std::unique_ptr<FileStream> takeStandardOutput(QString* error) {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        *error = QStringLiteral("standard output cannot be written: %1").arg(systemText(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    return FileStream::adopt(fd, QStringLiteral("standard output"));
}
