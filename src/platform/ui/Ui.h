#pragma once
// What every Qt window of the program needs before it shows: a display that Qt can reach, and a
// Qt application for the time the window is up (the engine itself runs without one).

#include <memory>

class QApplication;

namespace platform {

// True when a Qt window can be shown: a platform that draws without a server (the tests'
// offscreen one), or the Wayland compositor or X server that QT_QPA_PLATFORM names (without
// it, either) answers. Qt ends the process when its connection fails, so the server is tried first.
bool isDisplayAvailable();

// The Qt application for one dialog call: made when the process has none, ended with the
// object. ownsApplication() tells whether this call made it (and may dress it, e.g. an icon).
class DialogApplication {
public:
    DialogApplication();
    ~DialogApplication();
    DialogApplication(const DialogApplication&) = delete;
    DialogApplication& operator=(const DialogApplication&) = delete;

    bool ownsApplication() const { return own != nullptr; }

private:
    std::unique_ptr<QApplication> own;
};

} // namespace platform
