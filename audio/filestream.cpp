/*
 * Wraps one descriptor open for writing and turns failed system calls into a false, null or -1
 * result with the system's error text. The two path factories share open and differ in one flag,
 * which either truncates an existing file or refuses it; adopt takes a descriptor that is already
 * open. Appends and positioned writes run through the same loop, which completes short writes.
 * After close the stream has no descriptor left, so it must be the last call.
 */
#include "filestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default action kills the
// process and leaves the file unfinished. Ignored, the write fails with EFBIG instead, an ordinary write error
// the recorder reports and survives. A handler someone else installed is left alone.
void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

}  // namespace

FileStream::FileStream(int fd, QString path, bool seekable) : m_fd(fd), m_path(std::move(path)), m_seekable(seekable) {}

// Reached with a descriptor only when close was not called; this path neither flushes nor reports
// an error.
FileStream::~FileStream() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<FileStream> FileStream::create(const QString& path, QString* reason) {
    // Needed only to satisfy open: with O_TRUNC an existing file is no failure, so the answer is
    // dropped.
    bool exists = false;
    return open(path, O_TRUNC, reason, &exists);
}

std::unique_ptr<FileStream> FileStream::createNew(const QString& path, QString* reason, bool* exists) {
    return open(path, O_EXCL, reason, exists);
}

std::unique_ptr<FileStream> FileStream::open(const QString& path, int mode, QString* reason, bool* exists) {
    ignoreFileSizeSignal();
    const QByteArray name = path.toLocal8Bit();
    // O_CLOEXEC keeps the descriptor from programs this process starts; the umask narrows the 0666
    // permissions.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        *reason = systemText(errno);
        return nullptr;
    }
    *exists = false;
    struct stat info {};
    // A failed fstat counts as not seekable, which limits the stream to appending.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return std::unique_ptr<FileStream>(new FileStream(fd, path, regular));
}

std::unique_ptr<FileStream> FileStream::adopt(int fd, QString name) {
    ignoreFileSizeSignal();
    return std::unique_ptr<FileStream>(new FileStream(fd, std::move(name), false));
}

namespace {

// Writes all `size` bytes through `writeSome` (one write or pwrite call at the given progress), retrying after
// interruptions; false with the system's reason when the file takes no more.
template <typename WriteSome>
bool writeAll(const void* data, std::size_t size, QString* reason, WriteSome writeSome) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // If the first call takes 6 of 10 bytes, the second gets the remaining 4 with progress 6,
        // which writeAt adds to its offset.
        const ssize_t written = writeSome(bytes + done, size - done, done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            *reason = systemText(errno);
            return false;
        }
        // No progress and no errno: without this exit the loop could spin forever, so it is
        // reported as a full disk.
        if (written == 0) {
            *reason = systemText(ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool FileStream::append(const void* data, std::size_t size, QString* reason) {
    return writeAll(data, size, reason,
                    [this](const char* bytes, std::size_t count, std::size_t) { return ::write(m_fd, bytes, count); });
}

bool FileStream::writeAt(std::uint64_t offset, const void* data, std::size_t size, QString* reason) {
    return writeAll(data, size, reason, [this, offset](const char* bytes, std::size_t count, std::size_t done) {
        return ::pwrite(m_fd, bytes, count, static_cast<off_t>(offset + done));
    });
}

bool FileStream::truncate(std::uint64_t size, QString* reason) {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        *reason = systemText(errno);
        return false;
    }
    return true;
}

std::int64_t FileStream::size(QString* reason) const {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        *reason = systemText(errno);
        return -1;
    }
    return info.st_size;
}

bool FileStream::close(QString* reason, bool syncFirst) {
    const int fd = m_fd;
    // Given up before anything can fail, so the destructor cannot close the same number again
    // after it has been reused.
    m_fd = -1;
    // EINVAL and EROFS mean that the target cannot be flushed, as with a pipe, and are not counted
    // as errors. For other errors the reason is taken before close can change errno.
    if (syncFirst && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        *reason = systemText(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        *reason = systemText(errno);
        return false;
    }
    return true;
}
