// The component's description of a wave device: product name, formats, volume control and duplex ability.
#include "Audio.h"

namespace {

QString productName(const WAVEOUTCAPSA& caps) {
    std::size_t length = 0;
    while (length < sizeof caps.szPname && caps.szPname[length] != '\0') {
        ++length;
    }
    return QString::fromLocal8Bit(caps.szPname, static_cast<qsizetype>(length));
}

}  // namespace

bool TAudio::GetDeviceInfo(QString& Name, QString& Info) {
    Name.clear();
    Info.clear();
    const bool usable = FAudioDeviceID < 0 || (static_cast<UINT>(FAudioDeviceID) < m_sound.waveInGetNumDevs() &&
                                               static_cast<UINT>(FAudioDeviceID) < m_sound.waveOutGetNumDevs());
    if (!usable) {
        FErrorText = QStringLiteral("No waveform device available");
        return false;
    }
    WAVEOUTCAPSA caps{};
    const MMRESULT read = m_sound.waveOutGetDevCapsA(static_cast<UINT>(FAudioDeviceID), &caps, sizeof caps);
    if (read != MMSYSERR_NOERROR) {
        FPlayer->WaveOutError(read, QString());
        return false;
    }
    Name = productName(caps);

    const DWORD formats = caps.dwFormats;
    if (formats & WAVE_FORMAT_1M08)
        Info += QStringLiteral("11.025");
    if (formats & WAVE_FORMAT_2M08)
        Info += QStringLiteral("/22.05");
    if (formats & WAVE_FORMAT_4M08)
        Info += QStringLiteral("/44.1");
    Info += QStringLiteral(" kHz, ");
    if (formats & WAVE_FORMAT_1M08)
        Info += QStringLiteral("Mono");
    if (formats & WAVE_FORMAT_1S08)
        Info += QStringLiteral("/Stereo");
    if (formats & WAVE_FORMAT_1M08)
        Info += QStringLiteral(", 8");
    if (formats & WAVE_FORMAT_1M16)
        Info += QStringLiteral("/16");
    Info += QStringLiteral("-bit, Playback Controls: ");

    const DWORD support = caps.dwSupport;
    if (support & WAVECAPS_LRVOLUME) {
        Info += QStringLiteral("Separate L/R Volume");
    } else if (support & WAVECAPS_VOLUME) {
        Info += QStringLiteral("Volume");
    }

    // Whatever the support bits claim, the volume counts as controllable only when a written value reads
    // back; the old volume is put back either way.
    WORD left0 = 0;
    WORD right0 = 0;
    FPlayer->GetOutputVolume(left0, right0);
    const auto leftWanted = static_cast<WORD>((left0 + 10) % 65535);
    const auto rightWanted = static_cast<WORD>((right0 + 10) % 65535);
    FPlayer->SetOutputVolume(leftWanted, rightWanted);
    WORD left1 = 0;
    WORD right1 = 0;
    FPlayer->GetOutputVolume(left1, right1);
    FPlayer->SetOutputVolume(left0, right0);
    if (left1 != leftWanted || right1 != rightWanted) {
        Info += QStringLiteral(" (not controllable with this DeviceID driver)");
    }

    if (support & WAVECAPS_PITCH)
        Info += QStringLiteral(", Pitch");
    if (support & WAVECAPS_PLAYBACKRATE)
        Info += QStringLiteral(", Rate");
    if (support & WAVECAPS_SYNC)
        Info += QStringLiteral(", Synchronous Device");

    // Duplex: can the output and the input be open at once? The recorder's test run passes nothing on.
    FRecorder->SetTestMode(true);
    FRecorder->Close();
    const bool playerOpened = FPlayer->Open();
    bool recorderOpened = false;
    if (playerOpened) {
        recorderOpened = FRecorder->Open();
    }
    if (playerOpened && recorderOpened && FPlayer->DeviceOpen() && FRecorder->DeviceOpen()) {
        Info = QStringLiteral("Full-duplex support, ") + Info;
    } else {
        Info = QStringLiteral("Half-duplex support, ") + Info;
    }
    // Closing a recorder that did not open would replace the reason for half duplex with a notice.
    if (FRecorder->DeviceOpen()) {
        FRecorder->Close();
    }
    FRecorder->SetTestMode(false);
    PostMessageA(FPlayer->CloseWindow(), MM_WOM_CLOSE, 0, 0);
    return true;
}
