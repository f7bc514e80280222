// The pointer, the cursor and synthetic input on the toolkit's own X connection (GDK's default
// display). Main thread only. Every call does nothing when no X display is open; X errors are
// trapped, so that none ends the program.
#pragma once

namespace DesktopInput {

// True when the toolkit has an X display open.
bool HaveDisplay();

// The pointer's position on the screen (root window); false without a display.
bool PointerPosition(int& x, int& y);
// Moves the pointer to a screen position, through the queue of the synthetic events (after
// those posted before). delayMs holds the move back in the server that long: a window manager
// that grabs the buttons freezes the pointer from a press until it lets the press through, and
// a move made while it is frozen would take the button's release with it to the new place.
void MovePointer(int x, int y, unsigned long delayMs = 0);
// A click at the pointer: a motion to where it is, then the button (1 left, 3 right) down and up.
void Click(unsigned button);
// Control with a letter key (an X key symbol such as XK_v): Control down, the letter down and
// up, Control up.
void ControlChord(unsigned long letterKeysym);

// Hide and show the cursor on the root window through the real XFixes functions (found past any
// interposed ones of the program). The X server counts a client's hides; a show without a hide
// is an error there, so callers keep their own count.
void HideCursor();
void ShowCursor();

}  // namespace DesktopInput
