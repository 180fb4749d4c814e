// The status bar: what the window is doing (idle, monitoring, waiting for the trigger, recording with the
// file's figures, the last recording), and the notices above it: the sound comes from the virtual card, or the
// settings file was put aside. While a recording runs a one-second timer keeps the figures current; otherwise
// the text changes only with the state, so an idle window costs nothing.
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "bitbtn.h"
#include "gainbird1.h"
#include "registry.h"
#include "statusline.h"
#include "statustext.h"
#include "wavfile.h"

namespace {

QString fallbackNotice() {
    return TForm1::tr("No sound server: recording the built-in test signal");
}

}  // namespace

void TForm1::showSoundFallback() {
    m_soundFallback = true;
    // Ending in the program's name, the title is taken as it is (Qt adds the name to a title without it).
    setWindowTitle(fallbackNotice() + QStringLiteral(" - Gainbird"));
    updateNotices();
}

void TForm1::updateNotices() {
    QStringList notices;
    if (m_soundFallback) {
        notices << fallbackNotice();
    }
    if (!m_settingsNotice.isEmpty()) {
        notices << m_settingsNotice;
    }
    m_statusLine->setNotices(notices);
    fitToDesignedSize();
}

std::uint64_t TForm1::setAsideCopy(const TRegistry& registry) {
    struct stat copy {};
    const QByteArray path = QFile::encodeName(registry.FilePath() + QStringLiteral(".broken"));
    return ::stat(path.constData(), &copy) == 0 ? static_cast<std::uint64_t>(copy.st_ino) : 0;
}

void TForm1::noticeSetAside(const TRegistry& registry, std::uint64_t before) {
    const std::uint64_t now = setAsideCopy(registry);
    if (now == 0 || now == before) {
        return;
    }
    m_settingsNotice = tr("Settings file unreadable: kept as %1, defaults in use")
                           .arg(QFileInfo(registry.FilePath()).fileName() + QStringLiteral(".broken"));
    updateNotices();
}

void TForm1::beginTake() {
    const WAVEFORMATEX* format = Recorder().WaveFormat();
    m_take = Take{recfilename, format != nullptr ? static_cast<qint64>(format->nAvgBytesPerSec) : 0};
}

void TForm1::updateStatus() {
    CaptureStatus status;
    const bool takeRuns = recording();
    if (takeRuns) {
        status.state = Recorder().Triggered() ? CaptureState::Recording : CaptureState::WaitingForTrigger;
    } else if (BitBtn4->Tag() == 1 && !ComboBox2->isEnabled()) {
        status.state = CaptureState::Monitoring;
    }
    if (status.state == CaptureState::Recording || status.state == CaptureState::WaitingForTrigger ||
        (status.state == CaptureState::Idle && !m_take.file.isEmpty())) {
        // The file being written (the take's last), with the length and size of the whole take, whose
        // files follow one another at the size limit.
        const auto& files = Recorder().TakeFiles();
        status.file = files.empty() ? m_take.file : files.back().path;
        status.bytes = 0;
        for (const TRecorder::TakeFile& file : files) {
            status.bytes += static_cast<qint64>(kWavHeaderSize + file.dataBytes);
        }
        const auto sound = static_cast<qint64>(Recorder().TakeDataBytes());
        status.milliseconds = m_take.bytesPerSecond > 0 ? sound * 1000 / m_take.bytesPerSecond : 0;
    }
    if (takeRuns) {
        const QStorageInfo disk(QFileInfo(status.file).absolutePath());
        status.freeBytes = disk.isValid() ? disk.bytesAvailable() : -1;
    }
    QString text = statusText(status);
    const QString level = status.state == CaptureState::Idle ? QString() : levelControlStatus();
    if (!level.isEmpty()) {
        text += QStringLiteral(" \u00b7 ") + level;
    }
    m_statusLine->setState(text, QDir::toNativeSeparators(status.file));

    // The settings notice is said once: the first capture takes its place.
    if (status.state != CaptureState::Idle && !m_settingsNotice.isEmpty()) {
        m_settingsNotice.clear();
        updateNotices();
    }
    // The figures of a recording and the level control's "... s ago" are kept current every second.
    if (!takeRuns && level.isEmpty()) {
        m_statusTimer->stop();
    } else if (!m_statusTimer->isActive()) {
        m_statusTimer->start();
    }
}

void TForm1::levelChanged(bool lowered) {
    m_levelChangedAt = m_clock();
    m_levelLowered = lowered;
}

QString TForm1::levelControlStatus() const {
    if (!RadioButton4->isChecked() && !RadioButton5->isChecked() && !RadioButton6->isChecked()) {
        return {};
    }
    const auto perCent = [](quint16 value) { return QString::number(std::lround(100.0 * value / 65535.0)); };
    const auto decibels = [this](quint16 value) {
        const double gain = m_sound.volumeDecibels(value);
        // A minus sign, not a hyphen, before the figure.
        return std::isinf(gain) ? QStringLiteral("\u2212\u221e")
                                : textLocale().toString(gain, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212));
    };
    const QString volume =
        volleft == volright
            ? tr("%1 % (%2 dB)").arg(perCent(volleft), decibels(volleft))
            : tr("%1/%2 % (%3/%4 dB)").arg(perCent(volleft), perCent(volright), decibels(volleft), decibels(volright));
    QString change = tr("unchanged");
    if (m_levelChangedAt) {
        const auto seconds = static_cast<int>((m_clock() - *m_levelChangedAt).count() / 1000);
        change = m_levelLowered ? tr("lowered %1 s ago").arg(seconds) : tr("raised %1 s ago").arg(seconds);
    }
    return tr("Level control: volume at %1, %2").arg(volume, change);
}
