// The message code's link to the real game window (a classWindow): its
// counters, held buttons, pointer, presents and hook list.
#pragma once

namespace vexa {

class classWindow;

// Installs the link for the game window (null removes it).  Called once the
// game window exists; the window must outlive its link.
void MessageWindowAttach(classWindow* gameWindow);

}  // namespace vexa
