#pragma once
// The "Fatal Error" message box, built apart from showing it so that its contents can be checked.

class QMessageBox;

// Caption "Fatal Error", the error icon, text as plain text, one OK button.
void configureFatalErrorBox(QMessageBox& box, const char* text);
