#include "terminalmeter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "meterscale.h"

namespace {

constexpr int kFallbackWidth = 80;

QString bar(const std::optional<int>& peak) {
    if (!peak) {
        return QStringLiteral("(no peak meter)").leftJustified(TerminalMeter::kSegments);
    }
    // Like the LED meter, the bar clamps a position that rounding took past its end.
    const int lit = std::clamp(level::meterPosition(*peak, TerminalMeter::kSegments), 0, TerminalMeter::kSegments);
    return QString(lit, QLatin1Char('#')) + QString(TerminalMeter::kSegments - lit, QLatin1Char('-'));
}

QString clock(std::chrono::milliseconds elapsed) {
    const long long seconds = elapsed.count() / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString bytesText(std::uint64_t bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

}  // namespace

QString TerminalMeter::line(const Reading& reading, int width) {
    const auto channel = [](const char* name, const std::optional<int>& peak, int run) {
        return QStringLiteral("%1 %2 clip %3").arg(QLatin1String(name), bar(peak)).arg(run, -3);
    };
    QString text = channel("L", reading.left, reading.runs.left) + QStringLiteral("  ") +
                   channel("R", reading.right, reading.runs.right);
    // The rest in the order shown; on a terminal too narrow for all of it the least needed field goes first
    // (the bytes written, then the free space, then the time), so that no field is shown cut.
    const QString clockField = clock(reading.elapsed);
    const QString bytesField = QStringLiteral("%1 written").arg(bytesText(reading.bytesWritten));
    const QString freeField = reading.bytesFree ? QStringLiteral("%1 free").arg(bytesText(*reading.bytesFree))
                                                : QStringLiteral("free space unknown");
    const QString separator = QStringLiteral("  ");
    for (const QStringList& fields : {QStringList{clockField, bytesField, freeField},
                                      QStringList{clockField, freeField}, QStringList{clockField}}) {
        const QString full = text + separator + fields.join(separator);
        if (full.size() <= width) {
            return full;
        }
    }
    return text.left(std::max(0, width));
}

TerminalMeter::TerminalMeter(std::FILE* stream, bool enabled)
    : m_stream(stream), m_active(enabled && stream != nullptr && isatty(fileno(stream)) == 1) {}

void TerminalMeter::draw(const Reading& reading) {
    m_last = reading;
    if (!m_active) {
        return;
    }
    // One column short of the width, so that the line never wraps and "\r" returns to its start.
    const QByteArray text = line(reading, width() - 1).toLocal8Bit();
    std::fprintf(m_stream, "\r%s\x1b[K", text.constData());
    std::fflush(m_stream);
    m_shown = true;
}

void TerminalMeter::clear() {
    if (!m_active || !m_shown) {
        return;
    }
    std::fputs("\r\x1b[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

void TerminalMeter::printAbove(const QString& text) {
    clear();
    std::fprintf(m_stream, "%s\n", qPrintable(text));
    std::fflush(m_stream);
    if (m_active && m_last) {
        draw(*m_last);
    }
}

void TerminalMeter::stop() {
    clear();
    m_active = false;
}

int TerminalMeter::width() const {
    winsize size{};
    if (ioctl(fileno(m_stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kFallbackWidth;
}
