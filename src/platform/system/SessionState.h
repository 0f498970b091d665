#pragma once
// What the system bus tells of the machine and the session: whether the machine runs on battery
// (UPower's OnBattery) and whether this session is locked (logind's LockedHint of the session
// this process belongs to). Read once at the start, then followed through the services' change
// signals, which are taken on the frame thread without waiting. Without a system bus, or without
// either service, the answer is "on mains" and "not locked".

namespace platform {

// Called once by the wallpaper's start: connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS,
// else the standard socket) and reads both states. False when no bus answers: nothing is
// watched then, and the calls below answer as without the services.
bool watchSessionState();
// Called each turn of the frame loop: takes the change signals that have arrived, without
// waiting.
void pumpSessionState();
// True while UPower says the machine runs on battery.
bool onBattery();
// True while logind says this session is locked.
bool sessionLocked();
// Called when the run ends: leaves the bus. Safe without a watch.
void unwatchSessionState();

} // namespace platform
