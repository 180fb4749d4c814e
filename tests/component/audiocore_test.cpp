/*
 * Checks the state that the recorder and player share inside the audio component: starting values,
 * which settings reach both objects, when the buffer set is rebuilt, and how a shutdown query or
 * destruction ends a recording. A test builds a Rig, changes settings through one object and reads
 * the result from either. The card runs on a hand-stepped clock and its blocks reach the component
 * as posted messages, so a capture test advances the card and then dispatches before it looks at
 * callbacks or files.
 */
#include <gtest/gtest.h>

#include "rig.h"

TEST(AudioCore, ConstructionGivesTheStartingValues) {
    Rig rig;
    EXPECT_EQ(rig.audio.Version(), QStringLiteral("4.1 (32bit)"));
    EXPECT_EQ(rig.audio.AudioDeviceID(), -1);
    EXPECT_FALSE(rig.audio.SeparateCtrls());
    EXPECT_TRUE(rig.audio.FErrorText.isEmpty());
    // Both casts are needed: a braced list has one element type, and pointers to two different
    // classes would not give one.
    for (TAudioSettings* settings :
         {static_cast<TAudioSettings*>(&rig.recorder()), static_cast<TAudioSettings*>(&rig.player())}) {
        EXPECT_EQ(settings->BitsPerSample(), TBPS::_8);
        EXPECT_EQ(settings->Channels(), TChannels::Mono);
        EXPECT_EQ(settings->SampleRate(), 11025);
        EXPECT_EQ(settings->BufferSize(), 8192);
        ASSERT_NE(settings->WaveFormat(), nullptr);
        for (int i = 0; i < 4; ++i) {
            // A fatal check, because the next line reads through this pointer.
            ASSERT_NE(settings->WaveHeader(i), nullptr);
            EXPECT_NE(settings->WaveHeader(i)->lpData, nullptr);
        }
    }
    // NoSamples counts frames and BufferSize bytes; both are 8192 here because an 8-bit mono frame
    // is one byte.
    EXPECT_EQ(rig.recorder().NoSamples(), 8192);
    EXPECT_EQ(rig.recorder().TrigLevel(), 0);
    EXPECT_FALSE(rig.recorder().Triggered());
    EXPECT_FALSE(rig.recorder().SplitChannels());
    EXPECT_FALSE(rig.recorder().FileOpen());

    // Writing the version compiles and runs but leaves the built-in text in place.
    rig.audio.SetVersion(QStringLiteral("anything"));
    EXPECT_EQ(rig.audio.Version(), QStringLiteral("4.1 (32bit)"));
}

TEST(AudioCore, BufferSizeIsFormedInSixteenBits) {
    struct Case {
        TBPS bits;
        TChannels channels;
        WORD frames;
        WORD bytes;
    };
    // The byte count is frames times channels times bytes per sample, kept in a WORD. At 4 bytes a
    // frame, 16383 frames give 65532, the largest count that fits; 16384 give 65536, which wraps
    // to 0.
    const Case cases[] = {{TBPS::_8, TChannels::Mono, 8192, 8192},   {TBPS::_8, TChannels::Stereo, 8192, 16384},
                          {TBPS::_16, TChannels::Mono, 8192, 16384}, {TBPS::_16, TChannels::Stereo, 8192, 32768},
                          {TBPS::_16, TChannels::Stereo, 16384, 0},  {TBPS::_16, TChannels::Stereo, 16383, 65532}};
    for (const Case& c : cases) {
        Rig rig;
        rig.format(c.bits, c.channels, 44100, c.frames);
        EXPECT_EQ(rig.recorder().BufferSize(), c.bytes);
        EXPECT_EQ(rig.player().BufferSize(), c.bytes);
    }
}

TEST(AudioCore, SeparateCtrlsDecidesWhetherAFormatGoesToBothObjects) {
    Rig rig;
    // SeparateCtrls is off at the start, so a write to either object reaches the other, in both
    // directions.
    rig.recorder().SetSampleRate(22050);
    EXPECT_EQ(rig.player().SampleRate(), 22050);
    rig.player().SetBitsPerSample(TBPS::_16);
    EXPECT_EQ(rig.recorder().BitsPerSample(), TBPS::_16);

    rig.audio.SetSeparateCtrls(true);
    rig.recorder().SetChannels(TChannels::Stereo);
    EXPECT_EQ(rig.recorder().Channels(), TChannels::Stereo);
    EXPECT_EQ(rig.player().Channels(), TChannels::Mono);
    // Both still hold 8192 frames of 16 bits, but only the recorder went to stereo: 8192 * 4 =
    // 32768 against 8192 * 2 = 16384.
    EXPECT_EQ(rig.recorder().BufferSize(), 32768);
    EXPECT_EQ(rig.player().BufferSize(), 16384);
    // NoSamples goes to both whatever SeparateCtrls says.
    rig.recorder().SetNoSamples(100);
    EXPECT_EQ(rig.player().BufferSize(), 200);
}

// A set that was built and then handed to a device has a buffer length in its headers; a rebuilt set does not.
TEST(AudioCore, WritingTheValuesHeldRebuildsNothing) {
    Rig rig;
    ASSERT_TRUE(rig.recorder().Open());
    ASSERT_TRUE(rig.recorder().Close());
    Rig::pump();
    // This length serves as the marker: it stays 8192 while the headers are the same set and reads
    // 0 once a new set is built.
    ASSERT_EQ(rig.recorder().WaveHeader(0)->dwBufferLength, 8192u);

    rig.recorder().SetChannels(TChannels::Mono);
    rig.recorder().SetSampleRate(11025);
    rig.recorder().SetNoSamples(8192);
    rig.audio.SetAudioDeviceID(-1);
    EXPECT_EQ(rig.recorder().WaveHeader(0)->dwBufferLength, 8192u);

    // The component held -1 until now, so 0 is a real change and the set is rebuilt even though
    // the format is the same.
    rig.audio.SetAudioDeviceID(0);
    EXPECT_EQ(rig.recorder().WaveHeader(0)->dwBufferLength, 0u);
}

TEST(AudioCore, SplitChannelsNeedsStereo) {
    Rig rig;
    // The recorder is still mono, so the request is dropped without an error; it has to be
    // repeated once stereo is set.
    rig.recorder().SetSplitChannels(true);
    EXPECT_FALSE(rig.recorder().SplitChannels());
    rig.recorder().SetChannels(TChannels::Stereo);
    rig.recorder().SetSplitChannels(true);
    EXPECT_TRUE(rig.recorder().SplitChannels());
    rig.recorder().SetChannels(TChannels::Stereo);  // the value held: split stays
    EXPECT_TRUE(rig.recorder().SplitChannels());
    // With SeparateCtrls off, Mono written to the player reaches the recorder too and takes the
    // split with it.
    rig.player().SetChannels(TChannels::Mono);
    EXPECT_FALSE(rig.recorder().SplitChannels());

    // On a mono recorder, writing Mono again still clears a split that was set on it.
    rig.audio.SetSeparateCtrls(true);
    rig.recorder().SetChannels(TChannels::Mono);
    EXPECT_FALSE(rig.recorder().SplitChannels());
}

// The limit works on one side only: 10 becomes -1, 9 is kept, and a negative value such as -5 is
// stored as it is.
TEST(AudioCore, AudioDeviceIdAboveNineIsTheMapper) {
    Rig rig;
    rig.audio.SetAudioDeviceID(10);
    EXPECT_EQ(rig.audio.AudioDeviceID(), -1);
    rig.audio.SetAudioDeviceID(-5);
    EXPECT_EQ(rig.audio.AudioDeviceID(), -5);
    rig.audio.SetAudioDeviceID(9);
    EXPECT_EQ(rig.audio.AudioDeviceID(), 9);
}

TEST(AudioCore, FreeBuffersOnNoSetOrTwiceDoesNothing) {
    Rig rig;
    // Construction has built a set, so the first call releases it and the second finds none.
    rig.recorder().FreeBuffers();
    rig.recorder().FreeBuffers();
    EXPECT_EQ(rig.recorder().WaveFormat(), nullptr);
    EXPECT_EQ(rig.recorder().WaveHeader(0), nullptr);
    EXPECT_TRUE(rig.recorder().AllocateBuffers());
    // Index 3 is the last of the four headers, so the whole set is back.
    EXPECT_NE(rig.recorder().WaveHeader(3), nullptr);
}

TEST(AudioCore, WithoutAnInputDeviceNoSetIsBuiltUntilAFormatIsWritten) {
    VirtualCardDescription outputsOnly;
    outputsOnly.outputs.push_back(VirtualOutput{});
    Rig rig(outputsOnly);
    EXPECT_EQ(rig.recorder().WaveFormat(), nullptr);
    EXPECT_EQ(rig.player().WaveFormat(), nullptr);
    // SeparateCtrls is off, so this one write builds the sets of both objects.
    rig.recorder().SetSampleRate(8000);
    EXPECT_NE(rig.recorder().WaveFormat(), nullptr);
    EXPECT_NE(rig.player().WaveFormat(), nullptr);

    // A fresh rig, because the first already has its sets: here the device ID alone, going from -1
    // to 0, must build them.
    Rig other(outputsOnly);
    other.audio.SetAudioDeviceID(0);
    EXPECT_NE(other.recorder().WaveFormat(), nullptr);
    EXPECT_NE(other.player().WaveFormat(), nullptr);
}

// The device holds the headers while open: a format written then is stored at once and built at the next open.
TEST(AudioCore, FormatChangeWhileCapturingWaitsForTheNextOpen) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 256);
    rig.recorder().SetTriggered(true);
    int blocks = 0;
    WORD lastSize = 0;
    rig.audio.OnRecord = [&](QObject*, char*, char*, WORD size) {
        ++blocks;
        lastSize = size;
    };
    ASSERT_TRUE(rig.recorder().Start());
    Rig::pump();
    // Kept to compare later: the same address shows that the writes below did not replace the
    // headers the device is using.
    const WAVEHDR* header0 = rig.recorder().WaveHeader(0);

    rig.recorder().SetChannels(TChannels::Mono);
    rig.recorder().SetNoSamples(100);
    rig.audio.SetAudioDeviceID(0);
    EXPECT_EQ(rig.recorder().Channels(), TChannels::Mono);
    EXPECT_EQ(rig.recorder().NoSamples(), 100);
    EXPECT_EQ(rig.recorder().WaveHeader(0), header0);
    // Still the old format, 256 frames * 4 bytes, although Channels and NoSamples already answer
    // with the new values.
    EXPECT_EQ(rig.recorder().BufferSize(), 1024);

    // 512 frames are two blocks of the old 256; had the new 100 been in use, more than two would
    // arrive.
    rig.card.advance(VirtualCard::durationOfFrames(512, 8000));
    Rig::pump();
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(lastSize, 1024);

    ASSERT_TRUE(rig.recorder().Stop());
    ASSERT_TRUE(rig.recorder().Start());
    Rig::pump();
    // Start opens the device again, and there the stored format takes effect: 100 mono frames of 2
    // bytes are 200.
    EXPECT_EQ(rig.recorder().BufferSize(), 200);
    rig.card.advance(VirtualCard::durationOfFrames(100, 8000));
    Rig::pump();
    EXPECT_EQ(lastSize, 200);
    EXPECT_TRUE(rig.recorder().Stop());
}

TEST(AudioCore, ShutdownQueryStopsTheDevicesAndFinishesTheFile) {
    Rig rig;
    rig.format(TBPS::_16, TChannels::Stereo, 8000, 256);
    rig.recorder().SetTriggered(true);
    const QString name = rig.path("query.wav");
    ASSERT_TRUE(rig.recorder().RecordToFile(name));
    ASSERT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(2);

    // Posting only queues the query; the component handles it when the next line dispatches.
    PostMessageA(rig.audio.WindowHandle(), WM_QUERYENDSESSION, 0, 0);
    Rig::pump();
    EXPECT_FALSE(rig.recorder().DeviceOpen());
    EXPECT_FALSE(rig.recorder().FileOpen());
    const QByteArray bytes = Rig::readFile(name);
    // A 44-byte header and two blocks of 256 frames * 4 bytes. The length at offset 40 must agree,
    // which shows that the header was completed and not just the data written.
    EXPECT_EQ(bytes.size(), 44 + 2 * 1024);
    EXPECT_EQ(Rig::le32(bytes, 40), 2048u);

    // The owner keeps the component and can record again, as after a cancelled shutdown.
    EXPECT_TRUE(rig.recorder().Start());
    rig.deliverBlocks(1);
    EXPECT_TRUE(rig.recorder().Stop());
}

TEST(AudioCore, DestroyingTheComponentFinishesAnOpenFile) {
    // Declared outside the inner block so that the folder outlives the rig and the file can be
    // read after the component is gone.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("teardown.wav"));
    {
        Rig rig;
        rig.format(TBPS::_8, TChannels::Mono, 8000, 500);
        rig.recorder().SetTriggered(true);
        ASSERT_TRUE(rig.recorder().RecordToFile(name));
        ASSERT_TRUE(rig.recorder().Start());
        rig.deliverBlocks(3);
        // The device must still be open here, or the test would not show that destruction alone
        // finishes the file.
        EXPECT_EQ(rig.card.openInputs(), 1);
    }
    const QByteArray bytes = Rig::readFile(name);
    ASSERT_EQ(bytes.size(), 44 + 1500);
    // Three blocks of 500 one-byte frames make 1500 data bytes; the size at offset 4 counts 36
    // header bytes more.
    EXPECT_EQ(Rig::le32(bytes, 4), 1536u);
    EXPECT_EQ(Rig::le32(bytes, 40), 1500u);
}
