#pragma once

class Mapping;
class QWidget;

// The Screen Assistant of both programs: a modal dialog over the simple screen editor, seeded from the
// screen, offering plane, cylinder and sphere segment. OK with a type gives the screen that shape
// (applyAssistantValues); Cancel, or OK with no type chosen, leaves it untouched. True when the screen
// changed.
bool runScreenAssistant(QWidget* parent, Mapping& screen);
