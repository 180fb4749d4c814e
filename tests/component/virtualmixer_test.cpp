// The virtual card's mixers against the mixer part of the sound-service contract (platform/sound/soundservice.h)
// and the card's own (platform/sound/virtual/virtualcard.h, virtualmixer.h): line and control records, channel
// counts, values acting on the bound inputs, peak meters, change messages, faults and the JSON description.
// Everything runs on the Manual clock; posted messages are delivered with ProcessMessages().
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hiddenwindow.h"
#include "inbox.h"
#include "virtualcard.h"
#include "virtualsignal.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Builds the message a window must receive when control `id` changes. `handle` is the handle of
// the open that receives the message, not of the writer, so with several opens of one mixer the
// expected wParam differs from inbox to inbox while the lParam is the same.
Posted changeOf(HMIXER handle, DWORD id) {
    return {MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(handle), static_cast<LPARAM>(id)};
}

// With `values` left empty the card picks the starting values itself. The tests below rely on
// 65535 per channel for a volume, a single 0 for a mute and 0 per channel for a peak meter.
VirtualControl control(VirtualControl::Type type, std::vector<DWORD> values = {}) {
    VirtualControl made;
    made.type = type;
    made.values = std::move(values);
    return made;
}

// Makes a control that the card only stores and lists. `type` is the raw MIXERCONTROL_CONTROLTYPE_
// number, which the control listing reports unchanged.
VirtualControl other(DWORD type) {
    VirtualControl made = control(VirtualControl::Type::Other);
    made.otherType = type;
    return made;
}

// `input` is the index of the card input that the line's volume, mute and meter work on. With
// std::nullopt the line is unbound: its values are kept and announced, but they reach no input and
// its meter stays at 0 unless it is set from outside.
VirtualLine line(std::string name, DWORD type, DWORD channels, std::optional<UINT> input,
                 std::vector<VirtualControl> controls) {
    return VirtualLine{std::move(name), type, channels, input, std::move(controls)};
}

using T = VirtualControl::Type;

// Input 0 loops the stereo frame (20000, -10000), input 1 the frame (-3000, -32768).
//
// Mixer 0 "Test Mixer" (control ids in brackets):
//   destination 0 "Recording", wave-in, 2 channels, input 0: volume [1], mute [2], peak [3]
//     source 0 "Line", line, 2 channels, input 0: volume [4], bass [5], mute [6], peak [7]
//     source 1 "Mic", microphone, 1 channel, input 1: volume [8], mute [9], peak [10]
//   destination 1 "Surround", speakers, 6 channels, unbound: volume [11] (1..6), on/off [12], peak [13]
// Mixer 1 "Second":
//   destination 0 "Out", 2 channels, unbound: volume [14], mute [15]
VirtualCardDescription mixerCard() {
    // Control ids are numbered from 1 through the whole card: a destination's own controls first,
    // then those of its sources, then the next destination, then the next mixer. Adding, removing
    // or moving a control here shifts the ids after it, so the constants below and the literal
    // results in the tests must move with it.
    VirtualCardDescription description;
    VirtualInput first;
    first.signal.kind = VirtualSignal::Kind::Samples;
    first.signal.samples = {20000, -10000};
    // The sample list is interleaved, so two samples with two channels make one frame, left then
    // right. As that one frame loops, every recorded frame of an input is the same wherever a
    // recording starts.
    first.signal.sampleChannels = 2;
    // Copied from the first input to take over its kind and channel count; only the samples
    // differ. -32768 is there because its magnitude does not fit in a 16-bit sample, which the
    // meter and rounding checks make use of.
    VirtualInput second = first;
    second.signal.samples = {-3000, -32768};
    description.inputs = {first, second};
    description.outputs = {VirtualOutput{}, VirtualOutput{}};

    VirtualMixer mixer;
    mixer.name = "Test Mixer";
    mixer.destinations.push_back(VirtualDestination{
        line("Recording", MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, 0,
             {control(T::Volume), control(T::Mute), control(T::PeakMeter)}),
        {line("Line", MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0,
              {control(T::Volume), other(MIXERCONTROL_CONTROLTYPE_BASS), control(T::Mute), control(T::PeakMeter)}),
         line("Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 1,
              {control(T::Volume), control(T::Mute), control(T::PeakMeter)})}});
    // Six different starting values show at once if channels are swapped or if one value is spread
    // over all. The empty source list makes source 0 of destination 1 a line that does not exist.
    mixer.destinations.push_back(VirtualDestination{
        line("Surround", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 6, std::nullopt,
             {control(T::Volume, {1, 2, 3, 4, 5, 6}), other(MIXERCONTROL_CONTROLTYPE_ONOFF), control(T::PeakMeter)}),
        {}});
    VirtualMixer secondMixer;
    secondMixer.name = "Second";
    secondMixer.destinations.push_back(VirtualDestination{
        line("Out", MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, 2, std::nullopt, {control(T::Volume), control(T::Mute)}),
        {}});
    description.mixers = {mixer, secondMixer};
    return description;
}

// Control ids of mixerCard().
constexpr DWORD kRecVolume = 1, kRecMute = 2, kRecPeak = 3;
// These numbers restate the order in mixerCard() and are not computed from it. Ids 9, 12 and 15
// have no constant because no test addresses those controls by number.
constexpr DWORD kLineVolume = 4, kLineBass = 5, kLineMute = 6, kLinePeak = 7;
constexpr DWORD kMicVolume = 8, kMicPeak = 10;
constexpr DWORD kSurroundVolume = 11, kSurroundPeak = 13;
constexpr DWORD kSecondVolume = 14;

// Fills the structure by position, so the order must stay that of MIXERCONTROLDETAILS; the fourth
// value is the item count, which has to be 0 for these controls. Only the pointer is stored:
// `values` must hold `channels` entries and stay alive until the call is done.
MIXERCONTROLDETAILS detailsOf(DWORD id, DWORD channels, DWORD* values) {
    return MIXERCONTROLDETAILS{sizeof(MIXERCONTROLDETAILS), id, channels, 0, sizeof(DWORD), values};
}

// Everything but the size and the two indexes is zero. Tests of refused calls depend on that: a
// cChannels or cControls that is still 0 afterwards shows that nothing was written.
MIXERLINEA lineRequest(DWORD destination, DWORD source) {
    MIXERLINEA request{};
    request.cbStruct = sizeof request;
    request.dwDestination = destination;
    request.dwSource = source;
    return request;
}

// Gives each test a fresh card with one open handle on mixer 0 that reports to `inbox`. Tests
// therefore start with openMixers() at 1, and changes made on mixer 0 arrive in `inbox` until they
// are taken.
class VirtualMixerTest : public ::testing::Test {
protected:
    VirtualMixerTest() : card(mixerCard(), VirtualCard::ClockMode::Manual) {
        // An EXPECT, because GoogleTest's fatal assertions return from the enclosing function and
        // cannot be used in a constructor.
        EXPECT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&handle, 0, inbox.hwnd(), 0, CALLBACK_WINDOW));
    }

    // Reads `channels` values of control `id` through `through` (the fixture's handle by default).
    MMRESULT get(DWORD id, DWORD channels, std::vector<DWORD>& values, HMIXER through = nullptr) {
        // The marker value makes a call that reports success without writing stand out, since none
        // of the expected readings equals it. With 0 channels the vector is empty and data() may
        // be null.
        values.assign(channels, 0xDEADBEEF);
        MIXERCONTROLDETAILS details = detailsOf(id, channels, values.data());
        return card.mixerGetControlDetailsA(through != nullptr ? through : handle, &details,
                                            MIXER_GETCONTROLDETAILSF_VALUE);
    }
    // Shorthand for reads that must succeed through the fixture's handle. It is a real read, so on
    // a peak meter it also resets the held peak; use controlValue() to look without resetting.
    std::vector<DWORD> get(DWORD id, DWORD channels) {
        std::vector<DWORD> values;
        EXPECT_EQ(MMSYSERR_NOERROR, get(id, channels, values)) << "control " << id;
        return values;
    }
    // The number of values is the channel count of the request: {1} is the one-channel form that
    // sets the whole line, {1, 1} addresses both channels of a stereo line. The vector is taken by
    // value because the request needs a pointer to writable memory.
    MMRESULT set(DWORD id, std::vector<DWORD> values, HMIXER through = nullptr) {
        MIXERCONTROLDETAILS details = detailsOf(id, static_cast<DWORD>(values.size()), values.data());
        return card.mixerSetControlDetails(through != nullptr ? through : handle, &details,
                                           MIXER_SETCONTROLDETAILSF_VALUE);
    }

    // Records `frames` stereo 16-bit frames of input `device` at 1 kHz.
    std::vector<std::int16_t> record(UINT device, DWORD frames) {
        // The fields must agree with each other: 2 channels of 16 bits make a 4-byte frame, and
        // 1000 frames a second make 4000 bytes a second.
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 1000, 4000, 4, 16, 0};
        // Filled with a pattern so that samples the card failed to deliver do not look like
        // silence.
        std::vector<std::int16_t> samples(2 * frames, 0x5555);
        WAVEHDR header{};
        header.lpData = reinterpret_cast<char*>(samples.data());
        header.dwBufferLength = 4 * frames;
        HWAVEIN in = nullptr;
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInOpen(&in, device, &format, nullptr, 0, 0));
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInPrepareHeader(in, &header, kWaveHdrSize));
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInAddBuffer(in, &header, kWaveHdrSize));
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInStart(in));
        // On the Manual clock no data arrives until time is advanced. Advancing by exactly the
        // length of the buffer, 3 ms for 3 frames at 1000 Hz, fills it completely, which the byte
        // count below confirms. The delivery also feeds the peak meters bound to this input, so
        // the meter tests call record() and ignore its result.
        card.advance(VirtualCard::durationOfFrames(frames, 1000));
        EXPECT_EQ(header.dwBytesRecorded, 4 * frames);
        // The reset comes before the close because a wave input that still has queued buffers
        // refuses to close.
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInReset(in));
        EXPECT_EQ(MMSYSERR_NOERROR, card.waveInClose(in));
        return samples;
    }

    // The order of these members matters. The window must exist before the constructor body passes
    // it to mixerOpen(), and since members are destroyed in reverse order, it outlives the card
    // that posts to it.
    Inbox inbox;
    VirtualCard card;
    HMIXER handle = nullptr;
};

// --- capabilities, opening, closing ---

TEST_F(VirtualMixerTest, CapsNameEachMixerAndCountItsDestinations) {
    EXPECT_EQ(card.mixerGetNumDevs(), 2u);
    MIXERCAPSA caps;
    // Filled with non-zero bytes so that a field the call leaves unwritten, or a name without its
    // terminator, cannot pass as a zero.
    std::memset(&caps, 0x7F, sizeof caps);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetDevCapsA(0, &caps, sizeof caps));
    EXPECT_STREQ(caps.szPname, "Test Mixer");
    EXPECT_EQ(caps.cDestinations, 2u);
    EXPECT_EQ(caps.wMid, 0);
    EXPECT_EQ(caps.fdwSupport, 0u);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetDevCapsA(1, &caps, sizeof caps));
    EXPECT_STREQ(caps.szPname, "Second");
    EXPECT_EQ(caps.cDestinations, 1u);
    // Device ids run from 0, so with two mixers 2 is the first one out of range.
    EXPECT_EQ(MMSYSERR_BADDEVICEID, card.mixerGetDevCapsA(2, &caps, sizeof caps));
    // A size that is larger than the structure is refused as well, not just one that is too small.
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerGetDevCapsA(0, &caps, sizeof caps + 4));

    VirtualCardDescription longName;
    // szPname holds 32 characters including the terminator, so 31 of the 40 remain. The mixer has
    // no destinations, which is allowed and gives a count of 0.
    longName.mixers.push_back(VirtualMixer{std::string(40, 'm'), {}});
    VirtualCard other(longName, VirtualCard::ClockMode::Manual);
    ASSERT_EQ(MMSYSERR_NOERROR, other.mixerGetDevCapsA(0, &caps, sizeof caps));
    EXPECT_EQ(std::string(caps.szPname), std::string(31, 'm'));
    EXPECT_EQ(caps.cDestinations, 0u);

    // On a card without mixers even device 0 is out of range, so opening it fails with the same
    // code as any other bad id.
    VirtualCard none(VirtualCardDescription{}, VirtualCard::ClockMode::Manual);
    HMIXER h = nullptr;
    EXPECT_EQ(none.mixerGetNumDevs(), 0u);
    EXPECT_EQ(MMSYSERR_BADDEVICEID, none.mixerOpen(&h, 0, nullptr, 0, 0));
}

TEST_F(VirtualMixerTest, EachOpenIsItsOwnHandleUntilClosed) {
    HMIXER second = nullptr;
    HMIXER silent = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&second, 0, inbox.hwnd(), 0, CALLBACK_WINDOW));
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&silent, 0, nullptr, 0, 0));
    EXPECT_NE(second, handle);
    EXPECT_NE(silent, second);
    // The fixture's own open counts too: one from the constructor and two from here.
    EXPECT_EQ(card.openMixers(), 3);

    HMIXER refused = nullptr;
    EXPECT_EQ(MMSYSERR_BADDEVICEID, card.mixerOpen(&refused, 2, inbox.hwnd(), 0, CALLBACK_WINDOW));
    // Asking for window messages without giving a window is an error, whereas the null window of
    // `silent` is fine because that open passes no callback flag.
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerOpen(&refused, 0, nullptr, 0, CALLBACK_WINDOW));
    // The window is good here; the extra flag bit alone causes the refusal.
    EXPECT_EQ(MMSYSERR_INVALFLAG, card.mixerOpen(&refused, 0, inbox.hwnd(), 0, CALLBACK_WINDOW | 0x00020000));
    // All three failed opens shared this variable, so it also shows that none of them wrote a
    // handle.
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(card.openMixers(), 3);

    EXPECT_EQ(MMSYSERR_NOERROR, card.mixerClose(second));
    EXPECT_EQ(card.openMixers(), 2);
    MIXERLINEA request = lineRequest(0, 0);
    std::vector<DWORD> values;
    // The request is deliberately poor, with a count of 0 and no array. The expected answer is
    // still the invalid handle, so the handle has to be judged before the contents of the request.
    MIXERLINECONTROLSA controls{sizeof(MIXERLINECONTROLSA), 0x10000, 0, 0, sizeof(MIXERCONTROLA), nullptr};
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.mixerClose(second));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.mixerGetLineInfoA(second, &request, MIXER_GETLINEINFOF_DESTINATION));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, card.mixerGetLineControlsA(second, &controls, MIXER_GETLINECONTROLSF_ALL));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, get(kRecVolume, 2, values, second));
    EXPECT_EQ(MMSYSERR_INVALHANDLE, set(kRecVolume, {1, 1}, second));
    // The handle without a window works and is told nothing.
    EXPECT_EQ(MMSYSERR_NOERROR, get(kRecVolume, 2, values, silent));
    EXPECT_EQ(MMSYSERR_NOERROR, card.mixerClose(silent));
    // Covers the whole test: opening, closing, reading and the write refused on the closed handle
    // must not have posted anything to the window.
    EXPECT_TRUE(inbox.take().empty());
}

// --- lines ---

struct LineCase {
    // The query flag, MIXER_GETLINEINFOF_DESTINATION or MIXER_GETLINEINFOF_SOURCE, or an
    // unsupported number for the refusal case. It decides whether `source` matters.
    DWORD form;
    DWORD destination;
    DWORD source;
    MMRESULT result;
    // The fields from here on have defaults so that a refused case can stop after its result; they
    // are compared for successful cases only.
    const char* name = "";
    DWORD componentType = 0;
    DWORD channels = 0;
    // The number of sources that feed a destination: 2 for "Recording", 0 for "Surround". A source
    // line has 0.
    DWORD connections = 0;
    DWORD controls = 0;
};

TEST_F(VirtualMixerTest, LineInfoDescribesDestinationsAndSourcesAndRefusesLinesThatDoNotExist) {
    constexpr DWORD D = MIXER_GETLINEINFOF_DESTINATION;
    constexpr DWORD S = MIXER_GETLINEINFOF_SOURCE;
    const LineCase cases[] = {
        {D, 0, 7, MMSYSERR_NOERROR, "Recording", MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, 2, 3},
        {D, 1, 0, MMSYSERR_NOERROR, "Surround", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 6, 0, 3},
        {S, 0, 0, MMSYSERR_NOERROR, "Line", MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0, 4},
        {S, 0, 1, MMSYSERR_NOERROR, "Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 0, 3},
        {D, 2, 0, MIXERR_INVALLINE},
        {S, 0, 2, MIXERR_INVALLINE},
        {S, 1, 0, MIXERR_INVALLINE},
        {S, 2, 0, MIXERR_INVALLINE},
        {2, 0, 0, MMSYSERR_INVALFLAG},
    };
    // Gathers the ids of the four lines that exist. If two lines shared an id the set would end up
    // smaller than 4, and a control listing, which finds its line by id alone, could not tell them
    // apart.
    std::set<DWORD> lineIds;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.form) + "/" + std::to_string(c.destination) + "/" + std::to_string(c.source));
        MIXERLINEA line = lineRequest(c.destination, c.source);
        ASSERT_EQ(c.result, card.mixerGetLineInfoA(handle, &line, c.form));
        if (c.result != MMSYSERR_NOERROR) {
            EXPECT_EQ(line.dwDestination, c.destination);  // left as it was
            // lineRequest() zeroes this field and every line in the table has at least one
            // channel, so 0 means that the refused call filled in nothing.
            EXPECT_EQ(line.cChannels, 0u);
            continue;
        }
        EXPECT_EQ(line.cbStruct, sizeof line);
        EXPECT_STREQ(line.szName, c.name);
        EXPECT_STREQ(line.szShortName, c.name);
        EXPECT_EQ(line.dwDestination, c.destination);
        // A destination query ignores the source index it is given and reports 0: the first case
        // asks with source 7 and must get 0 back.
        EXPECT_EQ(line.dwSource, c.form == S ? c.source : 0u);
        EXPECT_EQ(line.dwComponentType, c.componentType);
        EXPECT_EQ(line.cChannels, c.channels);
        EXPECT_EQ(line.cConnections, c.connections);
        EXPECT_EQ(line.cControls, c.controls);
        // 0 must stay free because a control listing treats line id 0 as no line.
        EXPECT_NE(line.dwLineID, 0u);
        lineIds.insert(line.dwLineID);
    }
    EXPECT_EQ(lineIds.size(), 4u);  // one id per line

    MIXERLINEA wrongSize = lineRequest(0, 0);
    // The size field is how the callee recognises the structure, so a smaller size is refused even
    // though the memory behind it is complete.
    wrongSize.cbStruct = sizeof wrongSize - 8;
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerGetLineInfoA(handle, &wrongSize, D));
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerGetLineInfoA(handle, nullptr, D));
}

// szName has room for 64 characters and szShortName for 16, each including the terminator. A name
// of 70 characters overflows both, leaving 63 and 15. Both fields are cut from the same name, as
// the description has no separate short one.
TEST(VirtualMixerNames, LongLineNamesAreCutToTheirFields) {
    VirtualCardDescription description;
    description.mixers.push_back(
        VirtualMixer{"M", {VirtualDestination{line(std::string(70, 'n'), 0, 2, std::nullopt, {}), {}}}});
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    HMIXER handle = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&handle, 0, nullptr, 0, 0));
    MIXERLINEA line = lineRequest(0, 0);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineInfoA(handle, &line, MIXER_GETLINEINFOF_DESTINATION));
    EXPECT_EQ(std::string(line.szName), std::string(63, 'n'));
    EXPECT_EQ(std::string(line.szShortName), std::string(15, 'n'));
    EXPECT_EQ(line.cControls, 0u);
}

// --- controls ---

TEST_F(VirtualMixerTest, ALinesControlsComeInDescriptionOrderWithTheirIdsAndTypes) {
    MIXERLINEA line = lineRequest(0, 0);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineInfoA(handle, &line, MIXER_GETLINEINFOF_SOURCE));
    // The array is sized from the line query because a listing of all controls accepts only the
    // exact count. The usual order of calls is therefore line information first, then the controls
    // by the line id it returned.
    std::vector<MIXERCONTROLA> controls(line.cControls);
    MIXERLINECONTROLSA request{sizeof request, line.dwLineID,         0,
                               line.cControls, sizeof(MIXERCONTROLA), controls.data()};
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineControlsA(handle, &request, MIXER_GETLINECONTROLSF_ALL));
    const DWORD types[] = {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_BASS,
                           MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLTYPE_PEAKMETER};
    for (int i = 0; i < 4; ++i) {
        const MIXERCONTROLA& c = controls[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.cbStruct, sizeof(MIXERCONTROLA));
        // "Line" starts at id 4, so its four controls must be 4, 5, 6 and 7, without gaps.
        EXPECT_EQ(c.dwControlID, kLineVolume + static_cast<DWORD>(i));
        EXPECT_EQ(c.dwControlID, card.controlId(0, 0, 1, i));
        EXPECT_EQ(c.dwControlType, types[i]);
        EXPECT_GT(std::strlen(c.szName), 0u);
    }
    // The bounds of a volume match the 16-bit range its values are kept in, 0 for silence to 65535
    // for full volume.
    EXPECT_EQ(controls[0].Bounds[0], 0u);
    EXPECT_EQ(controls[0].Bounds[1], 65535u);

    // Ids run on over lines and mixers; 0 is no control.
    EXPECT_EQ(card.controlId(0, 0, 0, 0), kRecVolume);
    EXPECT_EQ(card.controlId(0, 0, 2, 2), kMicPeak);
    EXPECT_EQ(card.controlId(0, 1, 0, 2), kSurroundPeak);
    EXPECT_EQ(card.controlId(1, 0, 0, 0), kSecondVolume);
    // Each of these four goes one step too far in a different argument: a fifth control on "Line",
    // a third source, a third destination and a third mixer.
    EXPECT_EQ(card.controlId(0, 0, 1, 4), 0u);
    EXPECT_EQ(card.controlId(0, 0, 3, 0), 0u);
    EXPECT_EQ(card.controlId(0, 2, 0, 0), 0u);
    EXPECT_EQ(card.controlId(2, 0, 0, 0), 0u);

    // The other type given in the description is what the listing reports.
    MIXERLINEA surround = lineRequest(1, 0);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineInfoA(handle, &surround, MIXER_GETLINEINFOF_DESTINATION));
    std::vector<MIXERCONTROLA> three(3);
    MIXERLINECONTROLSA second{sizeof second, surround.dwLineID, 0, 3, sizeof(MIXERCONTROLA), three.data()};
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineControlsA(handle, &second, MIXER_GETLINECONTROLSF_ALL));
    EXPECT_EQ(three[1].dwControlType, MIXERCONTROL_CONTROLTYPE_ONOFF);
}

TEST_F(VirtualMixerTest, AControlListingRequestMustMatchTheLine) {
    MIXERLINEA line = lineRequest(0, 0);
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineInfoA(handle, &line, MIXER_GETLINEINFOF_DESTINATION));
    std::vector<MIXERCONTROLA> controls(4);
    // The request that each case copies and then spoils in one field. The array has room for 4
    // records although the line has 3 controls, so the "too many" case describes memory that
    // really exists.
    const MIXERLINECONTROLSA good{sizeof good, line.dwLineID, 0, 3, sizeof(MIXERCONTROLA), controls.data()};
    const struct {
        const char* name;
        std::function<void(MIXERLINECONTROLSA&)> change;
        MMRESULT result;
    } cases[] = {
        {"size of request", [](auto& r) { r.cbStruct -= 4; }, MMSYSERR_INVALPARAM},
        {"size of record", [](auto& r) { r.cbmxctrl = 144; }, MMSYSERR_INVALPARAM},
        {"too few", [](auto& r) { r.cControls = 2; }, MMSYSERR_INVALPARAM},
        {"too many", [](auto& r) { r.cControls = 4; }, MMSYSERR_INVALPARAM},
        {"line id 0", [](auto& r) { r.dwLineID = 0; }, MIXERR_INVALLINE},
        {"past the sources", [&](auto& r) { r.dwLineID = line.dwLineID + 3; }, MIXERR_INVALLINE},
        {"past the destinations", [](auto& r) { r.dwLineID = 0x00030000; }, MIXERR_INVALLINE},
    };
    for (const auto& c : cases) {
        MIXERLINECONTROLSA request = good;
        c.change(request);
        // Reset for each case. A refused request must leave the caller's array alone, and no
        // control of this card has such an id.
        controls[0].dwControlID = 0xDEAD;
        EXPECT_EQ(c.result, card.mixerGetLineControlsA(handle, &request, MIXER_GETLINECONTROLSF_ALL)) << c.name;
        EXPECT_EQ(controls[0].dwControlID, 0xDEADu) << c.name;
    }
    MIXERLINECONTROLSA request = good;
    // The request is still the good one, as the next call shows, so the refusal can only come from
    // the flag.
    EXPECT_EQ(MMSYSERR_INVALFLAG, card.mixerGetLineControlsA(handle, &request, 1));
    EXPECT_EQ(MMSYSERR_NOERROR, card.mixerGetLineControlsA(handle, &request, MIXER_GETLINECONTROLSF_ALL));
    EXPECT_EQ(controls[2].dwControlID, kRecPeak);
}

// Reading and writing have separate results because a peak meter can be read but not written.
struct ChannelCase {
    DWORD control;
    DWORD channels;
    MMRESULT read;
    MMRESULT write;
};

// The rule is a count of 1 or exactly the line's channel count. A mute follows it too, although it
// holds a single value. The two meter cases fix the order of the checks: with a proper count a
// write gets MMSYSERR_NOTSUPPORTED, but with a wrong count it gets MMSYSERR_INVALPARAM, so the
// count is judged first.
TEST_F(VirtualMixerTest, AControlTakesOneChannelOrAllOfItsLine) {
    const ChannelCase cases[] = {
        {kRecVolume, 1, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kRecVolume, 2, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kRecVolume, 6, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kRecVolume, 0, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kMicVolume, 1, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kMicVolume, 2, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kSurroundVolume, 1, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kSurroundVolume, 2, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kSurroundVolume, 6, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kRecMute, 1, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kRecMute, 2, MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {kRecMute, 3, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kRecPeak, 2, MMSYSERR_NOERROR, MMSYSERR_NOTSUPPORTED},
        {kSurroundPeak, 2, MMSYSERR_INVALPARAM, MMSYSERR_INVALPARAM},
        {kSecondVolume, 2, MIXERR_INVALCONTROL, MIXERR_INVALCONTROL},  // another mixer's control
        {0, 1, MIXERR_INVALCONTROL, MIXERR_INVALCONTROL},
        {0xFFFF, 1, MIXERR_INVALCONTROL, MIXERR_INVALCONTROL},
    };
    for (const ChannelCase& c : cases) {
        std::vector<DWORD> values;
        EXPECT_EQ(c.read, get(c.control, c.channels, values)) << c.control << " x" << c.channels;
        // Taken after the read, since reading a meter resets it and an earlier snapshot could
        // differ for that reason. Successful writes in this table set the controls to 0, so the
        // comparison is with the current value and not with the starting one.
        const std::vector<DWORD> before = card.controlValue(0, c.control);
        EXPECT_EQ(c.write, set(c.control, std::vector<DWORD>(c.channels, 0))) << c.control << " x" << c.channels;
        if (c.write != MMSYSERR_NOERROR) {
            EXPECT_EQ(card.controlValue(0, c.control), before) << c.control << " x" << c.channels;
        }
    }
}

TEST_F(VirtualMixerTest, MalformedValueRequestsAreRefused) {
    // Zeros, while the volume starts at 65535. Should a malformed write get through, the check of
    // the stored value near the end would see it.
    DWORD values[2] = {};
    const struct {
        const char* name;
        std::function<void(MIXERCONTROLDETAILS&)> change;
    } cases[] = {
        {"size of request", [](auto& d) { d.cbStruct = 20; }},
        {"size of a value", [](auto& d) { d.cbDetails = 2; }},
        {"items", [](auto& d) { d.cMultipleItems = 2; }},
        {"no values", [](auto& d) { d.paDetails = nullptr; }},
    };
    for (const auto& c : cases) {
        MIXERCONTROLDETAILS details = detailsOf(kRecVolume, 2, values);
        // Only one field is broken at a time and the rest stays valid, so each case proves its own
        // check for both reading and writing.
        c.change(details);
        EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerGetControlDetailsA(handle, &details, 0)) << c.name;
        EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerSetControlDetails(handle, &details, 0)) << c.name;
    }
    MIXERCONTROLDETAILS details = detailsOf(kRecVolume, 2, values);
    // With intact details the flag is the only thing wrong, and it has an error code of its own.
    EXPECT_EQ(MMSYSERR_INVALFLAG, card.mixerGetControlDetailsA(handle, &details, 1));
    EXPECT_EQ(MMSYSERR_INVALFLAG, card.mixerSetControlDetails(handle, &details, 1));
    EXPECT_EQ(MMSYSERR_INVALPARAM, card.mixerGetControlDetailsA(handle, nullptr, 0));
    EXPECT_EQ(card.controlValue(0, kRecVolume), (std::vector<DWORD>{65535, 65535}));
    EXPECT_TRUE(inbox.take().empty());
}

TEST_F(VirtualMixerTest, ValuesKeepTheirRangeAndOneChannelStandsForAll) {
    // Starting values: the description's, missing channels from the first; empty is full volume, unmuted.
    EXPECT_EQ(get(kSurroundVolume, 6), (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
    // A one-channel read gives the first channel, not an average or the loudest: from 1 to 6 the
    // answer is 1.
    EXPECT_EQ(get(kSurroundVolume, 1), std::vector<DWORD>{1});  // channel 0
    EXPECT_EQ(get(kLineMute, 2), (std::vector<DWORD>{0, 0}));

    // Two rules at once: a volume keeps the low 16 bits, so 0x12345 becomes 0x2345, and a single
    // value goes to all six channels.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kSurroundVolume, {0x12345}));
    EXPECT_EQ(get(kSurroundVolume, 6), std::vector<DWORD>(6, 0x2345));
    // Excess bits are cut off, not limited to the maximum: 0xFFFF0001 becomes 1 and 0x10000
    // becomes 0, which is silence rather than full volume.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecVolume, {0xFFFF0001, 0x10000}));
    EXPECT_EQ(get(kRecVolume, 2), (std::vector<DWORD>{1, 0}));

    // Any non-zero value means muted and is stored as 1, so a reader never gets the 7 back.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineMute, {7}));
    EXPECT_EQ(get(kLineMute, 1), std::vector<DWORD>{1});
    // A mute has one value for the whole line, however many channels the line has. A two-channel
    // read returns that value twice.
    EXPECT_EQ(card.controlValue(0, kLineMute), std::vector<DWORD>{1});

    // Other controls keep all 32 bits.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineBass, {0xABCD1234, 5}));
    EXPECT_EQ(get(kLineBass, 2), (std::vector<DWORD>{0xABCD1234, 5}));

    // A control is looked up within the given mixer only. Id 14 exists on the card but belongs to
    // mixer 1, so mixer 0 answers with an empty list instead of an error.
    EXPECT_TRUE(card.controlValue(0, kSecondVolume).empty());
    EXPECT_EQ(card.controlValue(1, kSecondVolume), (std::vector<DWORD>{65535, 65535}));
}

// --- what the controls do to their input ---

TEST_F(VirtualMixerTest, BoundVolumesMultiplyIntoTheInputGainAndAnyBoundMuteSilencesIt) {
    // Full volume is unity: the samples come out bit for bit.
    EXPECT_EQ(card.inputGainLeft(0), 65535);
    EXPECT_EQ(record(0, 3), (std::vector<std::int16_t>{20000, -10000, 20000, -10000, 20000, -10000}));

    // Each channel has its own gain: half of 20000 is 10000 on the left, and a quarter of -10000
    // is -2500 on the right.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineVolume, {32768, 16384}));
    EXPECT_EQ(card.inputGainLeft(0), 32768);
    EXPECT_EQ(card.inputGainRight(0), 16384);
    EXPECT_EQ(record(0, 1), (std::vector<std::int16_t>{10000, -2500}));

    // Both lines bound to input 0 act on it: half of half is a quarter.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecVolume, {32768}));
    EXPECT_EQ(card.inputGainLeft(0), 16384);
    EXPECT_EQ(card.inputGainRight(0), 8192);
    EXPECT_EQ(record(0, 1), (std::vector<std::int16_t>{5000, -1250}));

    // Other controls act on nothing.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineBass, {0, 0}));
    EXPECT_EQ(card.inputGainLeft(0), 16384);

    // The volumes are still reduced at this point. Muting has to give exact zeros, whatever the
    // gain is.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecMute, {1}));
    EXPECT_TRUE(card.inputMuted(0));
    EXPECT_EQ(record(0, 1), (std::vector<std::int16_t>{0, 0}));
    // Both volumes go back to full so that the recording after the unmute can be compared with the
    // original samples. Raising a volume must not lift the mute.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecVolume, {65535}));
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineVolume, {65535, 65535}));
    EXPECT_TRUE(card.inputMuted(0));  // still muted by the destination
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecMute, {0}));
    EXPECT_FALSE(card.inputMuted(0));
    EXPECT_EQ(record(0, 1), (std::vector<std::int16_t>{20000, -10000}));

    // A one-channel line gives its one volume to both sides of its input; input 0 is left alone.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kMicVolume, {13107}));
    EXPECT_EQ(card.inputGainLeft(1), 13107);
    EXPECT_EQ(card.inputGainRight(1), 13107);
    EXPECT_EQ(card.inputGainLeft(0), 65535);
    // Compares a real recording with the card's own prediction, which other tests use in place of
    // recording. The literal values on the next line keep the two from being wrong in the same
    // way.
    EXPECT_EQ(record(1, 1), card.expectedSamples(1, 0, 1, 2, 1000));
    EXPECT_EQ(record(1, 1), (std::vector<std::int16_t>{-600, -6554}));
}

// Starting values must reach the inputs when the card is built, before any mixer is opened or any
// control is written. The indexes used here depend on the order of lines and controls in
// mixerCard().
TEST(VirtualMixerGain, TheDescriptionsStartingValuesActFromTheStart) {
    VirtualCardDescription description = mixerCard();
    description.mixers[0].destinations[0].line.controls[0].values = {0};        // recording volume 0 on the left
    description.mixers[0].destinations[0].sources[1].controls[1].values = {1};  // mic muted
    VirtualCard card(description, VirtualCard::ClockMode::Manual);
    EXPECT_EQ(card.inputGainLeft(0), 0);
    EXPECT_EQ(card.inputGainRight(0), 0);  // a missing channel takes the first value
    // Silence through a volume of 0 and silence through a mute are separate states, so a gain of 0
    // does not count as muted.
    EXPECT_FALSE(card.inputMuted(0));
    EXPECT_TRUE(card.inputMuted(1));

    // An input that no line acts on keeps what it is given directly.
    VirtualCardDescription unbound = mixerCard();
    unbound.mixers.clear();
    VirtualCard plain(unbound, VirtualCard::ClockMode::Manual);
    plain.setInputGain(0, 100, 200);
    EXPECT_EQ(plain.inputGainRight(0), 200);
}

// --- peak meters ---

TEST_F(VirtualMixerTest, EachMeterHoldsItsOwnPeakUntilItIsRead) {
    EXPECT_EQ(get(kRecPeak, 2), (std::vector<DWORD>{0, 0}));
    // Four times the frame (20000, -10000). A meter holds the largest magnitude per channel, so
    // the right side reads 10000 without a sign.
    record(0, 4);
    EXPECT_EQ(get(kRecPeak, 2), (std::vector<DWORD>{20000, 10000}));
    EXPECT_EQ(get(kRecPeak, 2), (std::vector<DWORD>{0, 0}));  // reset by the read
    // The line's meter on the same input was not read yet, nor was the input's own meter.
    EXPECT_EQ(get(kLinePeak, 1), std::vector<DWORD>{20000});
    EXPECT_EQ(get(kLinePeak, 2), (std::vector<DWORD>{0, 0}));  // the one-channel read reset both
    // The input has a peak holder of its own, apart from those of the mixer's meters. Reading one
    // must not clear the others.
    EXPECT_EQ(card.takeInputPeak(0).left, 20000);

    // The meter reads what was delivered, after gain.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineVolume, {32768, 65535}));
    record(0, 1);
    EXPECT_EQ(get(kRecPeak, 2), (std::vector<DWORD>{10000, 10000}));

    // -32768 reads as 32767; a one-channel line's meter takes the larger side (here the right); unbound
    // meters stay at 0.
    record(1, 1);
    EXPECT_EQ(get(kMicPeak, 1), std::vector<DWORD>{32767});
    EXPECT_EQ(get(kSurroundPeak, 6), std::vector<DWORD>(6, 0));
    EXPECT_EQ(get(kRecPeak, 2), (std::vector<DWORD>{0, 0}));  // input 1 is not this meter's

    // A value set from outside is held until the next reading; it posts nothing.
    inbox.take();
    // One value fills all six channels. controlValue() shows them without resetting, as it is used
    // first and the following read still finds 9; that one-channel read then clears all six.
    card.setControlValue(0, kSurroundPeak, {9});
    EXPECT_EQ(card.controlValue(0, kSurroundPeak), std::vector<DWORD>(6, 9));
    EXPECT_EQ(get(kSurroundPeak, 1), std::vector<DWORD>{9});
    EXPECT_EQ(get(kSurroundPeak, 6), std::vector<DWORD>(6, 0));
    EXPECT_TRUE(inbox.take().empty());
}

// --- change messages ---

TEST_F(VirtualMixerTest, AChangeIsPostedToEveryOpenOfTheMixerAndNoChangeToNone) {
    // Each open gets its own window, so that a message sent to the wrong one is noticed and not
    // just a missing one.
    Inbox otherInbox;
    Inbox secondMixerInbox;
    HMIXER other = nullptr;
    HMIXER silent = nullptr;
    HMIXER onSecondMixer = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&other, 0, otherInbox.hwnd(), 0, CALLBACK_WINDOW));
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&silent, 0, nullptr, 0, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&onSecondMixer, 1, secondMixerInbox.hwnd(), 0, CALLBACK_WINDOW));

    // By a handle: the writer is told too. The message names the receiving handle.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecVolume, {100, 200}));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{changeOf(handle, kRecVolume)}));
    EXPECT_EQ(otherInbox.take(), (std::vector<Posted>{changeOf(other, kRecVolume)}));
    // The writer has no window of its own. Its change still has to reach the two opens that do.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineMute, {1}, silent));
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{changeOf(handle, kLineMute)}));
    EXPECT_EQ(otherInbox.take(), (std::vector<Posted>{changeOf(other, kLineMute)}));

    // Writing what is already there, reading, and refused writes post nothing.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kRecVolume, {100, 200}));
    // The mute already holds 1, and 5 is stored as 1 too. Whether something changed is decided on
    // the stored value and not on the number that was passed in.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kLineMute, {5}));
    EXPECT_EQ(get(kRecVolume, 2), (std::vector<DWORD>{100, 200}));
    EXPECT_EQ(MMSYSERR_NOTSUPPORTED, set(kRecPeak, {1, 1}));
    EXPECT_EQ(MMSYSERR_INVALPARAM, set(kMicVolume, {1, 1}));
    EXPECT_TRUE(inbox.take().empty());
    EXPECT_TRUE(otherInbox.take().empty());

    // By another program, the same way; its bound volume reaches the input.
    card.setControlValue(0, kLineVolume, {0, 65535});
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{changeOf(handle, kLineVolume)}));
    EXPECT_EQ(otherInbox.take(), (std::vector<Posted>{changeOf(other, kLineVolume)}));
    EXPECT_EQ(card.inputGainLeft(0), 0);
    // Both calls repeat what is already stored, so the rule that an unchanged value posts nothing
    // holds on this path too.
    card.setControlValue(0, kLineVolume, {0, 65535});
    card.setControlValue(0, kLineMute, {1});
    EXPECT_TRUE(inbox.take().empty());

    // A closed handle hears nothing more; the other mixer's handle never heard anything.
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerClose(other));
    // The fixture's handle still gets its message, which shows that the silence in the closed
    // handle's inbox is due to the close and not to a change that was never posted.
    card.setControlValue(0, kLineBass, {3});
    EXPECT_EQ(inbox.take(), (std::vector<Posted>{changeOf(handle, kLineBass)}));
    EXPECT_TRUE(otherInbox.take().empty());
    EXPECT_TRUE(secondMixerInbox.take().empty());

    // A change on the second mixer goes to its handle only.
    ASSERT_EQ(MMSYSERR_NOERROR, set(kSecondVolume, {1}, onSecondMixer));
    EXPECT_EQ(secondMixerInbox.take(), (std::vector<Posted>{changeOf(onSecondMixer, kSecondVolume)}));
    EXPECT_TRUE(inbox.take().empty());

    // Errors from this direct call are exceptions, not result codes: first for a control that
    // belongs to another mixer, then for three values on a line with two channels.
    EXPECT_THROW(card.setControlValue(0, kSecondVolume, {1}), std::invalid_argument);
    EXPECT_THROW(card.setControlValue(0, kRecVolume, {1, 2, 3}), std::invalid_argument);
}

// --- faults ---

TEST_F(VirtualMixerTest, EveryMixerCallCanBeMadeToFailAndThenChangesNothing) {
    // Gives the meter something to lose. A failed read that still reset it would leave 0 instead
    // of 77.
    card.setControlValue(0, kRecPeak, {77});
    MIXERLINEA line = lineRequest(0, 0);
    // Done before the faults start, because the control listing case needs a real line id.
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineInfoA(handle, &line, MIXER_GETLINEINFOF_DESTINATION));
    inbox.take();
    card.setCallLog(true);

    const struct {
        const char* name;
        // Makes the call once, returns its result and checks that the caller's output memory was
        // left alone. `unchanged` then checks the state of the card itself. The calls must be made
        // exactly once, since the count is compared below.
        std::function<MMRESULT()> call;
        std::function<void()> unchanged;
    } cases[] = {
        {"mixerGetDevCapsA",
         [&] {
             MIXERCAPSA caps{};
             const MMRESULT result = card.mixerGetDevCapsA(0, &caps, sizeof caps);
             EXPECT_EQ(caps.cDestinations, 0u);
             return result;
         },
         [] {}},
        {"mixerOpen",
         [&] {
             HMIXER h = nullptr;
             const MMRESULT result = card.mixerOpen(&h, 0, inbox.hwnd(), 0, CALLBACK_WINDOW);
             EXPECT_EQ(h, nullptr);
             return result;
         },
         [&] { EXPECT_EQ(card.openMixers(), 1); }},
        {"mixerGetLineInfoA",
         [&] {
             MIXERLINEA request = lineRequest(0, 0);
             const MMRESULT result = card.mixerGetLineInfoA(handle, &request, MIXER_GETLINEINFOF_DESTINATION);
             EXPECT_EQ(request.cControls, 0u);
             return result;
         },
         [] {}},
        {"mixerGetLineControlsA",
         [&] {
             std::vector<MIXERCONTROLA> controls(3);
             MIXERLINECONTROLSA request{sizeof request, line.dwLineID, 0, 3, sizeof(MIXERCONTROLA), controls.data()};
             const MMRESULT result = card.mixerGetLineControlsA(handle, &request, MIXER_GETLINECONTROLSF_ALL);
             EXPECT_EQ(controls[0].dwControlID, 0u);
             return result;
         },
         [] {}},
        {"mixerGetControlDetailsA",
         [&] {
             std::vector<DWORD> values;
             // Uses the overload that returns the result code; the other one would report the
             // injected failure as a test failure.
             return get(kRecPeak, 2, values);
         },
         [&] {
             EXPECT_EQ(card.controlValue(0, kRecPeak), (std::vector<DWORD>{77, 77}));
         }},  // not reset
        {"mixerSetControlDetails",
         [&] {
             return set(kRecVolume, {5, 5});
         },
         [&] {
             EXPECT_EQ(card.controlValue(0, kRecVolume), (std::vector<DWORD>{65535, 65535}));
             EXPECT_EQ(card.inputGainLeft(0), 65535);
         }},
        {"mixerClose", [&] { return card.mixerClose(handle); }, [&] { EXPECT_EQ(card.openMixers(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared by difference because the fixture and the setup above have already made some of
        // these calls.
        const unsigned before = card.callCount(c.name);
        // A fault applies to one call of the named function. The close at the end of the test
        // succeeds for this reason, although mixerClose was made to fail in the loop.
        card.injectFault(c.name, MMSYSERR_NOMEM);
        EXPECT_EQ(MMSYSERR_NOMEM, c.call());
        c.unchanged();
        // A call that fails by injection is still counted and logged like any other.
        EXPECT_EQ(card.callCount(c.name), before + 1);
        EXPECT_EQ(card.callLog().back(), c.name);
    }
    EXPECT_TRUE(inbox.take().empty());

    // The count of mixers is counted but returns no result code to fail with.
    EXPECT_THROW(card.injectFault("mixerGetNumDevs", MMSYSERR_ERROR), std::invalid_argument);
    (void)card.mixerGetNumDevs();
    // Exactly one, so the refused injectFault() above did not count as a call.
    EXPECT_EQ(card.callCount("mixerGetNumDevs"), 1u);
    EXPECT_EQ(card.callLog().back(), "mixerGetNumDevs");
    // The handle is still valid after the failed close in the loop, so closing it again must work.
    EXPECT_EQ(MMSYSERR_NOERROR, card.mixerClose(handle));
}

// --- the JSON description ---

TEST(VirtualMixerJson, AFullMixerReadsIntoEveryField) {
    // Line types appear both as names and as plain numbers. The second source gives only a number,
    // the second mixer gives nothing at all, and their remaining fields must come out with
    // defaults.
    QString error;
    const auto description = VirtualCardDescription::fromJson(R"({
        "inputs": [{"name": "A"}, {"name": "B"}],
        "mixers": [
            {"name": "Desk", "destinations": [
                {"name": "Rec", "type": "wavein", "channels": 2, "input": 1,
                 "controls": [{"type": "volume", "values": [100, 200]}, {"type": "mute", "values": [1]},
                              {"type": "peak"}, {"type": "other", "otherType": 1234, "values": [9]}],
                 "sources": [{"name": "Mic", "type": "microphone", "channels": 1, "input": 0,
                              "controls": [{"type": "volume"}]},
                             {"type": 4097}]},
                {"name": "Out", "type": "speakers"},
                {"type": 3}
            ]},
            {}
        ]})",
                                                              &error);
    ASSERT_TRUE(description) << error.toStdString();
    ASSERT_EQ(description->mixers.size(), 2u);
    const VirtualMixer& desk = description->mixers[0];
    EXPECT_EQ(desk.name, "Desk");
    ASSERT_EQ(desk.destinations.size(), 3u);
    const VirtualLine& rec = desk.destinations[0].line;
    EXPECT_EQ(rec.name, "Rec");
    EXPECT_EQ(rec.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(rec.channels, 2u);
    EXPECT_EQ(rec.input, 1u);
    ASSERT_EQ(rec.controls.size(), 4u);
    EXPECT_EQ(rec.controls[0].type, VirtualControl::Type::Volume);
    EXPECT_EQ(rec.controls[0].values, (std::vector<DWORD>{100, 200}));
    EXPECT_EQ(rec.controls[1].type, VirtualControl::Type::Mute);
    EXPECT_EQ(rec.controls[1].values, std::vector<DWORD>{1});
    EXPECT_EQ(rec.controls[2].type, VirtualControl::Type::PeakMeter);
    EXPECT_EQ(rec.controls[3].type, VirtualControl::Type::Other);
    EXPECT_EQ(rec.controls[3].otherType, 1234u);
    ASSERT_EQ(desk.destinations[0].sources.size(), 2u);
    const VirtualLine& mic = desk.destinations[0].sources[0];
    EXPECT_EQ(mic.componentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_EQ(mic.channels, 1u);
    EXPECT_EQ(mic.input, 0u);
    // A numeric type is taken over as it is. A line that names no channels gets 2, and one that
    // names no input stays unbound.
    const VirtualLine& numbered = desk.destinations[0].sources[1];
    EXPECT_EQ(numbered.componentType, 4097u);
    EXPECT_EQ(numbered.channels, 2u);
    EXPECT_FALSE(numbered.input);
    EXPECT_EQ(desk.destinations[1].line.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_TRUE(desk.destinations[1].sources.empty());
    EXPECT_EQ(desk.destinations[2].line.componentType, 3u);
    // Compared with a default-constructed mixer, so the test does not have to repeat the default
    // name.
    EXPECT_EQ(description->mixers[1].name, VirtualMixer{}.name);
    EXPECT_TRUE(description->mixers[1].destinations.empty());

    // And the card built from it starts from those values.
    VirtualCard card(*description, VirtualCard::ClockMode::Manual);
    // "Rec" is bound to input 1, so its left volume of 100 becomes that input's gain.
    EXPECT_EQ(card.inputGainLeft(1), 100);
    EXPECT_TRUE(card.inputMuted(1));
    // Position 3 on the destination line is the "other" control. Its single 9 is spread over the
    // two channels of the line.
    EXPECT_EQ(card.controlValue(0, card.controlId(0, 0, 0, 3)), (std::vector<DWORD>{9, 9}));
}

// Pairs a description that must be refused with text its error has to contain.
struct JsonErrorCase {
    const char* json;
    const char* message;  // part of the error text
};

// Errors give the path to the field, with array indexes counted from 0; several expected texts
// leave out the start of the path. Limits follow the surrounding description: with one input the
// only valid index is 0, and a volume takes as many values as its line has channels, while a mute
// takes one even on a default line of two channels.
TEST(VirtualMixerJson, FaultsAreRefusedNamingTheField) {
    const JsonErrorCase cases[] = {
        {R"({"mixers": {}})", "mixers: must be an array"},
        {R"({"mixers": [{"nam": "x"}]})", "mixers[0].nam: unknown field"},
        {R"({"mixers": [{"destinations": [{"sources": [{"sources": []}]}]}]})",
         "mixers[0].destinations[0].sources[0].sources: unknown field"},
        {R"({"mixers": [{"destinations": [{"type": "line"}]}]})", "destinations[0].type: unknown destination type"},
        {R"({"mixers": [{"destinations": [{"sources": [{"type": "speakers"}]}]}]})",
         "sources[0].type: unknown source type \"speakers\""},
        {R"({"mixers": [{"destinations": [{"type": -1}]}]})", "destinations[0].type: must be a whole number"},
        {R"({"mixers": [{"destinations": [{"type": true}]}]})", "must be a type name or a number"},
        {R"({"mixers": [{"destinations": [{"channels": 0}]}]})", "destinations[0].channels: must be a whole number"},
        {R"({"mixers": [{"destinations": [{"input": 0}]}]})", "destinations[0].input: the card has no inputs"},
        {R"({"inputs": [{}], "mixers": [{"destinations": [{"input": 1}]}]})",
         "destinations[0].input: must be a whole number from 0 to 0"},
        {R"({"mixers": [{"destinations": [{"controls": [{}]}]}]})", "controls[0].type: missing"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "treble"}]}]}]})",
         "controls[0].type: unknown control type \"treble\""},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "volume", "otherType": 5}]}]}]})",
         "controls[0].otherType: only an \"other\" control has one"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "other", "otherType": 1342373889}]}]}]})",
         "otherType: 1342373889 is the type of a volume"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "volume", "values": [65536]}]}]}]})",
         "controls[0].values[0]: must be a whole number from 0 to 65535"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "mute", "values": [2]}]}]}]})",
         "values[0]: must be a whole number from 0 to 1"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "mute", "values": [0, 0]}]}]}]})",
         "controls[0].values: 2 values, more than the control's 1"},
        {R"({"mixers": [{"destinations": [{"channels": 1, "controls": [{"type": "volume", "values": [1, 2]}]}]}]})",
         "controls[0].values: 2 values, more than the control's 1"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "peak", "values": [40000]}]}]}]})",
         "values[0]: must be a whole number from 0 to 32767"},
        {R"({"mixers": [{"destinations": [{"controls": [{"type": "volume", "spin": 1}]}]}]})",
         "controls[0].spin: unknown field"},
    };
    for (const JsonErrorCase& c : cases) {
        QString error;
        // On a fault the parser returns no description at all and explains itself through `error`,
        // which is new for each case so that no earlier text can satisfy the check.
        EXPECT_FALSE(VirtualCardDescription::fromJson(c.json, &error)) << c.json;
        EXPECT_THAT(error.toStdString(), HasSubstr(c.message)) << c.json;
    }
}

// --- the default card ---

TEST(VirtualMixerDefaultCard, HasARecordingSideOnTheInputAndAPlaybackSide) {
    VirtualCard card(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual);
    ASSERT_EQ(card.mixerGetNumDevs(), 1u);
    MIXERCAPSA caps{};
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetDevCapsA(0, &caps, sizeof caps));
    EXPECT_STREQ(caps.szPname, "Gainbird Virtual Mixer");
    ASSERT_EQ(caps.cDestinations, 2u);

    HMIXER handle = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, card.mixerOpen(&handle, 0, nullptr, 0, 0));
    const struct {
        DWORD destination;
        // Signed to allow the -1, and turned into a request with source 0 for destination queries,
        // where the index is ignored.
        int source;  // -1: the destination line
        const char* name;
        DWORD type;
        std::vector<DWORD> controls;
    } lines[] = {
        {0,
         -1,
         "Recording Control",
         MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
         {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLTYPE_PEAKMETER}},
        {0,
         0,
         "Line In",
         MIXERLINE_COMPONENTTYPE_SRC_LINE,
         {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLTYPE_PEAKMETER}},
        {1,
         -1,
         "Speakers",
         MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
         {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE}},
        {1,
         0,
         "Wave",
         MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
         {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.name);
        MIXERLINEA line = lineRequest(l.destination, l.source < 0 ? 0 : static_cast<DWORD>(l.source));
        ASSERT_EQ(MMSYSERR_NOERROR,
                  card.mixerGetLineInfoA(handle, &line,
                                         l.source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE));
        EXPECT_STREQ(line.szName, l.name);
        EXPECT_EQ(line.dwComponentType, l.type);
        EXPECT_EQ(line.cChannels, 2u);
        // Each destination of the default card has exactly one source: "Line In" for recording and
        // "Wave" for playback.
        EXPECT_EQ(line.cConnections, l.source < 0 ? 1u : 0u);
        std::vector<MIXERCONTROLA> controls(line.cControls);
        MIXERLINECONTROLSA request{sizeof request, line.dwLineID,         0,
                                   line.cControls, sizeof(MIXERCONTROLA), controls.data()};
        ASSERT_EQ(MMSYSERR_NOERROR, card.mixerGetLineControlsA(handle, &request, MIXER_GETLINECONTROLSF_ALL));
        std::vector<DWORD> types;
        for (const MIXERCONTROLA& c : controls) {
            types.push_back(c.dwControlType);
        }
        EXPECT_EQ(types, l.controls);
        // This and the next check rely on every line listing its volume first and its mute second,
        // which the comparison of types just above has confirmed.
        EXPECT_EQ(card.controlValue(0, controls[0].dwControlID), (std::vector<DWORD>{65535, 65535}));
        EXPECT_EQ(card.controlValue(0, controls[1].dwControlID), std::vector<DWORD>{0});
    }
    EXPECT_EQ(card.inputGainLeft(0), 65535);
    EXPECT_FALSE(card.inputMuted(0));

    // The recording side acts on the input; the playback side does not.
    card.setControlValue(0, card.controlId(0, 1, 0, 0), {0});
    card.setControlValue(0, card.controlId(0, 1, 1, 1), {1});
    EXPECT_EQ(card.inputGainLeft(0), 65535);
    EXPECT_FALSE(card.inputMuted(0));
    card.setControlValue(0, card.controlId(0, 0, 1, 1), {1});
    EXPECT_TRUE(card.inputMuted(0));
    EXPECT_EQ(MMSYSERR_NOERROR, card.mixerClose(handle));
}

// The level control lowers the recording volume when the input clips; at full volume the default input must
// clip now and then, and half the recording volume must stop it.
TEST(VirtualMixerDefaultCard, TheTestSignalClipsAtFullRecordingVolumeAndNotAtHalf) {
    VirtualCard card(VirtualCardDescription::defaultCard(), VirtualCard::ClockMode::Manual);
    constexpr std::uint32_t kRate = 8000;
    // The length of one whole test sweep in frames, so that the search covers its loudest part and
    // not just the beginning.
    const auto sweep = static_cast<std::uint64_t>(SignalGenerator::kTestSweepSeconds * kRate);
    // Works on predicted samples, so nothing has to be recorded and the clock stays where it is.
    // The card is captured by reference: calling this again after a volume change measures the
    // same stretch of signal with the new gain.
    const auto loudest = [&] {
        const auto samples = card.expectedSamples(0, 0, sweep, 2, kRate);
        int peak = 0;
        for (const std::int16_t s : samples) {
            // Widened to int first because the magnitude of -32768 is 32768, which a 16-bit value
            // cannot hold. This is also why the check below asks for at least 32767 and not for
            // equality.
            peak = std::max(peak, std::abs(int{s}));
        }
        return peak;
    };
    EXPECT_GE(loudest(), 32767);
    // One value sets both channels of the recording volume to half; "Line In" remains at full
    // volume, so the product is 32768.
    card.setControlValue(0, card.controlId(0, 0, 0, 0), {32768});
    EXPECT_EQ(card.inputGainLeft(0), 32768);
    const int half = loudest();
    // The upper bound keeps the halved signal clear of the clipping level. The lower bound makes
    // sure that it is still there and was not lowered much further than by half, since half of a
    // 32767 peak is about 16384.
    EXPECT_LT(half, 32000);
    EXPECT_GT(half, 16000);
}

}  // namespace
