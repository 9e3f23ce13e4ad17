#pragma once

#include <string>

// An expr of 65 to 96 bytes from the bytes given (two or more): all but
// the last repeated, then the last, so that text which repeats its start
// comes close to it at every period, and a search that compares every
// place where its filter holds compares most of it.
inline std::string near_repeat(std::string expr)
{
    if (expr.size() < 2)
        return expr;
    const char last = expr.back();
    expr.pop_back();
    const std::size_t period = expr.size();
    const std::size_t length = 65 + static_cast<unsigned char>(last) % 32;
    while (expr.size() < length - 1)
        expr += expr[expr.size() % period];
    expr += last;
    return expr;
}
