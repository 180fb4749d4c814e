/*
 * Opens a path and wraps the descriptor in a move-only owner, which reaches the caller only once
 * fstat has shown a regular file.
 */
#include "regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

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

}  // namespace

std::optional<RegularFile> RegularFile::open(const QString& path, int flags, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a fifo must not wait for the other side; O_NOCTTY: a terminal never becomes ours.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A folder cannot be opened for writing at all: said in the same words as any other kind.
        *why = errno == EISDIR ? QStringLiteral("not a regular file (a folder)") : systemText(errno);
        return std::nullopt;
    }
    // The descriptor gets its owner before the checks, so both early returns below close it
    // through the destructor. The size stays 0 until fstat has supplied it.
    RegularFile file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = systemText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = QStringLiteral("not a regular file (%1)").arg(kindOf(info.st_mode));
        return std::nullopt;
    }
    file.m_size = info.st_size;
    return file;
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
RegularFile::RegularFile(RegularFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first; it would leak if the new one simply replaced
        // it.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}
