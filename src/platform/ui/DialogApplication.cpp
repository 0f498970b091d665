/*
 * Lends a dialog call a QApplication, leaving one that already exists alone.
 */
#include <QApplication>

#include "platform/ui/Ui.h"

namespace platform {

DialogApplication::DialogApplication()
{
    if (QApplication::instance())
        return;
    // QApplication keeps references to argc and argv, so they must outlive the constructor.
    static int argc = 1;
    static char name[] = "palomire";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
}

// Defined here because unique_ptr needs the complete QApplication type to delete it.
DialogApplication::~DialogApplication() = default;

} // namespace platform
