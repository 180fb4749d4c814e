// Opening a file that a user names only when it is a regular file: a fifo, a device, a folder or a socket is
// refused at once with its kind named and never waited on. The open does not block (O_NONBLOCK), and the kind
// is checked on what was opened, so nothing can be swapped in between the check and the use.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class RegularFile {
public:
    // `flags` as for open(2): O_RDONLY or O_RDWR. Nothing with *why set (the system's reason, or "not a
    // regular file (a fifo)" and the like) when `path` cannot be opened or is no regular file.
    [[nodiscard]] static std::optional<RegularFile> open(const QString& path, int flags, QString* why);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    [[nodiscard]] int fd() const { return m_fd; }
    // The size when it was opened.
    [[nodiscard]] std::int64_t size() const { return m_size; }

private:
    RegularFile(int fd, std::int64_t size) : m_fd(fd), m_size(size) {}

    int m_fd = -1;
    std::int64_t m_size = 0;
};
