#include "boundedfile.h"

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

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a fifo");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("a special file");
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::optional<QByteArray> readBoundedFile(const QString& path, std::int64_t limit, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a fifo must not wait for a writer; the kind is checked on what was opened.
    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        *why = systemText(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        *why = systemText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = QStringLiteral("not a regular file (%1)").arg(kindOf(info.st_mode));
        return std::nullopt;
    }
    if (info.st_size > limit) {
        *why = QStringLiteral("larger than the limit of %1 bytes (%2 bytes)").arg(limit).arg(info.st_size);
        return std::nullopt;
    }
    // The file may grow while it is read: never more than the limit is taken.
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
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
