#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) reach it through the
// GTK main loop, so that it ends as after Quit: preferences stored, audio stopped, log
// closed. GUI thread only.
#include <functional>

// From now on each of the three signals calls `onSignal` with its name ("SIGTERM") from
// the main loop, until stopWatchingEndSignals; one that is ignored now stays ignored.
void watchEndSignals(std::function<void(const char* name)> onSignal);
// The signals act as they would without the program's watch again: one that comes while
// the program shuts down ends it at once.
void stopWatchingEndSignals();
// Closes every dialog that runs modally (as if the user had closed it), so that the main
// loop the program ends through is reached.
void closeModalDialogs();
