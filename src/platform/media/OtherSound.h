#pragma once
// Whether another program plays sound: the sound server's (PulseAudio's, or PipeWire's pulse
// server's) list of playing streams, less this process's own and those held paused. A thread of
// the sound library's own follows the list; the frame thread only reads the answer.

namespace platform {

// Called when the wallpaper's music should give way to other sound: connects to the sound
// server (PULSE_SERVER, else the user's own) and follows its streams. False when none answers:
// nothing is watched then, and otherSoundPlaying stays false.
bool watchOtherSound();
// True while at least one stream of another process plays on the server.
bool otherSoundPlaying();
// Stops following the server and disconnects; safe without a watch.
void unwatchOtherSound();

} // namespace platform
