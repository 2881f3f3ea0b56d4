#pragma once
// The program's start: single-instance check, controller, window, event loop, quit.

namespace tavlora {

// Runs the application and returns its exit status. A second launch hands its files to the running
// instance and returns 0. With the environment variable TAVLORA_QUIT_AFTER_LAUNCH set to 1 the program
// quits through its ordinary quit path as soon as launching has finished (for tests and smoke checks); with
// TAVLORA_WINDOW_SNAPSHOT set to a file name, a quit asked for from outside (a signal, or that variable)
// first writes a PNG picture of the window there.
int runApplication(int argc, char** argv);

} // namespace tavlora
