// The rules that turn host events into engine events and window state: keys and their engine
// codes, quit keys, the full-screen toggle key, mouse buttons and clicks in drag and size
// regions, the wheel, window changes, dropped files, the clipboard and quit requests. The same
// for every driver.
#pragma once

struct VmState;
struct qzHostEvent;
struct qzHostWindow;

// Handles one host event. Events of a window that has closed are dropped.
void HandleHostEvent(VmState* state, const qzHostEvent& event);

// Forgets the keys and mouse buttons held in the window: a modal window or another program had
// the input, and their releases went there. A key released later still reports its release.
void ForgetWindowInput(qzHostWindow* window);

// Posts the clipboard-changed event to every window whose display handles it.
void PostClipboardChanged();

// Whether an engine event was lost since the last call because memory ran out while it was
// queued; clears the mark.
bool TakeEventLostToMemory();
// Marks an engine event posted elsewhere (a menu choice), or a window's move that its display could
// not follow, as lost for want of memory.
void NoteEventLostToMemory();
