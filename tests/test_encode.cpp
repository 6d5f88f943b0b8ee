// The line encoding: exact outputs, lengths, the alphabet and the untouched destination.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/encode.h"

namespace {

struct EncodeCase {
    std::vector<unsigned char> input;
    std::string output;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WritesExactCharacters) {
    const EncodeCase& c = GetParam();
    std::string out(c.output.size() + 4, '#');
    int written = logtrace::Encode(reinterpret_cast<const char*>(c.input.data()),
                                   static_cast<unsigned int>(c.input.size()), &out[0]);
    EXPECT_EQ(written, static_cast<int>(c.output.size()));
    EXPECT_EQ(out.substr(0, c.output.size()), c.output);
    EXPECT_EQ(out.substr(c.output.size()), "####");  // no terminator, nothing past the end
}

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
    char out[8] = "#######";
    EXPECT_EQ(logtrace::Encode(nullptr, 3, out), 0);
    EXPECT_EQ(logtrace::Encode("abc", 3, nullptr), 0);
    EXPECT_EQ(logtrace::Encode("abc", 0, out), 0);
    EXPECT_STREQ(out, "#######");
}

TEST(Encode, LengthFollowsInputLength) {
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
    for (int shift = 0; shift < 3; ++shift) {
        std::string shifted = std::string(static_cast<size_t>(shift), 'a') + in;
        std::string out(logtrace::EncodedLength(static_cast<unsigned int>(shifted.size())), '\0');
        logtrace::Encode(shifted.data(), static_cast<unsigned int>(shifted.size()), &out[0]);
        for (char ch : out) {
            unsigned char u = static_cast<unsigned char>(ch);
            ASSERT_GE(u, 33);
            ASSERT_LE(u, 96);
        }
    }
}

}  // namespace
