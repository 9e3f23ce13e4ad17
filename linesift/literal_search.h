#pragma once

#include "linesift/literal.h"

// The processor's part of find_literal(): for a literal of 2 bytes or more,
// the first place in [begin, last] where an occurrence starts or a `stop`
// byte is, where last is the last start at which the literal still fits in
// the text, or nullptr.
using rare_pair_search = const char* (*)(const literal_finder& literal, const char* begin, const char* last,
                                         char stop);

// The fastest search this processor has.
rare_pair_search best_rare_pair_search();

// find_literal() with the given search for the common case.
const char* find_literal_with(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* end, char stop);
