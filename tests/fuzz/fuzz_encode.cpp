// Fuzz target: the line encoding keeps its length and its alphabet for any input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "common/encode.h"

// Encodes the input into a buffer one byte longer than the encoded length. It aborts if the
// returned count differs, the spare '#' changed, a character lies outside 33 to 96, or a non-empty
// result does not start with M, N or O.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned int length = static_cast<unsigned int>(size);
    std::vector<char> out(logtrace::EncodedLength(length) + 1, '#');
    const int written = logtrace::Encode(reinterpret_cast<const char*>(data), length, out.data());
    if (written != static_cast<int>(logtrace::EncodedLength(length)) || out.back() != '#') {
        abort();
    }
    for (int i = 0; i < written; ++i) {
        const unsigned char ch = static_cast<unsigned char>(out[static_cast<size_t>(i)]);
        if (ch < 33 || ch > 96) {
            abort();
        }
    }
    if (written > 0 && (out[0] < 'M' || out[0] > 'O')) {
        abort();
    }
    return 0;
}
