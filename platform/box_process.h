// The process of a message box that is on screen.
//
// On X11, SDL draws a message box in a child process of its own (forked)
// while the calling thread waits for that child, retrying the wait when a
// signal interrupts it. So the thread that shows a page cannot be woken to
// end the run, and a child that outlives the run stays on screen. The
// message boxes bracket SDL's call with `box_process_begin` and
// `box_process_end`; a fork handler makes the child that SDL forks between
// them end with the run (PR_SET_PDEATHSIG) and records its id where the run
// can reach it, and `box_process_close_all` ends that child, which makes
// SDL's call return.
#pragma once

// Before a box is shown. False when boxes are closed for good (the run is
// ending): no box may be shown then.
bool box_process_begin();
// After SDL's call returned. True when the box was closed by
// `box_process_close_all` (the answer is then "closed without a button").
bool box_process_end();
// From any thread: no box is shown from now on, and the one on screen is
// closed. Cheap when there is none; may be called again and again (a box
// that was about to open when it was first called is closed by the next
// call).
void box_process_close_all();
