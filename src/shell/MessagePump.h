#pragma once
// The message half of the frame loop, shared by the run modes and the bench mode: window messages
// always come before frames, one at a time.

class Engine;

// One pending window message (of the engine window), translated and dispatched to the window
// procedure; false when none was pending.
bool dispatchOneMessage(Engine& engine);
