#include "wavrepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "regularfile.h"
#include "wavfile.h"

namespace {

constexpr std::uint64_t kRiffHeaderSize = 12;
constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kFmtPcmSize = 16;
constexpr std::uint64_t kLargestField = 0xFFFFFFFFull;

struct Failure {
    QString text;
    // The file is no WAV file this mends (as opposed to a read or write that failed).
    bool refused = true;
};

// One chunk's header as the file gives it; the body may run past the end of the file.
struct Chunk {
    std::array<char, 4> id{};
    std::uint64_t at = 0;
    std::uint32_t size = 0;

    [[nodiscard]] std::uint64_t body() const { return at + kChunkHeaderSize; }
    [[nodiscard]] std::uint64_t end() const { return body() + size; }
    // Where the next chunk begins: an odd size is followed by a pad byte.
    [[nodiscard]] std::uint64_t next() const { return end() + (size & 1U); }
    [[nodiscard]] bool is(const char* name) const { return std::memcmp(id.data(), name, 4) == 0; }
    [[nodiscard]] QString name() const { return QString::fromLatin1(id.data(), 4); }
};

struct Format {
    std::uint16_t tag = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
};

class WavWalk {
public:
    WavWalk(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    [[nodiscard]] std::uint64_t size() const { return m_size; }

    void read(std::uint64_t offset, void* out, std::size_t count) const {
        auto* bytes = static_cast<char*>(out);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw Failure{got < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                      : QStringLiteral("the file shrank while it was read"),
                              false};
            }
            done += static_cast<std::size_t>(got);
        }
    }

    [[nodiscard]] Chunk chunkAt(std::uint64_t at) const {
        std::array<std::uint8_t, kChunkHeaderSize> header{};
        read(at, header.data(), header.size());
        Chunk chunk;
        std::memcpy(chunk.id.data(), header.data(), 4);
        chunk.at = at;
        chunk.size = getLittleEndian32(header.data() + 4);
        return chunk;
    }

    // True when a chunk header that the file holds whole starts at `at`: four printable characters and a size
    // that ends within the file.
    [[nodiscard]] bool chunkFitsAt(std::uint64_t at) const {
        if (at + kChunkHeaderSize > m_size) {
            return false;
        }
        const Chunk chunk = chunkAt(at);
        const bool printable =
            std::all_of(chunk.id.begin(), chunk.id.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        return printable && chunk.end() <= m_size;
    }

    // True when the bytes at `at` are something other than samples: a chunk, or a tag that tools append
    // after the RIFF chunk (ID3v2 "ID3", ID3v1 "TAG").
    [[nodiscard]] bool foreignAt(std::uint64_t at) const {
        if (chunkFitsAt(at)) {
            return true;
        }
        if (at + 3 > m_size) {
            return false;
        }
        std::array<char, 3> tag{};
        read(at, tag.data(), tag.size());
        return std::memcmp(tag.data(), "ID3", 3) == 0 || std::memcmp(tag.data(), "TAG", 3) == 0;
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

Format readFormat(const WavWalk& walk, const Chunk& chunk) {
    if (chunk.size < kFmtPcmSize) {
        throw Failure{QStringLiteral("its \"fmt \" chunk has %1 bytes, fewer than 16").arg(chunk.size)};
    }
    std::array<std::uint8_t, kFmtPcmSize> bytes{};
    walk.read(chunk.body(), bytes.data(), bytes.size());
    return {getLittleEndian16(bytes.data()), getLittleEndian32(bytes.data() + 4), getLittleEndian16(bytes.data() + 12)};
}

// Walks the chunks before the data chunk; the data chunk, with the format that comes before it.
std::pair<Chunk, Format> findData(const WavWalk& walk) {
    std::optional<Format> format;
    for (std::uint64_t at = kRiffHeaderSize;;) {
        if (at + kChunkHeaderSize > walk.size()) {
            throw Failure{QStringLiteral("no \"data\" chunk")};
        }
        const Chunk chunk = walk.chunkAt(at);
        if (chunk.is("data")) {
            if (!format) {
                throw Failure{QStringLiteral("no \"fmt \" chunk before the \"data\" chunk")};
            }
            return {chunk, *format};
        }
        if (chunk.end() > walk.size()) {
            throw Failure{QStringLiteral("the \"%1\" chunk at byte %2 is cut off, and only a cut-off \"data\" chunk "
                                         "can be mended")
                              .arg(chunk.name())
                              .arg(chunk.at)};
        }
        if (chunk.is("fmt ")) {
            format = readFormat(walk, chunk);
        }
        at = chunk.next();
    }
}

// True when the data chunk's size agrees with the file: what follows it (after an odd size, its pad byte) is
// nothing, a chunk or an appended tag.
bool dataAgrees(const WavWalk& walk, const Chunk& data) {
    if (data.end() > walk.size()) {
        return false;
    }
    const std::uint64_t after = data.end() < walk.size() ? data.next() : data.end();
    return after == walk.size() || walk.foreignAt(after);
}

void writeField(int fd, std::uint64_t offset, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    putLittleEndian32(bytes.data(), value);
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size())) {
        throw Failure{QString::fromLocal8Bit(std::strerror(errno)), false};
    }
}

void repair(const RegularFile& file, WavRepair& result) {
    const WavWalk walk(file.fd(), static_cast<std::uint64_t>(file.size()));
    if (walk.size() < kRiffHeaderSize) {
        throw Failure{QStringLiteral("shorter than a RIFF header")};
    }
    std::array<std::uint8_t, kRiffHeaderSize> riff{};
    walk.read(0, riff.data(), riff.size());
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        throw Failure{QStringLiteral("not a RIFF/WAVE file")};
    }
    const auto [data, format] = findData(walk);
    if (format.tag != WAVE_FORMAT_PCM) {
        throw Failure{QStringLiteral("format tag %1 is not PCM (1)").arg(format.tag)};
    }
    if (format.blockAlign == 0) {
        throw Failure{QStringLiteral("block align 0")};
    }
    result.sampleRate = format.sampleRate;
    if (dataAgrees(walk, data)) {
        result.frames = data.size / format.blockAlign;
        result.strayBytes = data.size % format.blockAlign;
        return;
    }
    // The RIFF size is a 32-bit field too: the data may reach no further than it can describe.
    const std::uint64_t room = kLargestField - (data.body() - kChunkHeaderSize) - 1;
    const std::uint64_t held = walk.size() - data.body();
    result.frames = std::min(held, room) / format.blockAlign;
    const std::uint64_t dataBytes = result.frames * format.blockAlign;
    const std::uint64_t pad = (dataBytes & 1U) != 0 && dataBytes < held ? 1 : 0;
    result.strayBytes = held - dataBytes - pad;
    const auto riffSize = static_cast<std::uint32_t>(data.body() + dataBytes + pad - kChunkHeaderSize);
    if (riffSize != getLittleEndian32(riff.data() + 4)) {
        writeField(file.fd(), kWavRiffSizeOffset, riffSize);
        result.changed = true;
    }
    if (dataBytes != data.size) {
        writeField(file.fd(), data.at + 4, static_cast<std::uint32_t>(dataBytes));
        result.changed = true;
    }
    if (result.changed && ::fsync(file.fd()) != 0) {
        throw Failure{QString::fromLocal8Bit(std::strerror(errno)), false};
    }
}

}  // namespace

WavRepair repairWavFile(const QString& path) {
    WavRepair result;
    QString why;
    const std::optional<RegularFile> file = RegularFile::open(path, O_RDWR, &why);
    if (!file) {
        result.error = QStringLiteral("%1: %2; only a regular WAV file is mended").arg(path, why);
        return result;
    }
    try {
        repair(*file, result);
    } catch (const Failure& failure) {
        result = WavRepair{};
        result.error = failure.refused ? QStringLiteral("%1: %2; only a PCM WAV file is mended").arg(path, failure.text)
                                       : QStringLiteral("%1: %2").arg(path, failure.text);
        return result;
    }
    result.ok = true;
    return result;
}
