#include "recording.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <utility>

#include "hiddenwindow.h"
#include "outputstream.h"
#include "sessionend.h"
#include "takenames.h"
#include "wavfile.h"

namespace {

// True when `path` is a finished WAV file of `dataBytes` sample bytes: both size fields written and in
// agreement with the file's length.
bool wavFinished(const QString& path, std::uint64_t dataBytes) {
    if (!QFileInfo(path).isFile()) {
        return true;  // a fifo or a device: streamed, with no sizes to check
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(kWavHeaderSize);
    const auto size = static_cast<std::uint64_t>(file.size());
    if (header.size() != static_cast<qsizetype>(kWavHeaderSize) || size != kWavHeaderSize + dataBytes) {
        return false;
    }
    const WavSizes sizes = wavSizesFor(size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.constData());
    return getLittleEndian32(bytes + kWavRiffSizeOffset) == sizes.riff &&
           getLittleEndian32(bytes + kWavDataSizeOffset) == sizes.data;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// The component's texts join its message and the system's text with one blank, after a message that ends in
// ": " (its own convention); on the terminal one blank after the colon is enough.
QString tidied(const QString& text) {
    QString tidy = text.trimmed();
    return tidy.replace(QStringLiteral(":  "), QStringLiteral(": "));
}

// `pattern` with its strftime fields filled in for the local time `moment`; empty when the name comes out
// empty or too long.
QString strftimeName(const QString& pattern, std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    const QByteArray format = QFile::encodeName(pattern);
    QByteArray name(4096, '\0');
    const std::size_t length =
        std::strftime(name.data(), static_cast<std::size_t>(name.size()), format.constData(), &local);
    return QFile::decodeName(name.left(static_cast<qsizetype>(length)));
}

// How often a fifo is looked at while no reader has it open.
constexpr int kReaderPollMs = 50;

// A device that delivers nothing for this long while recording is reported; how often that is looked at.
constexpr qint64 kSilenceMs = 5000;
constexpr int kWatchIntervalMs = 250;
constexpr qint64 kLateWatchMs = 1000;

}  // namespace

Recording::Recording(SoundService& sound, RecOptions options)
    : m_options(std::move(options)), m_audio(nullptr, sound) {}

int Recording::run() {
    TRecorder& recorder = m_audio.Recorder();
    m_audio.SetAudioDeviceID(m_options.device);
    recorder.SetBitsPerSample(m_options.bits);
    recorder.SetChannels(m_options.channels);
    recorder.SetSampleRate(m_options.rate);
    recorder.SetNoSamples(m_options.blockFrames());
    recorder.SetTrigLevel(m_options.recorderTrigLevel());
    recorder.SetTriggered(!m_options.trigger.has_value());
    recorder.SetMaxFileFrames(m_options.maxFileFrames());
    QString limitError;
    if (const auto limit = parseMaxFileBytes(qgetenv(kMaxFileBytesVariable), &limitError)) {
        recorder.SetMaxFileSize(*limit);
    } else if (!limitError.isEmpty()) {
        return fail(limitError);
    }
    m_audio.OnRecord = [this](QObject*, char* LP, char*, WORD bytes) {
        onBlock(bytes);
        if (m_observer != nullptr) {
            m_observer->blockWritten(LP, bytes);
        }
    };
    m_audio.OnRecordError = [this](QObject*) { endWithError(m_audio.FErrorText); };

    // Watching before the start: a signal from here on ends the run through the event loop.
    SessionEndWatcher watcher([this](int signal) { endForSignal(signal); });
    // A streamed output is opened first: taking standard output or a fifo's write end changes no file, and a
    // fifo is opened only once its reader is there.
    std::unique_ptr<FileStream> stream;
    if (m_options.toStandardOutput()) {
        QString error;
        stream = takeStandardOutput(&error);
        if (!stream) {
            return fail(error);
        }
    } else if (isFifo(m_options.file)) {
        stream = waitForReader();
        if (!stream) {
            return m_state == State::Signalled ? summarize() : fail(m_failure);
        }
    }
    m_streamed = stream != nullptr;
    // The device before the file: a device that cannot be opened or started leaves an existing file as it
    // was. No block is handled before the event loop runs, so every block still goes into the file.
    if (!recorder.Start()) {
        return fail(m_audio.FErrorText);
    }
    if (m_streamed && m_options.maxFileTime) {
        std::fprintf(stderr, "gainbird-rec: %s is a stream and is not cut; --max-file-time does not apply\n",
                     qPrintable(m_options.outputName()));
    }
    QString firstFile = m_options.file;
    if (m_options.useStrftime && !m_streamed) {
        // The files are named from the sound's own clock: the first frame now, each later file's first frame
        // as many seconds on as the take holds before it.
        const std::time_t start = std::time(nullptr);
        firstFile = strftimeName(m_options.file, start);
        if (firstFile.isEmpty()) {
            recorder.Stop();
            return fail(QStringLiteral("--use-strftime: %1 gives an empty or overlong name").arg(m_options.file));
        }
        recorder.NextFileName = [this, start](std::uint64_t framesBefore) {
            return strftimeName(m_options.file, start + static_cast<std::time_t>(framesBefore / m_options.rate));
        };
    }
    if (!(m_streamed ? recorder.RecordToStream(std::move(stream)) : recorder.RecordToFile(firstFile))) {
        const QString reason = m_audio.FErrorText;
        recorder.Stop();
        return fail(reason);
    }
    if (m_observer != nullptr) {
        m_observer->recordingStarted();
    }
    m_clock.start();
    QObject::connect(&m_watch, &QTimer::timeout, [this] { watchCapture(); });
    m_watch.start(kWatchIntervalMs);
    if (m_options.targetBytes() == std::uint64_t{0}) {
        stopForDuration();
    }
    if (m_state == State::Running) {
        m_loop.exec();
    }
    m_watch.stop();

    switch (m_state) {
        case State::Running:
        case State::Failed:
            return fail(m_failure);
        case State::DurationReached:
            if (!m_failure.isEmpty()) {
                return fail(m_failure);
            }
            break;
        case State::Signalled:
            // Delivers the blocks captured before the signal, then the query that stops and finishes.
            ProcessMessages();
            if (!checkSessionEnded()) {
                return fail(m_failure);
            }
            break;
    }
    return summarize();
}

std::unique_ptr<FileStream> Recording::waitForReader() {
    std::unique_ptr<FileStream> stream;
    bool told = false;
    const auto tryOpen = [&] {
        FifoOpening opening = tryOpenFifo(m_options.file);
        switch (opening.result) {
            case FifoOpening::Result::Opened:
                stream = std::move(opening.stream);
                m_loop.quit();
                break;
            case FifoOpening::Result::NoReader:
                if (!told) {
                    std::fprintf(stderr, "gainbird-rec: waiting for a reader on the fifo %s (Ctrl-C ends the wait)\n",
                                 qPrintable(m_options.file));
                    told = true;
                }
                break;
            case FifoOpening::Result::Failed:
                endWithError(QStringLiteral("%1: %2").arg(m_options.file, opening.error));
                break;
        }
    };
    tryOpen();
    if (!stream && m_state == State::Running) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, tryOpen);
        poll.start(kReaderPollMs);
        m_loop.exec();
    }
    if (!stream && m_state == State::Signalled) {
        m_endedWaiting = true;
    }
    return stream;
}

int Recording::summarize() {
    reportLoss();
    const std::uint64_t lost = m_audio.Recorder().LostFrames();
    const QString lostText = lost == 0 ? QString()
                                       : QStringLiteral("; %1 frames (%2 s) of audio were lost on the way to the file")
                                             .arg(lost)
                                             .arg(static_cast<double>(lost) / m_options.rate, 0, 'f', 3);
    beforePrint();
    const auto& files = m_audio.Recorder().TakeFiles();
    const QString output = files.size() > 1    ? QStringLiteral("%1 files").arg(files.size())
                           : files.size() == 1 ? files.front().path
                                               : m_options.outputName();
    std::fprintf(
        stderr, "gainbird-rec: wrote %llu bytes (%.3f s) to %s%s%s%s%s\n", static_cast<unsigned long long>(m_written),
        secondsOf(m_written), qPrintable(m_streamed ? m_options.outputName() : output),
        m_state == State::Signalled ? ", ended by " : "", m_state == State::Signalled ? signalName(m_signal) : "",
        m_endedWaiting ? " while it waited for a reader" : "", qPrintable(lostText));
    if (files.size() > 1) {
        for (const TRecorder::TakeFile& file : files) {
            std::fprintf(stderr, "  %s: %llu bytes (%.3f s)\n", qPrintable(file.path),
                         static_cast<unsigned long long>(file.dataBytes), secondsOf(file.dataBytes));
        }
    }
    return lost == 0 ? 0 : kExitLost;
}

void Recording::beforePrint() {
    if (m_observer != nullptr) {
        m_observer->aboutToPrint();
    }
}

double Recording::secondsOf(std::uint64_t bytes) const {
    return static_cast<double>(bytes) / (static_cast<double>(m_options.blockAlign()) * m_options.rate);
}

void Recording::watchCapture() {
    const std::uint64_t captured = m_audio.Recorder().BytesCaptured();
    const qint64 now = m_clock.elapsed();
    // A watch that comes late means the program itself was held up (a stalled write, a stopped process):
    // the device may have delivered all along without being heard, so the wait counts from now.
    const bool late = now - m_watchedAt > kLateWatchMs;
    m_watchedAt = now;
    if (late && captured == m_capturedSeen) {
        m_capturedSeenAt = now;
    }
    if (captured != m_capturedSeen) {
        if (m_silenceReported) {
            beforePrint();
            std::fprintf(stderr, "gainbird-rec: the device delivers again, after %.1f s without sound\n",
                         static_cast<double>(now - m_capturedSeenAt) / 1000.0);
        }
        m_capturedSeen = captured;
        m_capturedSeenAt = now;
        m_silenceReported = false;
    } else if (!m_silenceReported && now - m_capturedSeenAt >= kSilenceMs) {
        beforePrint();
        std::fprintf(stderr,
                     "gainbird-rec: the device has delivered nothing for %lld s (%.1f s into the recording); still "
                     "recording, waiting for it\n",
                     static_cast<long long>(kSilenceMs / 1000), static_cast<double>(now) / 1000.0);
        m_silenceReported = true;
    }
    reportLoss();
}

void Recording::reportLoss() {
    const std::uint64_t lost = m_audio.Recorder().LostFrames();
    if (lost <= m_lossReported) {
        return;
    }
    const std::uint64_t frames = lost - m_lossReported;
    m_lossReported = lost;
    beforePrint();
    std::fprintf(stderr,
                 "gainbird-rec: warning: %llu frames (%.3f s) of audio were lost %.1f s into the recording, after "
                 "%.3f s of the file: the device delivered them while the program could not take them\n",
                 static_cast<unsigned long long>(frames), static_cast<double>(frames) / m_options.rate,
                 static_cast<double>(m_clock.elapsed()) / 1000.0, secondsOf(m_written));
}

void Recording::onBlock(WORD bytes) {
    // A loss seen with this block lies before it in the file.
    reportLoss();
    m_written += bytes;
    const auto target = m_options.targetBytes();
    if (m_state == State::Running && target && m_written >= *target) {
        stopForDuration();
    }
}

void Recording::stopForDuration() {
    m_state = State::DurationReached;
    if (!m_audio.Recorder().Stop()) {
        m_failure = m_audio.FErrorText;
    }
    m_loop.quit();
}

void Recording::endForSignal(int signal) {
    if (m_state != State::Running) {
        return;
    }
    m_state = State::Signalled;
    m_signal = signal;
    PostMessageA(m_audio.WindowHandle(), WM_QUERYENDSESSION, 0, 0);
    m_loop.quit();
}

void Recording::endWithError(const QString& reason) {
    if (m_state != State::Running) {
        return;
    }
    m_state = State::Failed;
    m_failure = reason;
    m_loop.quit();
}

bool Recording::checkSessionEnded() {
    const TRecorder& recorder = m_audio.Recorder();
    if (recorder.DeviceOpen() || recorder.FileOpen()) {
        m_failure = m_audio.FErrorText;
        return false;
    }
    if (m_streamed) {
        return true;
    }
    for (const TRecorder::TakeFile& file : recorder.TakeFiles()) {
        if (!wavFinished(file.path, file.dataBytes)) {
            m_failure = QStringLiteral("%1 was not finished after %2: %3")
                            .arg(file.path, QString::fromLatin1(signalName(m_signal)), m_audio.FErrorText);
            return false;
        }
    }
    return true;
}

int Recording::fail(const QString& reason) const {
    if (m_observer != nullptr) {
        m_observer->aboutToPrint();
    }
    const QString text = reason.isEmpty() ? QStringLiteral("the recording failed") : tidied(reason);
    std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(text));
    return 1;
}
