// A file the recorder writes: created (or truncated) at open, appended to, patched in place, closed. Every
// call reports failure with the system's reason, so a full disk or a vanished file is never silent.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class FileStream {
public:
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Creates `path` for writing, truncating an existing file. On failure returns nullptr and sets *reason to
    // the system's text. From the first call on, the process ignores SIGXFSZ (unless it handles it), so that a
    // file-size limit shows as a failed write (EFBIG) instead of killing the program.
    [[nodiscard]] static std::unique_ptr<FileStream> create(const QString& path, QString* reason);
    // Creates `path` only when no file of that name exists (nor a link, even a dangling one): an existing
    // file is never touched. On failure returns nullptr with *reason, and *exists tells whether the name was
    // taken.
    [[nodiscard]] static std::unique_ptr<FileStream> createNew(const QString& path, QString* reason, bool* exists);
    // Takes `fd`, an output that is already open for writing (standard output, a fifo whose reader is there),
    // as a stream named `name`; it is closed with the stream. Such an output is written only by appending, as
    // a fifo is, even where it could be written at an offset: what the descriptor reaches is not the stream's
    // to rewrite.
    [[nodiscard]] static std::unique_ptr<FileStream> adopt(int fd, QString name);

    // Appends `size` bytes; false with *reason when not all of them reached the file.
    bool append(const void* data, std::size_t size, QString* reason);
    // Writes `size` bytes at `offset` without moving the append position.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size, QString* reason);
    // Cuts the file to `size` bytes.
    bool truncate(std::uint64_t size, QString* reason);
    // The file's real size on disk (what reached it), or -1 with *reason.
    [[nodiscard]] std::int64_t size(QString* reason) const;
    // Flushes to the disk (unless `syncFirst` is false: then the system writes it back in its own time) and
    // closes; false with *reason when the flush or the close reported an error.
    bool close(QString* reason, bool syncFirst = true);

    [[nodiscard]] const QString& path() const { return m_path; }
    // False for a fifo, a terminal or a device: only appending works there, never a write at an offset.
    [[nodiscard]] bool seekable() const { return m_seekable; }

private:
    FileStream(int fd, QString path, bool seekable);
    // Opens `path` for writing with O_CREAT and `mode` (O_TRUNC or O_EXCL).
    static std::unique_ptr<FileStream> open(const QString& path, int mode, QString* reason, bool* exists);

    int m_fd;
    QString m_path;
    bool m_seekable;
};
