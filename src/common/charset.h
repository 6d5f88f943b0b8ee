// Characters of the two file character sets: how long a whole, valid one is.
#ifndef LOGTRACE_COMMON_CHARSET_H
#define LOGTRACE_COMMON_CHARSET_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

// The length of the valid character at `bytes` (`left` bytes from there on); 0 when they
// start none. UTF-8: no overlong forms, surrogates, values over U+10FFFF, nor U+FFFE and
// U+FFFF (which XML forbids). GB18030: one byte 00-7F; two bytes 81-FE and 40-7E or
// 80-FE; four bytes 81-FE 30-39 81-FE 30-39 that stand for a Unicode character.
size_t ValidCharacter(const unsigned char* bytes, size_t left, os::Charset charset);

// The length of the longest start of the text that ends with a whole character, so that a
// cut at `size` bytes does not leave half a character behind.
size_t WholeCharacters(const char* text, size_t size, os::Charset charset);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_CHARSET_H
