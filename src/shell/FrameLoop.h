#pragma once
// The frame loop of a run: messages before frames, at the run's frame rate cap, asleep while
// nothing is due.

#include <cstdint>

#include "shell/CommandLine.h"

class Engine;
class Scene;

// The frame rate cap of a run (0: none): the command line's --fps when given (>= 0), else
// v_max_fps when above 0, else the mode's own: for DesktopRun and HackRun 30 (15 on a software rasteriser),
// lowered to the display's refresh when swaps wait for it; no cap for the other modes.
// Needs the initialised engine (its configuration and context).
int32_t frameRateCap(Engine& engine, RunMode mode, int32_t commandLineFps);

// One message or else, when a frame is due, one engine frame, then the scene's, until the exit
// command is issued; at most maxFps frames a second (0: no cap), asleep in the message wait in
// between. While the window cannot be seen nothing is drawn: the engine's unseen frame and the
// scene's frame run ten times a second. With frameLimit >= 0 the loop issues exit itself after
// that many drawn frames; an end signal or another wallpaper taking the display issues it too
// (Lifecycle.h).
void runFrameLoop(Engine& engine, Scene& scene, int32_t frameLimit = -1, int32_t maxFps = 0);
// The loop of the engine alone, for a run without scene content, at the mode's frame rate cap.
void runFrameLoop(Engine& engine, RunMode mode);

// The loop itself, for a run with or without scene content; showFps prints the frame rate
// (-fps), and a wallpaper run (steered) is steered from outside (Steering.h).
void frameLoop(Engine& engine, Scene* scene, int32_t frameLimit, int32_t maxFps, bool showFps = false,
               const CommandLineChoice* steered = nullptr);
