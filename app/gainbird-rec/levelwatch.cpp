/*
 * Settles which mixer lines a run may use before anything is recorded, then runs the level control
 * and the terminal meter beside the recording. create() checks the lines through bind() on
 * short-lived components; recordingStarted() opens the lasting ones in startControl(). From then
 * on blockWritten() brings in bytes and clipped runs, while advanceTo() moves the level control on
 * in time and calls redraw() when a drawing is due. The level control answers through callbacks
 * that gather peaks for the next drawing or print a message through say(). finish() ends with
 * restoreVolume(), which still needs the control component and its change callback.
 */
#include "levelwatch.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fragmentlevel.h"
#include "hiddenwindow.h"
#include "volumetext.h"

namespace {

// The least time between two drawings; ticks that come sooner pass without one.
constexpr std::chrono::milliseconds kRedraw{200};
constexpr std::chrono::milliseconds kRestoreWait{2000};

// Hours are neither padded nor wrapped, the other fields have a fixed width: 3723045 ms gives
// 1:02:03.045.
QString timeText(std::chrono::milliseconds at) {
    const long long ms = at.count();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000)
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Asks about the directory that holds the file, so the answer does not depend on the file existing
// yet. The figure is the space an unprivileged process may use, and a failed query gives nullopt
// instead of an exception.
std::optional<std::uint64_t> freeSpace(const QString& file) {
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(QFileInfo(file).absolutePath().toStdString(), error);
    if (error) {
        return std::nullopt;
    }
    return space.available;
}

}  // namespace

std::unique_ptr<LevelWatch> LevelWatch::create(SoundService& sound, const RecOptions& options, std::FILE* stream,
                                               Pace pace, QString* error) {
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    std::unique_ptr<LevelWatch> watch(new LevelWatch(sound, options, stream, pace));
    *error = watch->bind(sound);
    // An empty text means that the lines are bound. On failure the destructor still runs finish(),
    // but nothing is put back, as no control component was opened for the run.
    if (!error->isEmpty()) {
        return nullptr;
    }
    return watch;
}

LevelWatch::LevelWatch(SoundService& sound, const RecOptions& options, std::FILE* stream, Pace pace)
    : m_options(options), m_stream(stream), m_pace(pace), m_sound(sound), m_meter(stream, !options.level.quiet) {
    // Qt's default coarse timers may be off by about 5 percent of the interval, too loose for the
    // level control's short tick.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(LevelControl::kTick);
    // The time is read from m_clock and not counted in ticks, so late or merged timeouts do not
    // slow the level control down.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { advanceTo(std::chrono::milliseconds(m_clock.elapsed())); });
}

LevelWatch::~LevelWatch() {
    finish();
}

// Walks the mixer's record list. The first record describes the mixer itself and gives its name
// for the message, so the search for the line starts at the one after it.
QString LevelWatch::lineProblem(SoundService& sound, TAudio& audio, const MixerLineAddress& line, WORD needed,
                                const QString& what) {
    if (line.mixer >= sound.mixerGetNumDevs()) {
        return QStringLiteral("there is no mixer %1 (gainbird-info lists the mixers and their lines)").arg(line.mixer);
    }
    audio.SetMixerDeviceID(static_cast<int>(line.mixer));
    const TMixDetails* head = audio.MixerSettings().First();
    // The device number is read back because a component that did not take it would be listing the
    // lines of some other mixer.
    if (head == nullptr || audio.MixerDeviceID() != static_cast<int>(line.mixer)) {
        return QStringLiteral("mixer %1 cannot be opened").arg(line.mixer);
    }
    for (const TMixDetails* record = head->Next.get(); record != nullptr; record = record->Next.get()) {
        if (record->Destination == line.destination && record->Source == line.source) {
            // The line exists but lacks the control, which gets a message of its own; the search
            // ends here, since the address has been found.
            if ((record->Flags & needed) == 0) {
                return QStringLiteral("line %1/%2 (%3) of mixer %4 has no %5")
                    .arg(line.destination)
                    .arg(line.source)
                    .arg(record->Name)
                    .arg(line.mixer)
                    .arg(what);
            }
            return {};
        }
    }
    return QStringLiteral("mixer %1 (%2) has no line %3/%4 (gainbird-info lists its lines)")
        .arg(line.mixer)
        .arg(head->Name)
        .arg(line.destination)
        .arg(line.source);
}

// Sets m_meterLine, m_controlLine and m_saved, and stops at the first problem. A line named by the
// user goes before the recorded device's own. With --restore-volume alone and no live meter, for
// example, only the control line is looked at.
QString LevelWatch::bind(SoundService& sound) {
    const LevelOptions& level = m_options.level;
    const bool alc = level.alc != AlcMode::Off;
    const QString needer =
        alc ? QStringLiteral("--alc %1").arg(alcModeText(level.alc)) : QStringLiteral("--restore-volume");
    // Device -1 turns into the largest UINT, the number by which the wave API knows the default
    // device.
    const std::optional<MixerLineAddress> paired = sound.waveInMixerLine(static_cast<UINT>(m_options.device));
    const auto unknownLine = [&](const char* option, const char* role) {
        // A device number past the last one is told first, since advice to name a mixer line would
        // not help there. The test for 0 or more keeps the default device, -1, out of the
        // comparison.
        if (m_options.device >= 0 && static_cast<UINT>(m_options.device) >= sound.waveInGetNumDevs()) {
            return QStringLiteral("%1: there is no wave input device %2 (gainbird-info lists the devices)")
                .arg(needer)
                .arg(m_options.device);
        }
        return QStringLiteral(
                   "%1 needs %2, and the sound service does not tell which mixer line belongs to the recorded "
                   "device: name one with %3 MIXER:DEST:SOURCE (gainbird-info lists the lines)")
            .arg(needer, QLatin1String(role), QLatin1String(option));
    };

    // The meter: needed by the level control, and by the live meter when there is one; else it is not read.
    m_meterLine = alc || m_meter.active() ? (level.meter ? level.meter : paired) : std::nullopt;
    if (alc && !m_meterLine) {
        return unknownLine("--meter", "a peak meter to watch");
    }
    // The lines are checked on components of their own that are released again: a mixer is opened for the run
    // only once the capture runs, as a sound server may start a recording late while a meter stream is open on
    // its source (PipeWire).
    if (m_meterLine) {
        TAudio probe(nullptr, sound);
        const QString problem = lineProblem(sound, probe, *m_meterLine, mfPeakMeter, QStringLiteral("peak meter"));
        if (!problem.isEmpty()) {
            // The problem ends the run only if the level control needs the peaks or the user named
            // this line.
            if (alc || level.meter) {
                return QStringLiteral("--meter %1: %2").arg(mixerLineText(*m_meterLine), problem);
            }
            // The live meter alone wanted the device's own line, so the recording goes on and
            // redraw() leaves the peaks out.
            m_meterLine.reset();
        }
    }

    // The level-control line: needed by the level control and to put the volume back.
    const bool needControl = alc || level.restoreVolume;
    m_controlLine = needControl ? (level.control ? level.control : paired) : std::nullopt;
    if (needControl && !m_controlLine) {
        return unknownLine("--control", "a level-control line");
    }
    if (m_controlLine) {
        TAudio probe(nullptr, sound);
        const QString problem = lineProblem(sound, probe, *m_controlLine, mfVolume, QStringLiteral("volume control"));
        if (!problem.isEmpty()) {
            return QStringLiteral("--control %1: %2").arg(mixerLineText(*m_controlLine), problem);
        }
        // The volume is read for the level control too, to find out before the recording whether
        // it can be read at all. It is kept only for --restore-volume, and must be taken here,
        // before the level control can change it.
        SavedVolume saved;
        BYTE flags = 0;
        if (!probe.MixerSettings().GetVolume(m_controlLine->destination, m_controlLine->source, saved.left, saved.right,
                                             saved.mute, flags)) {
            return QStringLiteral("--control %1: the line's volume cannot be read: %2")
                .arg(mixerLineText(*m_controlLine), probe.FErrorText);
        }
        if (level.restoreVolume) {
            m_saved = saved;
        }
    }
    return {};
}

std::unique_ptr<TAudio> LevelWatch::audioOn(const MixerLineAddress& line) {
    auto audio = std::make_unique<TAudio>(nullptr, m_sound);
    audio->SetMixerDeviceID(static_cast<int>(line.mixer));
    return audio;
}

// The components come first because LevelControl is handed plain pointers to them. In the class
// they are declared before m_control, so they are also destroyed after it; that order has to stay.
void LevelWatch::startControl() {
    const bool alc = m_options.level.alc != AlcMode::Off;
    if (m_meterLine) {
        m_meterAudio = audioOn(*m_meterLine);
    }
    if (m_controlLine) {
        m_controlAudio = audioOn(*m_controlLine);
        // The copy follows the line whenever its volume or mute changes, by this program or any other.
        m_controlAudio->OnMixerChange = [this](QObject*, WORD destination, WORD source) {
            // The component reports changes for its whole mixer, and those of other lines must
            // neither reload the volumes nor count as an echo of the restore.
            if (destination != m_controlLine->destination || source != m_controlLine->source) {
                return;
            }
            m_control->reloadVolumes();
            // Counts only while restoreVolume() waits; at other times m_restoreWait is null. When
            // volume and mute both change, the count starts at 2 and the second report ends the
            // wait.
            if (m_restoreWait != nullptr && --m_restoreEchoes <= 0) {
                m_restoreWait->quit();
            }
        };
    }
    const auto lineOf = [](const std::unique_ptr<TAudio>& audio, const std::optional<MixerLineAddress>& line) {
        return audio ? LevelControl::Line{audio.get(), line->destination, line->source} : LevelControl::Line{};
    };
    // With --restore-volume but no level control the control component is open as well, yet
    // LevelControl gets an empty line in its place and so has no volume to turn.
    m_control = std::make_unique<LevelControl>(m_options.level.alc, overloadLimits(m_options.rate),
                                               lineOf(m_meterAudio, m_meterLine),
                                               alc ? lineOf(m_controlAudio, m_controlLine) : LevelControl::Line{});
    m_control->onPeaks = [this](LevelControl::Peaks peaks) {
        // Holds the largest swing in either direction since the last drawing, so a short peak
        // between two drawings still shows: -9000 followed by 4000 leaves 9000.
        LevelControl::Peaks& held = m_peaksSinceDraw ? *m_peaksSinceDraw : m_peaksSinceDraw.emplace();
        held.left = std::max(held.left, std::abs(peaks.left));
        held.right = std::max(held.right, std::abs(peaks.right));
    };
    m_control->onVolumeChange = [this](const LevelControl::VolumeChange& change) {
        QString why;
        switch (change.reason) {
            case LevelControl::VolumeChange::Reason::Clipped:
                why = QStringLiteral("clipped-run totals %1/%2").arg(change.totals.left).arg(change.totals.right);
                break;
            case LevelControl::VolumeChange::Reason::Raised:
                why = QStringLiteral("raising step");
                break;
            case LevelControl::VolumeChange::Reason::AutoCut:
                // A cut has a negative step, so its sign is turned for the text: a step of -6
                // reads "cut 6.0 dB".
                why = QStringLiteral("clipped about %1 dB above full scale, cut %2 dB")
                          .arg(change.step.reasonDb, 0, 'f', 1)
                          .arg(-change.step.db, 0, 'f', 1);
                break;
            case LevelControl::VolumeChange::Reason::AutoRaise:
                why = QStringLiteral("voice peaks at %1 dBFS, raised %2 dB")
                          .arg(change.step.reasonDb, 0, 'f', 1)
                          .arg(change.step.db, 0, 'f', 1);
                break;
        }
        say(QStringLiteral("gainbird-rec: %1 volume %2 -> %3 (%4)")
                .arg(timeText(change.at), volumeText(change.before, m_sound), volumeText(change.after, m_sound), why));
    };
    // The failure comes without a time of its own, so the message carries the time of the latest
    // advanceTo().
    m_control->onWriteFailure = [this](const QString& reason) {
        say(QStringLiteral("gainbird-rec: %1 the volume of line %2 cannot be set: %3")
                .arg(timeText(m_now), mixerLineText(*m_controlLine), reason));
    };
    // A failure here does not stop the recording; it is only told.
    if (!m_control->start(std::chrono::milliseconds(0))) {
        say(QStringLiteral("gainbird-rec: the volume of line %1 cannot be read, the level control is off: %2")
                .arg(mixerLineText(*m_controlLine), m_controlAudio->FErrorText));
    }
}

void LevelWatch::recordingStarted() {
    if (m_started) {
        return;
    }
    m_started = true;
    startControl();
    // The first drawing shows the meter at once and sets the next one to 200 ms.
    redraw(std::chrono::milliseconds(0));
    // Time zero is the moment after the mixers were opened. With Pace::Manual neither clock nor
    // timer runs, and time moves only through advanceTo().
    if (m_pace == Pace::RealTime) {
        m_clock.start();
        m_timer.start();
    }
}

// Bytes add up over the whole run, while m_lastRuns is replaced each time, so the meter shows the
// runs of the latest block and not a sum. Blocks that come before recordingStarted() are counted
// but do not reach the level control.
void LevelWatch::blockWritten(const char* block, WORD bytes) {
    m_bytesWritten += bytes;
    m_lastRuns = level::countClippedRuns(
        block, bytes, m_options.channels == TChannels::Mono ? level::ChannelLayout::Mono : level::ChannelLayout::Stereo,
        m_options.bits == TBPS::_8 ? level::SampleSize::Bits8 : level::SampleSize::Bits16);
    if (m_control) {
        m_control->addBlockRuns(m_lastRuns);
        if (m_options.level.alc == AlcMode::Auto) {
            hearFragments(block, bytes);
        }
    }
}

void LevelWatch::hearFragments(const char* block, WORD bytes) {
    const auto layout =
        m_options.channels == TChannels::Mono ? level::ChannelLayout::Mono : level::ChannelLayout::Stereo;
    const auto size = m_options.bits == TBPS::_8 ? level::SampleSize::Bits8 : level::SampleSize::Bits16;
    const std::size_t frameBytes = m_options.blockAlign();
    // Below 100 Hz the division gives 0, and a step of 0 would keep the loop below from ever
    // ending. At 44100 Hz a fragment is 441 frames.
    const std::size_t fragmentFrames = std::max(1, m_options.rate / 100);
    const std::size_t frames = bytes / frameBytes;
    // In real time m_now may be a tick old, so the clock is read afresh. The fragments of one
    // block share this one time.
    const std::chrono::milliseconds now =
        m_pace == Pace::RealTime ? std::chrono::milliseconds(m_clock.elapsed()) : m_now;
    for (std::size_t first = 0; first < frames; first += fragmentFrames) {
        // The last fragment may be shorter: 1000 frames at 44100 Hz are measured as 441, 441 and
        // 118.
        const std::size_t count = std::min(fragmentFrames, frames - first);
        m_control->hearFragment(level::measureFragment(block + first * frameBytes, count, layout, size), now);
    }
}

void LevelWatch::aboutToPrint() {
    m_meter.clear();
}

void LevelWatch::advanceTo(std::chrono::milliseconds now) {
    // Before the start there is no m_control to call, and after finish() a late call must not turn
    // the volume that was just put back.
    if (!m_started || m_finished) {
        return;
    }
    // Set before the level control runs, because its callbacks use m_now in their messages.
    m_now = now;
    m_control->advanceTo(now);
    if (now >= m_nextDraw) {
        redraw(now);
    }
}

void LevelWatch::finish() {
    if (m_finished) {
        return;
    }
    // Set before the rest, because restoreVolume() runs an event loop: a call of finish() or
    // advanceTo() from inside it must find the run already over.
    m_finished = true;
    m_timer.stop();
    m_meter.stop();
    restoreVolume();
}

void LevelWatch::say(const QString& text) {
    m_meter.printAbove(text);
}

void LevelWatch::redraw(std::chrono::milliseconds now) {
    // Moved on even when no meter is active, so that advanceTo() does not come here on each tick.
    m_nextDraw = now + kRedraw;
    if (!m_meter.active()) {
        return;
    }
    TerminalMeter::Reading reading;
    // Without a meter line the peaks stay unset; with a line that reported nothing since the last
    // drawing they are zero.
    if (m_meterLine) {
        const LevelControl::Peaks peaks = m_peaksSinceDraw.value_or(LevelControl::Peaks{});
        reading.left = peaks.left;
        reading.right = peaks.right;
    }
    m_peaksSinceDraw.reset();
    reading.runs = m_lastRuns;
    reading.elapsed = now;
    reading.bytesWritten = m_bytesWritten;
    // Standard output has no disk of its own to tell.
    reading.bytesFree = m_options.toStandardOutput() ? std::nullopt : freeSpace(m_options.file);
    m_meter.draw(reading);
}

void LevelWatch::restoreVolume() {
    // A line that was never opened for the run was not changed by it.
    if (!m_saved || !m_controlAudio) {
        return;
    }
    // Emptying m_saved makes a second call return at the top.
    const SavedVolume saved = *std::exchange(m_saved, std::nullopt);
    const QString state =
        volumeText({saved.left, saved.right}, m_sound) + (saved.mute ? QStringLiteral(", muted") : QString());
    TMixerSettings& mixer = m_controlAudio->MixerSettings();
    const WORD destination = m_controlLine->destination;
    const WORD source = m_controlLine->source;
    // Each control that the restore changes reports its change once; reports still queued from earlier writes
    // are taken first, so that they are not counted.
    ProcessMessages();
    SavedVolume present;
    BYTE flags = 0;
    // When the present state cannot be read, no echoes are expected: the volume is still written
    // below, but without waiting.
    if (mixer.GetVolume(destination, source, present.left, present.right, present.mute, flags)) {
        const bool mono = (flags & mfMonoVolume) != 0;
        // Left and right together are one control and give one report. On a mono line a different
        // right value alone changes nothing, and waiting for its report would last the full 2 s.
        const bool volumeMoves = present.left != saved.left || (!mono && present.right != saved.right);
        const bool muteMoves = (flags & mfNoMute) == 0 && present.mute != saved.mute;
        m_restoreEchoes = (volumeMoves ? 1 : 0) + (muteMoves ? 1 : 0);
    }
    const bool restored = mixer.SetVolume(destination, source, saved.left, saved.right, saved.mute);
    if (restored && m_restoreEchoes > 0) {
        QEventLoop wait;
        m_restoreWait = &wait;
        // Ends the wait when a report fails to come. With the loop as its context the timer is
        // dropped once the loop is gone.
        QTimer::singleShot(kRestoreWait, &wait, &QEventLoop::quit);
        wait.exec();
        // The loop dies with this scope, and a later change report must not call quit() through
        // the old pointer.
        m_restoreWait = nullptr;
    }
    if (restored) {
        say(QStringLiteral("gainbird-rec: volume of line %1 put back to %2").arg(mixerLineText(*m_controlLine), state));
    } else {
        say(QStringLiteral("gainbird-rec: the volume of line %1 could not be put back to %2: %3")
                .arg(mixerLineText(*m_controlLine), state, m_controlAudio->FErrorText));
    }
}
