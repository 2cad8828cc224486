// Error codes of the grid and stack file layer. Codes shared with other
// modules (write error 18, open failure 21) are the ones in app/fatal.h.
#pragma once

#include "app/fatal.h"

namespace torva {

inline constexpr int kCodeLogFileOpen = 5;
inline constexpr int kCodeGridWrite = kCodeWriteError;     // 18: an output call failed
inline constexpr int kCodeGridOpenFailed = kCodeGridOpen;  // 21: a file to read cannot be opened
inline constexpr int kCodeGridRead = 22;                   // unreadable or unrecognised content
inline constexpr int kCodeGridClose = 23;                  // closing a file that was read failed
inline constexpr int kCodeStackGeometry = 24;              // a stack of other measures
inline constexpr int kCodeHoleTooBig = 25;                 // a hole without data nearby
inline constexpr int kCodeGridCreate = 26;                 // a file to write cannot be created
inline constexpr int kCodeGridCloseWritten = 27;           // closing a written file failed

}  // namespace torva
