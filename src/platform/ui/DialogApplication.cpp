#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/system/Signals.h"
#include "platform/ui/Ui.h"

namespace platform {

namespace {

// How often a dialog looks whether SIGTERM, SIGINT or SIGHUP came.
constexpr int signalLookMs = 100;

} // namespace

DialogApplication::DialogApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "palomire";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
    // An end signal closes the dialog as its Cancel would, so that the program ends its own way
    // (status 0, its files written) instead of dying of the signal. The handler only notes it.
    catchEndSignals();
    QTimer* look = new QTimer(own.get());
    QObject::connect(look, &QTimer::timeout, [] {
        if (!endSignal())
            return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->close();
    });
    look->start(signalLookMs);
}

// Defined here because unique_ptr needs the complete QApplication type to delete it.
DialogApplication::~DialogApplication() = default;

} // namespace platform
