#pragma once

#include <QString>

class QWidget;

// View and Help helpers both programs' main windows share. Every box goes through UserPrompt, so a
// test or an unattended run answers it. Skin and language changes are only stored: they take effect
// at the next start. Inside a window slot of the same name, call these as ::help(...) etc.

// The about box (no parent): maker, application name and version, build information.
void AboutDialog();

// Opens the address with the desktop services; when that fails, warns "Help file not found." with
// the address. Returns whether the address was opened.
bool help(const QString& manualUrl);

// The online manual's address this build was configured with (CMake cache variable SOREL_MANUAL_URL).
QString manualAddress();

// Show the "Restart Required" notice with the program's text, then store "style" = 1 (dark) or 0 (bright).
void setDarkSkin(const QString& restartText);
void setBrightSkin(const QString& restartText);

// Shows the "Restart Required" notice, then stores the code under "locale"; an empty code removes
// "locale" so the next start follows the system locale.
void setLanguage(const QString& code, const QString& restartText);

// Flips only the full-screen bit of the window state, so a maximised window comes back maximised.
void toggleFullScreenMode(QWidget* window);
