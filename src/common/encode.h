// The line encoding: any bytes as one run of printable ASCII characters (codes 33-96),
// and its decoder for the readers.
#ifndef LOGTRACE_COMMON_ENCODE_H
#define LOGTRACE_COMMON_ENCODE_H

namespace logtrace {

// Characters that Encode writes for `inputLength` bytes.
constexpr unsigned int EncodedLength(unsigned int inputLength) {
    return inputLength == 0 ? 0 : 1 + 4 * ((inputLength + 2) / 3);
}

// Writes EncodedLength(inputLength) characters at `output`, without a terminator, and
// returns that count; 0 (and nothing written) for a null argument or no input.
int Encode(const char* input, unsigned int inputLength, char* output);

// Turns the output of Encode back into its bytes: writes them at `output` (room for
// 3 * (inputLength - 1) / 4 bytes) and returns their count; -1 when `input` is no
// encoding (a wrong lead character, length or character). 0 for no input.
int Decode(const char* input, unsigned int inputLength, char* output);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_ENCODE_H
