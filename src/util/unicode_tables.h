// The generated Unicode tables (see tools/gen_unicode_tables.py).
#pragma once

#include <cstddef>

namespace util::unicode {

struct CodePointPair {
  char32_t from;
  char32_t to;
};

extern const CodePointPair kSimpleLower[];
extern const size_t kSimpleLowerSize;
extern const CodePointPair kSimpleFold[];
extern const size_t kSimpleFoldSize;

}  // namespace util::unicode
