// The line encoding: uuencoding's groups and alphabet (zero as the grave accent) in one
// run, behind a lead character that counts the fill bytes of the last group.
#include "common/encode.h"

namespace logtrace {

namespace {

// Takes a value of 0 to 63. Adding 32 gives codes 33 to 95; zero would become a space, so it takes
// code 96 instead.
inline char Symbol(unsigned int value) {
    return static_cast<char>(value == 0 ? 0x60 : value + 32);
}

// The 6-bit value of a character, or -1 outside the alphabet.
inline int Value(char symbol) {
    const unsigned char code = static_cast<unsigned char>(symbol);
    if (code == 0x60) {
        return 0;
    }
    // A space (code 32) is rejected, although it would map to zero: Encode never writes one.
    return code >= 33 && code <= 95 ? code - 32 : -1;
}

}  // namespace

int Encode(const char* input, unsigned int inputLength, char* output) {
    if (input == nullptr || output == nullptr || inputLength == 0) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* end = in + inputLength;
    char* out = output;
    *out++ = 'M';
    unsigned int groupSize = 0;
    while (in < end) {
        unsigned char group[3] = {0, 0, 0};
        // Only the last group can be short; its missing bytes stay zero from the initializer.
        groupSize = end - in >= 3 ? 3u : static_cast<unsigned int>(end - in);
        for (unsigned int i = 0; i < groupSize; ++i) {
            group[i] = in[i];
        }
        in += groupSize;
        out[0] = Symbol(group[0] >> 2);
        // Each symbol takes six bits across the byte borders: "Cat" (43 61 74) splits into 16, 54,
        // 5, 52 and is written "M0V%T".
        out[1] = Symbol(((group[0] & 0x03u) << 4) | (group[1] >> 4));
        out[2] = Symbol(((group[1] & 0x0Fu) << 2) | (group[2] >> 6));
        out[3] = Symbol(group[2] & 0x3Fu);
        out += 4;
    }
    // Known only after the last group: 'M' for three real bytes, 'N' for two, 'O' for one.
    output[0] = static_cast<char>('M' + 3 - static_cast<int>(groupSize));
    return static_cast<int>(out - output);
}

int Decode(const char* input, unsigned int inputLength, char* output) {
    if (input == nullptr || inputLength == 0) {
        return 0;
    }
    const int fill = input[0] - 'M';
    // The shortest encoding is the lead and one group of four.
    if (fill < 0 || fill > 2 || inputLength < 5 || (inputLength - 1) % 4 != 0 ||
        output == nullptr) {
        return -1;
    }
    char* out = output;
    for (unsigned int at = 1; at < inputLength; at += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = Value(input[at + static_cast<unsigned int>(k)]);
            if (v[k] < 0) {
                // Groups before the bad character have already been written to the output.
                return -1;
            }
        }
        out[0] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
        out[1] = static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        out[2] = static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
        out += 3;
    }
    // Fill bytes were written too, so the output needs room for whole groups: "O" with one group
    // writes three bytes and returns 1.
    return static_cast<int>(out - output) - fill;
}

}  // namespace logtrace
