// Exit codes of the control-file readers that are not shared through
// app/fatal.h: a file that cannot be opened or rewound, and one that cannot
// be closed (or whose buffered writes fail when it is closed).
#pragma once

namespace torva {

inline constexpr int kCodeControlOpen = 28;
inline constexpr int kCodeControlClose = 11;

}  // namespace torva
