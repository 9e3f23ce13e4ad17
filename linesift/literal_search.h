#pragma once

#include "linesift/literal.h"

// The processor's part of find_literal(): for a literal of 2 bytes or more,
// the first place in [begin, last] where an occurrence starts or a `stop`
// byte is, or nullptr. From every start up to last the text holds both the
// literal and the bytes at its rare offsets: last is at most the last start
// at which it fits, and earlier for the start of a longer literal, whose
// rare pair may lie past the start's end.
using rare_pair_search = const char* (*)(const literal_finder& literal, const char* begin, const char* last,
                                         char stop);

// The fastest search this processor has.
rare_pair_search best_rare_pair_search();

// find_literal() with the given search for the common case.
const char* find_literal_with(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* end, char stop);
