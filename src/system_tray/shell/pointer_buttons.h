#pragma once

// Whether the pointer's left button is held now, as the display server
// has it. On X11 the toolkit's own count can miss a release that a window
// manager's grab took (a tap the desktop's click-to-focus caught on a busy
// machine): its mouse events then carry a button long up, and a move asked
// of the desktop on such an event would leave the window following the
// pointer with no button held. Elsewhere the toolkit's count is all there
// is.
namespace PointerButtons {

bool leftHeld();

} // namespace PointerButtons
