/*
 * Checks the 44-byte WAV header, the sizes derived from a file's length and the format record that
 * the header is built from. The header tests pass the result of makeWaveFormat on to wavHeader, so
 * an error in the record can show up there too; the last test checks the record alone.
 */
#include <gtest/gtest.h>

#include "audiotypes.h"
#include "wavfile.h"

TEST(WavHeader, StereoSixteenBitAt44100HasTheFieldsByteForByte) {
    const auto header = wavHeader(2, 44100, makeWaveFormat(TChannels::Stereo, TBPS::_16, 44100));
    // Numbers are stored low byte first: 0x44 0xAC is 44100, and 0x10 0xB1 0x02 0x00 is 176400,
    // the byte rate 44100 x 4. Both size fields, at bytes 4 and 40, start as 0.
    const std::uint8_t expected[44] = {'R',  'I',  'F',  'F',  0,    0,    0,    0,    'W',  'A',  'V',
                                       'E',  'f',  'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                                       2,    0,    0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04,
                                       0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0,    0,    0,    0};
    for (std::size_t i = 0; i < 44; ++i) {
        EXPECT_EQ(header[i], expected[i]) << "byte " << i;
    }
}

TEST(WavHeader, MonoEightBitTakesRateFromTheFormat) {
    const auto header = wavHeader(1, 11025, makeWaveFormat(TChannels::Mono, TBPS::_8, 11025));
    EXPECT_EQ(header[22], 1);
    EXPECT_EQ(header[24] | header[25] << 8, 11025);
    EXPECT_EQ(header[28] | header[29] << 8 | header[30] << 16, 11025);  // byte rate = rate x 1
    EXPECT_EQ(header[32], 1);                                           // block align
    EXPECT_EQ(header[34], 8);                                           // bits
}

// The RIFF size leaves out the first 8 bytes and the data size the whole header: 32812 - 8 = 32804
// and 32812 - 44 = 32768.
TEST(WavSizes, ComeFromTheFileSize) {
    EXPECT_EQ(wavSizesFor(44).riff, 36u);
    EXPECT_EQ(wavSizesFor(44).data, 0u);
    EXPECT_EQ(wavSizesFor(32812).riff, 32804u);
    EXPECT_EQ(wavSizesFor(32812).data, 32768u);
}

TEST(WaveFormat, RecordFieldsForEveryFormat) {
    struct Case {
        TChannels channels;
        TBPS bits;
        WORD rate;
        WORD align;
        // 176400 would not fit into a WORD.
        DWORD avg;
    };
    const Case cases[] = {{TChannels::Mono, TBPS::_8, 11025, 1, 11025},
                          {TChannels::Stereo, TBPS::_8, 22050, 2, 44100},
                          {TChannels::Mono, TBPS::_16, 8000, 2, 16000},
                          {TChannels::Stereo, TBPS::_16, 44100, 4, 176400}};
    for (const Case& c : cases) {
        const WAVEFORMATEX f = makeWaveFormat(c.channels, c.bits, c.rate);
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, c.channels == TChannels::Mono ? 1 : 2);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nBlockAlign, c.align);
        EXPECT_EQ(f.nAvgBytesPerSec, c.avg);
        EXPECT_EQ(f.wBitsPerSample, c.bits == TBPS::_8 ? 8 : 16);
        EXPECT_EQ(f.cbSize, 0);
    }
}
