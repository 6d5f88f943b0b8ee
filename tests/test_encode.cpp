// The line encoding: exact outputs, lengths, the alphabet and the untouched destination.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/encode.h"

namespace {

// One row of the table: the input bytes and the exact text they must give. The input is a byte
// vector, so a row can hold 0x00 and values above 0x7F.
struct EncodeCase {
    std::vector<unsigned char> input;
    std::string output;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WritesExactCharacters) {
    const EncodeCase& c = GetParam();
    // Four '#' stand behind the expected length as guard bytes; a terminator or a surplus
    // character would overwrite the first of them.
    std::string out(c.output.size() + 4, '#');
    int written = logtrace::Encode(reinterpret_cast<const char*>(c.input.data()),
                                   static_cast<unsigned int>(c.input.size()), &out[0]);
    EXPECT_EQ(written, static_cast<int>(c.output.size()));
    EXPECT_EQ(out.substr(0, c.output.size()), c.output);
    EXPECT_EQ(out.substr(c.output.size()), "####");  // no terminator, nothing past the end
}

// The first character tells how full the last group is: M for three bytes, N for two, O for one.
// Each group of 3 bytes is split into four 6-bit values, written as value + 32, except that 0
// becomes 0x60. For 61 62 63 the values are 24, 22, 9 and 35, which gives 38 36 29 43 behind the
// 4D. Four bytes give O and two groups, the second filled up with zero bits.
INSTANTIATE_TEST_SUITE_P(KnownInputs, EncodeTable,
                         ::testing::Values(EncodeCase{{0x61, 0x62, 0x63}, "\x4D\x38\x36\x29\x43"},
                                           EncodeCase{{0x61, 0x62}, "\x4E\x38\x36\x28\x60"},
                                           EncodeCase{{0x61}, "\x4F\x38\x30\x60\x60"},
                                           EncodeCase{{0x61, 0x62, 0x63, 0x64},
                                                      "\x4F\x38\x36\x29\x43\x39\x60\x60\x60"},
                                           EncodeCase{{0xC4, 0xE3}, "\x4E\x51\x2E\x2C\x60"},
                                           EncodeCase{{0x80}, "\x4F\x40\x60\x60\x60"},
                                           EncodeCase{{0xFF, 0xFF, 0xFF}, "\x4D\x5F\x5F\x5F\x5F"},
                                           EncodeCase{{0x00, 0x00, 0x00}, "\x4D\x60\x60\x60\x60"}));

TEST(Encode, NullArgumentsAndEmptyInputWriteNothing) {
    // Seven '#' and a terminator, so the string comparison at the end notices a write to any of
    // them.
    char out[8] = "#######";
    EXPECT_EQ(logtrace::Encode(nullptr, 3, out), 0);
    EXPECT_EQ(logtrace::Encode("abc", 3, nullptr), 0);
    EXPECT_EQ(logtrace::Encode("abc", 0, out), 0);
    EXPECT_STREQ(out, "#######");
}

TEST(Encode, LengthFollowsInputLength) {
    // The length is 1 + 4 * ceil(n / 3): 3069 bytes are 1023 groups and give 4093 characters, 4095
    // bytes give 5461.
    for (unsigned int n : {1u, 2u, 3u, 4u, 3069u, 4095u, 18415u}) {
        std::string in(n, 'x');
        std::string out(n * 2 + 8, '\0');
        EXPECT_EQ(logtrace::Encode(in.data(), n, &out[0]),
                  static_cast<int>(logtrace::EncodedLength(n)))
            << n;
    }
    EXPECT_EQ(logtrace::EncodedLength(3), 5u);
    EXPECT_EQ(logtrace::EncodedLength(4), 9u);
    EXPECT_EQ(logtrace::EncodedLength(3069), 4093u);
    EXPECT_EQ(logtrace::EncodedLength(4095), 5461u);
}

TEST(Encode, EveryByteValueMapsIntoThePrintableAlphabet) {
    // Each byte value in each position of a group, and an embedded NUL.
    std::string in;
    for (int b = 0; b < 256; ++b) {
        in += static_cast<char>(b);
    }
    // Zero, one or two bytes in front move each value through the three places of a group, where
    // its bits are split differently.
    for (int shift = 0; shift < 3; ++shift) {
        std::string shifted = std::string(static_cast<size_t>(shift), 'a') + in;
        std::string out(logtrace::EncodedLength(static_cast<unsigned int>(shifted.size())), '\0');
        logtrace::Encode(shifted.data(), static_cast<unsigned int>(shifted.size()), &out[0]);
        for (char ch : out) {
            unsigned char u = static_cast<unsigned char>(ch);
            // The values 1 to 63 give 33 to 95 and the value 0 gives 96, so a space (32) never
            // occurs.
            ASSERT_GE(u, 33);
            ASSERT_LE(u, 96);
        }
    }
}

TEST(Decode, RoundTripsEveryLengthUpTo5000) {
    // The fixed seed gives the same bytes in each run, so a failing length can be repeated.
    std::mt19937 random(2026);
    for (unsigned int n = 0; n <= 5000; ++n) {
        std::string in(n, '\0');
        for (char& ch : in) {
            ch = static_cast<char>(random());
        }
        std::string encoded(logtrace::EncodedLength(n), '\0');
        logtrace::Encode(in.data(), n, &encoded[0]);
        std::string decoded(n + 3, '\0');
        const int length = logtrace::Decode(encoded.data(),
                                            static_cast<unsigned int>(encoded.size()), &decoded[0]);
        ASSERT_EQ(length, static_cast<int>(n));
        ASSERT_EQ(decoded.substr(0, n), in) << n;
    }
}

TEST(Decode, RejectsWhatNoEncodingIs) {
    char out[16];
    // The accepted text; the rejected ones below each differ from it in one place.
    EXPECT_EQ(logtrace::Decode("M86)C", 5, out), 3);
    EXPECT_EQ(logtrace::Decode("P86)C", 5, out), -1);  // lead character
    EXPECT_EQ(logtrace::Decode("M86)", 4, out), -1);   // length
    EXPECT_EQ(logtrace::Decode("M86 C", 5, out), -1);  // a space is no character of it
    EXPECT_EQ(logtrace::Decode("M86)\x7f", 5, out), -1);
    EXPECT_EQ(logtrace::Decode("", 0, out), 0);
}

}  // namespace
