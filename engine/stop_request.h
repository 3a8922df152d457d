// A process-wide request to stop, for a command-line run that got a signal or lost its output.
#pragma once

namespace kestrin {

// Safe to call from a signal handler. Conversions under way give up at their next piece,
// remove their temporary file and end with Outcome::Stopped; later ones stop at once.
void requestStop();
bool stopRequested();

}  // namespace kestrin
