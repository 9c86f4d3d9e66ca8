// What the program must show (program.def), as C++ constants for every check
// of it, and the texts put together as a run writes them.
#pragma once

#include <string>

namespace expected {

#define FV_TEXT(name, literal) inline const std::string name = literal;
#define FV_NUMBER(name, value) constexpr int name = value;
#include "program.def"
#undef FV_TEXT
#undef FV_NUMBER

inline const std::string kBanner = kTopRule + kTitle + kBottomRule;
inline const std::string kFullRun = kBanner + kInitOk + kSurfaceOk + kLoopStart;

// The fill colour as the 16-bit surface holds it, RGB565.
constexpr unsigned long kFill565 = (kRed >> 3) << 11 | (kGreen >> 2) << 5 | (kBlue >> 3);

} // namespace expected
