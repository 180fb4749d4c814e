// TMixerSettings: the component's access to one mixer of the sound service.
//
// It opens the mixer numbered by the component's MixerDeviceID and builds a line model: a head record for the
// mixer itself, then for each destination its own line followed by its source lines, each with the ids of its
// volume, mute and peak-meter controls. Queries address a line by (Destination, Source): Source 0 is the
// destination line itself, Source k its k-th source line. The model's volumes and mute are a snapshot taken
// while it was built; every query reads the live values from the mixer.
//
// Everything runs on the GUI thread; the mixer's control-change notifications arrive at the object's hidden
// window and become the component's OnMixerChange. The queries that run on every meter tick (GetPeakMeter,
// GetVolume, SetVolume) walk the short list and make one or two calls, without allocating or building text.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "hiddenwindow.h"
#include "winmm.h"

class TAudio;

using TNotifyMixerChange = std::function<void(QObject* Sender, WORD Destination, WORD Source)>;

// Line bits of TMixDetails::Flags.
inline constexpr WORD mfNoMute = 0x80;
inline constexpr WORD mfMonoVolume = 0x40;
inline constexpr WORD mfVolume = 0x20;
inline constexpr WORD mfPeakMeter = 0x10;

// The id that stands for "no such control".
inline constexpr DWORD kNoControl = 0xFFFF;

// One line of the model (or, first, the mixer itself with Destination = Source = 0xFFFF).
struct TMixDetails {
    WORD Destination = 0xFFFF;
    WORD Source = 0xFFFF;
    QString Name;
    DWORD VolumeID = kNoControl;
    DWORD MuteID = kNoControl;
    DWORD MeterID = kNoControl;
    WORD LeftVolume = 0;
    WORD RightVolume = 0;
    WORD MeterChannels = 0;  // 0 none, 1 on a one-channel line, 2 on a line of two or more channels
    WORD Flags = 0;
    bool Muted = false;
    bool MonoVolume = false;
    bool Speakers = false;
    bool HasControls = false;
    std::unique_ptr<TMixDetails> Next;
};

class TMixerSettings final : public QObject {
public:
    // Creates the object's window and loads mixer `mixerId`; FLoaded tells whether that load succeeded.
    TMixerSettings(TAudio* owner, int mixerId);
    // Closes the mixer and releases the model and the window.
    ~TMixerSettings() override;

    // Releases the present model (closing its mixer), opens mixer `MixerID` and reads all of its lines.
    // True when the mixer was opened and every destination and source line read.
    bool LoadMixer(int MixerID);

    // Name: the mixer's product name; Info: "Mixer devices present: n. DeviceID m has:" and a text line per
    // destination with its sources. False with empty texts without a model, or with a notice in Info.
    bool GetMixerInfo(QString& Name, QString& Info);
    // Item d: the name of destination d.
    const QStringList& GetDestinations();
    // Item k: line (Destination, k), item 0 the destination itself; a line without volume or mute control
    // is listed with an empty text.
    const QStringList& GetSources(WORD Destination);
    // The line's name; empty when there is no such line.
    [[nodiscard]] QString GetLineName(WORD Destination, WORD Source) const;
    // True when the line has a peak meter and it was read; Right = Left on a one-channel line.
    bool GetPeakMeter(WORD Destination, WORD Source, int& Left, int& Right);
    // True when the line exists and its volume and mute controls (those it has) were read. Flags: the low
    // eight line bits. Left, Right and Mute are written only for the controls the line has.
    bool GetVolume(WORD Destination, WORD Source, WORD& Left, WORD& Right, bool& Mute, BYTE& Flags);
    // True when the line exists and its volume and mute controls (those it has) were written; a one-channel
    // volume gets Left only.
    bool SetVolume(WORD Destination, WORD Source, WORD Left, WORD Right, bool Mute);

    [[nodiscard]] bool Loaded() const { return FLoaded; }
    // The head record (the mixer itself), or null while no mixer is open.
    [[nodiscard]] const TMixDetails* First() const { return FFirst.get(); }
    [[nodiscard]] HWND WindowHandle() const { return FWindowHandle.get(); }

private:
    friend class TAudio;

    void WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    void ReadLineControls(const MIXERLINEA& line, bool speakers);
    TMixDetails& Append(std::unique_ptr<TMixDetails> record);
    void ReleaseModel();
    [[nodiscard]] const TMixDetails* Find(WORD Destination, WORD Source) const;
    static void PrepareDetails(MIXERCONTROLDETAILS& details, DWORD controlId, DWORD channels, DWORD* values);

    TAudio* FAudio;
    HMIXER FMixerHandle = nullptr;
    std::unique_ptr<TMixDetails> FFirst;
    TMixDetails* m_last = nullptr;
    bool FLoaded = false;
    std::unique_ptr<HiddenWindow> FWindowHandle;
    QStringList FLineNames;
};
