/*
 * Reads one mixer into a linked list of line records and uses that list to find the controls for
 * volume, mute and peak meter calls. LoadMixer opens the device, appends a head record with the
 * mixer's name, then each destination line followed by its source lines. Callers address a line by
 * its Destination and Source numbers; the record supplies the control IDs, while current values
 * are read from the device each time. The queries refuse to work until FLoaded is set, which
 * happens outside LoadMixer. Change messages arrive at the hidden window and are mapped back to a
 * line.
 */
#include "mixersettings.h"

#include <array>
#include <vector>

#include "Audio.h"

namespace {

// The field has a fixed size, so the scan stops at its capacity even if no terminator is found.
QString nameOf(const char* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != '\0') {
        ++length;
    }
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(length));
}

}  // namespace

TMixerSettings::TMixerSettings(TAudio* owner, int mixerId) : FAudio(owner) {
    // The window must exist before LoadMixer, which passes its handle to mixerOpen as the target
    // of change messages.
    FWindowHandle =
        AllocateHWnd([this](UINT message, WPARAM wParam, LPARAM lParam) { WndProc(message, wParam, lParam); });
    if (LoadMixer(mixerId)) {
        FLoaded = true;
    }
}

TMixerSettings::~TMixerSettings() {
    FLineNames.clear();
    // The mixer is closed while the window it reports to still exists.
    ReleaseModel();
    DeallocateHWnd(FWindowHandle);
}

void TMixerSettings::ReleaseModel() {
    // A first record implies an open mixer, because LoadMixer appends the head right after
    // mixerOpen succeeds. On an empty model there is no handle to close, so repeated calls do
    // nothing.
    if (FFirst) {
        FAudio->Sound().mixerClose(FMixerHandle);
        FMixerHandle = nullptr;
    }
    // Released front to back, so a long model does not recurse through every Next.
    while (FFirst) {
        FFirst = std::move(FFirst->Next);
    }
    m_last = nullptr;
}

TMixDetails& TMixerSettings::Append(std::unique_ptr<TMixDetails> record) {
    // The raw pointer is taken before ownership moves into the chain; m_last only observes the
    // tail and must be reset whenever the chain is released.
    TMixDetails* added = record.get();
    if (m_last == nullptr) {
        FFirst = std::move(record);
    } else {
        m_last->Next = std::move(record);
    }
    m_last = added;
    return *added;
}

bool TMixerSettings::LoadMixer(int MixerID) {
    // The old mixer is given up before the new one is tried, so a failure below does not bring it
    // back.
    ReleaseModel();
    SoundService& sound = FAudio->Sound();
    if (sound.mixerGetNumDevs() == 0) {
        return false;
    }
    MIXERCAPSA caps{};
    if (sound.mixerGetDevCapsA(static_cast<UINT>(MixerID), &caps, sizeof caps) != MMSYSERR_NOERROR) {
        return false;
    }
    HMIXER handle = nullptr;
    if (sound.mixerOpen(&handle, static_cast<UINT>(MixerID), FWindowHandle.get(), 0, CALLBACK_WINDOW) !=
        MMSYSERR_NOERROR) {
        return false;
    }
    // Stored before the lines are read: they are queried through it, and ReleaseModel needs it to
    // close the mixer after a partial load.
    FMixerHandle = handle;
    auto head = std::make_unique<TMixDetails>();
    head->Name = nameOf(caps.szPname, sizeof caps.szPname);
    Append(std::move(head));

    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEA destination{};
        destination.cbStruct = sizeof destination;
        destination.dwDestination = d;
        destination.dwSource = 0;
        if (sound.mixerGetLineInfoA(FMixerHandle, &destination, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) {
            return false;
        }
        // Decided by the destination and handed to its sources too, so a whole group carries the
        // same mark.
        const bool speakers = destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        ReadLineControls(destination, speakers);
        for (DWORD s = 0; s < destination.cConnections; ++s) {
            MIXERLINEA source{};
            source.cbStruct = sizeof source;
            source.dwDestination = d;
            source.dwSource = s;
            if (sound.mixerGetLineInfoA(FMixerHandle, &source, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) {
                // The records read so far stay in the list and the mixer stays open until the next
                // ReleaseModel.
                return false;
            }
            ReadLineControls(source, speakers);
        }
    }
    // A mixer without destinations counts as not loaded, although its head record remains.
    return caps.cDestinations > 0;
}

// Describes a transfer of one DWORD per channel. The array behind values must hold at least that
// many entries and outlive the mixer call, since only its address is stored.
void TMixerSettings::PrepareDetails(MIXERCONTROLDETAILS& details, DWORD controlId, DWORD channels, DWORD* values) {
    details.cbStruct = sizeof details;
    details.dwControlID = controlId;
    details.cChannels = channels;
    details.cMultipleItems = 0;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = values;
}

void TMixerSettings::ReadLineControls(const MIXERLINEA& line, bool speakers) {
    auto created = std::make_unique<TMixDetails>();
    created->Destination = static_cast<WORD>(line.dwDestination);
    // Numbers lines within a destination by looking at the previous record. For a destination with
    // two sources, the destination line gets 0 and the sources get 1 and 2, so the mixer's source
    // s is stored as s + 1. A new destination number starts again at 0.
    created->Source =
        (m_last != nullptr && m_last->Destination == created->Destination) ? static_cast<WORD>(m_last->Source + 1) : 0;
    created->Name = nameOf(line.szName, sizeof line.szName);
    created->Speakers = speakers;
    // Assumes no mute until a readable mute control clears the flag.
    created->Flags = mfNoMute;
    // Appended before the controls are queried, so a line with no controls, or with unreadable
    // ones, still keeps its number and name.
    TMixDetails& record = Append(std::move(created));
    if (line.cControls == 0) {
        return;
    }
    SoundService& sound = FAudio->Sound();
    // The query below fills one entry for each control of the line, so the array must be sized
    // from the same count.
    std::vector<MIXERCONTROLA> controls(line.cControls);
    MIXERLINECONTROLSA request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROLA);
    request.pamxctrl = controls.data();
    if (sound.mixerGetLineControlsA(FMixerHandle, &request, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR) {
        return;
    }
    // One value per channel of the line, and room for a left and a right value whatever the line reports.
    std::vector<DWORD> values(std::max<DWORD>(line.cChannels, 2), 0);
    MIXERCONTROLDETAILS details{};
    for (const MIXERCONTROLA& control : controls) {
        switch (control.dwControlType) {
            case MIXERCONTROL_CONTROLTYPE_VOLUME:
                PrepareDetails(details, control.dwControlID, line.cChannels, values.data());
                if (sound.mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) ==
                    MMSYSERR_NOERROR) {
                    // Stored only after a successful read. If a line has several readable volume
                    // controls, the last one wins.
                    record.VolumeID = control.dwControlID;
                    record.LeftVolume = static_cast<WORD>(values[0] & 0xFFFF);
                    if (line.cChannels == 1) {
                        record.MonoVolume = true;
                        record.Flags |= mfMonoVolume;
                    } else {
                        record.RightVolume = static_cast<WORD>(values[1] & 0xFFFF);
                    }
                    record.HasControls = true;
                    record.Flags |= mfVolume;
                }
                break;
            case MIXERCONTROL_CONTROLTYPE_MUTE:
                // One value stands for all channels of the line, whatever their number.
                PrepareDetails(details, control.dwControlID, 1, values.data());
                if (sound.mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) ==
                        MMSYSERR_NOERROR &&
                    record.MuteID == kNoControl) {
                    // Unlike volume, the first readable mute control is kept and later ones are
                    // ignored.
                    record.MuteID = control.dwControlID;
                    record.Muted = values[0] != 0;
                    record.HasControls = true;
                    record.Flags &= static_cast<WORD>(~mfNoMute);
                }
                break;
            case MIXERCONTROL_CONTROLTYPE_PEAKMETER:
                PrepareDetails(details, control.dwControlID, line.cChannels, values.data());
                if (sound.mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) ==
                    MMSYSERR_NOERROR) {
                    record.MeterID = control.dwControlID;
                    // A count above 0 is what GetPeakMeter looks for. HasControls is not set here,
                    // so a line with nothing but a meter gets an empty name in GetSources.
                    record.MeterChannels = line.cChannels == 1 ? 1 : 2;
                    record.Flags |= mfPeakMeter;
                }
                break;
            default:
                break;
        }
    }
}

const TMixDetails* TMixerSettings::Find(WORD Destination, WORD Source) const {
    for (const TMixDetails* record = FFirst.get(); record != nullptr; record = record->Next.get()) {
        if (record->Destination == Destination && record->Source == Source) {
            return record;
        }
    }
    return nullptr;
}

// Flags is set as soon as the line is found, even if a later read fails. Left and Right stay
// untouched on a line without a volume control, and Mute on one without a mute control, so callers
// should initialise them.
bool TMixerSettings::GetVolume(WORD Destination, WORD Source, WORD& Left, WORD& Right, bool& Mute, BYTE& Flags) {
    if (!FLoaded) {
        return false;
    }
    const TMixDetails* record = Find(Destination, Source);
    if (record == nullptr) {
        return false;
    }
    Flags = static_cast<BYTE>(record->Flags & 0xFF);
    SoundService& sound = FAudio->Sound();
    std::array<DWORD, 2> values{};
    MIXERCONTROLDETAILS details{};
    if (record->VolumeID < kNoControl) {
        // The array holds two values, so no more than two channels are requested; for a mono
        // control the left value is also returned as the right.
        PrepareDetails(details, record->VolumeID, record->MonoVolume ? 1 : 2, values.data());
        if (sound.mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
            FAudio->FErrorText = QStringLiteral("Volume GetControlError in Mixer");
            return false;
        }
        Left = static_cast<WORD>(values[0] & 0xFFFF);
        Right = record->MonoVolume ? Left : static_cast<WORD>(values[1] & 0xFFFF);
    }
    if (record->MuteID < kNoControl) {
        PrepareDetails(details, record->MuteID, 1, values.data());
        if (sound.mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
            FAudio->FErrorText = QStringLiteral("Mute GetControlError in Mixer");
            return false;
        }
        Mute = values[0] != 0;
    }
    return true;
}

// Writes to the device and leaves the record as it was loaded. Volume goes first: if the mute
// write then fails, the result is false but the new volume remains. Controls the line lacks are
// skipped and still give true.
bool TMixerSettings::SetVolume(WORD Destination, WORD Source, WORD Left, WORD Right, bool Mute) {
    if (!FLoaded) {
        return false;
    }
    const TMixDetails* record = Find(Destination, Source);
    if (record == nullptr) {
        return false;
    }
    SoundService& sound = FAudio->Sound();
    std::array<DWORD, 2> values{};
    MIXERCONTROLDETAILS details{};
    if (record->VolumeID < kNoControl) {
        // A mono control takes only the first value, so Right is ignored there.
        values = {Left, Right};
        PrepareDetails(details, record->VolumeID, record->MonoVolume ? 1 : 2, values.data());
        if (sound.mixerSetControlDetails(FMixerHandle, &details, MIXER_SETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
            FAudio->FErrorText = QStringLiteral("Volume SetControlError in Mixer");
            return false;
        }
    }
    if (record->MuteID < kNoControl) {
        values = {Mute ? 1u : 0u, 0};
        PrepareDetails(details, record->MuteID, 1, values.data());
        if (sound.mixerSetControlDetails(FMixerHandle, &details, MIXER_SETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
            FAudio->FErrorText = QStringLiteral("Mute SetControlError in Mixer");
            return false;
        }
    }
    return true;
}

// Does its own search instead of using Find because the record must also have a meter. Failures
// return false without changing FErrorText.
bool TMixerSettings::GetPeakMeter(WORD Destination, WORD Source, int& Left, int& Right) {
    if (!FLoaded) {
        return false;
    }
    const TMixDetails* record = nullptr;
    for (const TMixDetails* r = FFirst.get(); r != nullptr; r = r->Next.get()) {
        if (r->Destination == Destination && r->Source == Source && r->MeterChannels > 0) {
            record = r;
            break;
        }
    }
    if (record == nullptr) {
        return false;
    }
    std::array<DWORD, 2> values{};
    MIXERCONTROLDETAILS details{};
    PrepareDetails(details, record->MeterID, record->MeterChannels, values.data());
    if (FAudio->Sound().mixerGetControlDetailsA(FMixerHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR) {
        return false;
    }
    // Meter readings are signed: a raw value of 0xFFFFFFFF becomes -1.
    Left = static_cast<std::int32_t>(values[0]);
    Right = record->MeterChannels == 1 ? Left : static_cast<std::int32_t>(values[1]);
    return true;
}

QString TMixerSettings::GetLineName(WORD Destination, WORD Source) const {
    if (!FLoaded) {
        return {};
    }
    const TMixDetails* record = Find(Destination, Source);
    return record != nullptr ? record->Name : QString();
}

// The returned reference is to a list shared with GetSources; the next call of either one replaces
// its contents, so keep a copy if it is needed longer.
const QStringList& TMixerSettings::GetDestinations() {
    FLineNames.clear();
    if (!FLoaded || !FFirst) {
        return FLineNames;
    }
    // Starts behind the head record, which names the mixer and not a line.
    for (const TMixDetails* record = FFirst->Next.get(); record != nullptr; record = record->Next.get()) {
        if (record->Source == 0) {
            // The position is normally the destination number. The limit keeps the insertion in
            // range when entries are missing: destination 2 goes to position 1 if the list has one
            // name.
            FLineNames.insert(std::min<qsizetype>(record->Destination, FLineNames.size()), record->Name);
        }
    }
    return FLineNames;
}

const QStringList& TMixerSettings::GetSources(WORD Destination) {
    FLineNames.clear();
    if (!FLoaded || !FFirst) {
        return FLineNames;
    }
    for (const TMixDetails* record = FFirst.get(); record != nullptr; record = record->Next.get()) {
        if (record->Destination == Destination) {
            // A line without volume or mute gets an empty entry rather than none, so that list
            // positions keep matching Source numbers. Position 0 is the destination line itself.
            FLineNames.insert(std::min<qsizetype>(record->Source, FLineNames.size()),
                              record->HasControls ? record->Name : QString());
        }
    }
    return FLineNames;
}

bool TMixerSettings::GetMixerInfo(QString& Name, QString& Info) {
    Name.clear();
    Info.clear();
    if (!FLoaded) {
        return false;
    }
    const UINT devices = FAudio->Sound().mixerGetNumDevs();
    if (devices == 0) {
        Info = QStringLiteral("Mixer not present");
        return false;
    }
    if (!FFirst) {
        Info = QStringLiteral("Mixer not Present");
        return false;
    }
    Name = FFirst->Name;
    Info = QStringLiteral("Mixer devices present: %1. DeviceID %2 has:").arg(devices).arg(FAudio->MixerDeviceID());
    int i = 0;
    for (const TMixDetails* record = FFirst->Next.get(); record != nullptr; record = record->Next.get()) {
        // The counter holds the next destination expected. For records of destinations 0, 0, 0, 1
        // the first starts a text line and raises it to 1, the next two are added with commas, and
        // the fourth starts a new line.
        if (record->Destination == i) {
            Info += QStringLiteral("\r\n") + record->Name + QStringLiteral(": ");
            ++i;
        } else {
            Info += record->Name + QStringLiteral(", ");
        }
    }
    return true;
}

void TMixerSettings::WndProc(UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message != MM_MIXM_CONTROL_CHANGE || !FLoaded || !FAudio->OnMixerChange) {
        return;
    }
    // This message carries the ID of the changed control in lParam.
    const auto control = static_cast<DWORD>(lParam);
    for (const TMixDetails* record = FFirst.get(); record != nullptr; record = record->Next.get()) {
        // Meter IDs are not compared, so only volume and mute changes reach the event. The new
        // value is not passed on; a handler can get it from GetVolume.
        if (record->VolumeID == control || record->MuteID == control) {
            FAudio->OnMixerChange(this, record->Destination, record->Source);
            // Must follow the callback directly: a handler that changes MixerDeviceID releases the
            // records this loop is walking.
            return;
        }
    }
}
