#pragma once
// The rights the program asks the rights module for, by number. The calling application grants
// them under these numbers, so they are part of the interface like the calls themselves.
namespace kylrights {
// Closing the assistant (the close button, the caller's close record, a session's end).
inline constexpr int kCloseRight = 22;
// Sending door, lane and output commands from the device tree's menus.
inline constexpr int kDevOpRight = 23;
}  // namespace kylrights
