/*
 * Runs one recording from set-up to exit code: run configures the recorder, starts it and waits in
 * an event loop until the duration is reached, a signal arrives or an error is reported. Each of
 * these endings moves m_state away from Running and quits the loop, and run then decides by
 * m_state what to check and print. m_written counts the bytes of the blocks delivered; it drives
 * the stop, the final message and the check of the file after a signal.
 */
#include "recording.h"

#include <QFile>
#include <csignal>
#include <cstdio>
#include <utility>

#include "hiddenwindow.h"
#include "sessionend.h"
#include "wavfile.h"

namespace {

// Goes from the highest byte down, so 24 00 01 00 (hex) gives 0x00010024, which is 65572. The
// caller must make sure that four bytes lie at the offset.
std::uint32_t le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    }
    return value;
}

// True when `path` is a finished WAV file of `dataBytes` sample bytes: both size fields written and in
// agreement with the file's length.
bool wavFinished(const QString& path, std::uint64_t dataBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(kWavHeaderSize);
    const auto size = static_cast<std::uint64_t>(file.size());
    // A short header has to be turned away here, before le32 reads at fixed offsets in it.
    if (header.size() != static_cast<qsizetype>(kWavHeaderSize) || size != kWavHeaderSize + dataBytes) {
        return false;
    }
    const WavSizes sizes = wavSizesFor(size);
    return le32(header, kWavRiffSizeOffset) == sizes.riff && le32(header, kWavDataSizeOffset) == sizes.data;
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
    recorder.SetTrigLevel(m_options.trigger.value_or(0));
    // Without a trigger level the recorder is marked as triggered from the outset.
    recorder.SetTriggered(!m_options.trigger.has_value());
    // The block is counted before the observer hears of it, and the call may already have stopped
    // the recording when it was the last one needed.
    m_audio.OnRecord = [this](QObject*, char* LP, char*, WORD bytes) {
        onBlock(bytes);
        if (m_observer != nullptr) {
            m_observer->blockWritten(LP, bytes);
        }
    };
    m_audio.OnRecordError = [this](QObject*) { endWithError(m_audio.FErrorText); };

    if (!recorder.RecordToFile(m_options.file)) {
        return fail(m_audio.FErrorText);
    }
    // Watching before the start: a signal from here on ends the run through the event loop.
    SessionEndWatcher watcher([this](int signal) { endForSignal(signal); });
    if (!recorder.Start()) {
        return fail(m_audio.FErrorText);
    }
    if (m_observer != nullptr) {
        m_observer->recordingStarted();
    }
    // A target of zero bytes stops at once, without waiting for a block. No target at all is an
    // empty optional, which does not equal zero, so such a run goes on.
    if (m_options.targetBytes() == std::uint64_t{0}) {
        stopForDuration();
    }
    // A quit before exec has no effect on the loop, so entering it after an early stop would wait
    // for an end that has already happened.
    if (m_state == State::Running) {
        m_loop.exec();
    }

    switch (m_state) {
        case State::Running:
        case State::Failed:
            return fail(m_failure);
        case State::DurationReached:
            // Reaching the duration is a success only if Stop worked; stopForDuration leaves its
            // error here without changing the state.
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
    // Bytes per frame times frames per second: 176400 bytes at 4 bytes and 44100 Hz make 1.000 s.
    const double seconds =
        static_cast<double>(m_written) / (static_cast<double>(m_options.blockAlign()) * m_options.rate);
    if (m_observer != nullptr) {
        m_observer->aboutToPrint();
    }
    std::fprintf(stderr, "gainbird-rec: wrote %llu bytes (%.3f s) to %s%s%s\n",
                 static_cast<unsigned long long>(m_written), seconds, qPrintable(m_options.file),
                 m_state == State::Signalled ? ", ended by " : "",
                 m_state == State::Signalled ? signalName(m_signal) : "");
    return 0;
}

void Recording::onBlock(WORD bytes) {
    m_written += bytes;
    const auto target = m_options.targetBytes();
    // Blocks are counted whole, so the total may pass the target. The state test keeps blocks that
    // arrive after the end from stopping the recorder again, though they still add to m_written.
    if (m_state == State::Running && target && m_written >= *target) {
        stopForDuration();
    }
}

void Recording::stopForDuration() {
    // Set before Stop, so that a block or an error delivered during that call finds the run
    // already ended.
    m_state = State::DurationReached;
    if (!m_audio.Recorder().Stop()) {
        m_failure = m_audio.FErrorText;
    }
    m_loop.quit();
}

void Recording::endForSignal(int signal) {
    // The first ending wins: a second signal, or one after the duration was reached, changes
    // nothing.
    if (m_state != State::Running) {
        return;
    }
    m_state = State::Signalled;
    m_signal = signal;
    // Posted rather than handled here, so it waits in the queue until run calls ProcessMessages
    // after the loop.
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
    // A device or file still open means the query did not end the recording, so the file is not
    // worth examining yet.
    if (recorder.DeviceOpen() || recorder.FileOpen()) {
        m_failure = m_audio.FErrorText;
        return false;
    }
    if (!wavFinished(m_options.file, m_written)) {
        m_failure = QStringLiteral("%1 was not finished after %2: %3")
                        .arg(m_options.file, QString::fromLatin1(signalName(m_signal)), m_audio.FErrorText);
        return false;
    }
    return true;
}

// Gives the exit code 1 for run to return, with a general text when no reason was recorded.
int Recording::fail(const QString& reason) const {
    if (m_observer != nullptr) {
        m_observer->aboutToPrint();
    }
    const QString text = reason.isEmpty() ? QStringLiteral("the recording failed") : reason;
    std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(text));
    return 1;
}
