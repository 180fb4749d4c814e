// The records, constants and result codes of the sound service that the audio component speaks.
//
// The names and numbers are those of the classic multimedia wave and mixer API, so that the component reads
// like the recorder it has always been; everything here is written from what the component relies on, not
// taken from any platform header. Record layouts are little-endian and, where the component exchanges them
// byte for byte (the wave format record), packed without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using MMRESULT = UINT;
using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

class HiddenWindow;
// A window handle names a hidden window (platform/sound/hiddenwindow.h) that receives posted messages.
using HWND = HiddenWindow*;

struct HWAVEIN__;
struct HWAVEOUT__;
// Opaque device handles; a backend decides what they point at. nullptr is never a valid open handle.
using HWAVEIN = HWAVEIN__*;
using HWAVEOUT = HWAVEOUT__*;

// Device number that selects the system's default device (the "wave mapper"). A signed device number of -1
// converts to it.
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// Result codes: 0 is success, everything else an error number for the error-text calls.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;

// Message numbers posted to the window given at opening.
inline constexpr UINT WM_QUERYENDSESSION = 17;
inline constexpr UINT MM_WOM_OPEN = 955;
inline constexpr UINT MM_WOM_CLOSE = 956;
inline constexpr UINT MM_WOM_DONE = 957;
inline constexpr UINT MM_WIM_OPEN = 958;
inline constexpr UINT MM_WIM_CLOSE = 959;
inline constexpr UINT MM_WIM_DATA = 960;
inline constexpr UINT MM_MIXM_LINE_CHANGE = 976;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 977;

// Open flags.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;

// Header flags (WAVEHDR::dwFlags), kept by the backend.
inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_BEGINLOOP = 0x04;
inline constexpr DWORD WHDR_ENDLOOP = 0x08;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

// Format bits of a capability record (dwFormats): rate 11.025 (1), 22.05 (2), 44.1 (4) kHz; M/S mono or
// stereo; 08/16 bits per sample.
inline constexpr DWORD WAVE_FORMAT_1M08 = 0x0001;
inline constexpr DWORD WAVE_FORMAT_1S08 = 0x0002;
inline constexpr DWORD WAVE_FORMAT_1M16 = 0x0004;
inline constexpr DWORD WAVE_FORMAT_1S16 = 0x0008;
inline constexpr DWORD WAVE_FORMAT_2M08 = 0x0010;
inline constexpr DWORD WAVE_FORMAT_2S08 = 0x0020;
inline constexpr DWORD WAVE_FORMAT_2M16 = 0x0040;
inline constexpr DWORD WAVE_FORMAT_2S16 = 0x0080;
inline constexpr DWORD WAVE_FORMAT_4M08 = 0x0100;
inline constexpr DWORD WAVE_FORMAT_4S08 = 0x0200;
inline constexpr DWORD WAVE_FORMAT_4M16 = 0x0400;
inline constexpr DWORD WAVE_FORMAT_4S16 = 0x0800;

// Support bits of a capability record (dwSupport).
inline constexpr DWORD WAVECAPS_PITCH = 0x0001;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// The PCM wave format record: 18 bytes, packed.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// A buffer header. Its eight fields are those of the classic record; three of them hold pointers, so the
// record is 32 bytes on a 32-bit build and 48 bytes on a 64-bit one. Callers pass sizeof(WAVEHDR) as the size.
struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
static_assert(sizeof(WAVEHDR) == (sizeof(void*) == 4 ? 32 : 48));
inline constexpr UINT kWaveHdrSize = sizeof(WAVEHDR);

inline constexpr std::size_t MAXPNAMELEN = 32;

// The wave-output capability record: 52 bytes.
struct WAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);

// The English text for a result code, as the error-text calls give it; empty for an unknown code.
[[nodiscard]] const char* mmErrorText(MMRESULT code);

// Copies the text of `code` into `text` (at most cchText bytes, always terminated when cchText > 0).
// Returns MMSYSERR_NOERROR, MMSYSERR_BADERRNUM for an unknown code (text then empty) or MMSYSERR_INVALPARAM.
MMRESULT copyErrorText(MMRESULT code, char* text, UINT cchText);

// ---------------------------------------------------------------------------------------------------------
// Mixer records and constants.

struct HMIXER__;
// Opaque mixer handle; a backend decides what it points at.
using HMIXER = HMIXER__*;

inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;

inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 1;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;

// Component types of mixer lines: destinations count from 0, sources from 0x1000.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

// Control types the component records; every other type is ignored by it.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
// Two further types a mixer may report (a bass and an on/off switch), for tests that need "other" controls.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;

inline constexpr std::size_t MIXER_SHORT_NAME_CHARS = 16;
inline constexpr std::size_t MIXER_LONG_NAME_CHARS = 64;

// The mixer capability record: 48 bytes.
struct MIXERCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};
static_assert(sizeof(MIXERCAPSA) == 48);

// A mixer line: 168 bytes on a 32-bit build; dwUser is pointer-sized, so a 64-bit build is larger.
struct MIXERLINEA {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        UINT vDriverVersion;
        char szPname[MAXPNAMELEN];
    } Target;
};
static_assert(sizeof(void*) != 4 || sizeof(MIXERLINEA) == 168);

// One control description: 148 bytes.
struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    DWORD Bounds[6];
    DWORD Metrics[6];
};
static_assert(sizeof(MIXERCONTROLA) == 148);

// The request for a line's controls: 24 bytes on a 32-bit build (it holds a pointer).
struct MIXERLINECONTROLSA {
    DWORD cbStruct;
    DWORD dwLineID;
    DWORD dwControlID;  // also the control type, for requests by type
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};
static_assert(sizeof(void*) != 4 || sizeof(MIXERLINECONTROLSA) == 24);

// The request for a control's values: 24 bytes on a 32-bit build (it holds a pointer). paDetails points at
// cChannels values of cbDetails (4) bytes each, element 0 being the left channel.
struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    DWORD cMultipleItems;
    DWORD cbDetails;
    void* paDetails;
};
static_assert(sizeof(void*) != 4 || sizeof(MIXERCONTROLDETAILS) == 24);
