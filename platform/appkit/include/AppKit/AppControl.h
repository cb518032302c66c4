#pragma once

// The application's control socket: how a desktop user or a test does what a
// Mac user would do with the mouse. It lies in the user's runtime folder (the
// one the message channels use), is named "<program>.control", takes peers of
// the same user only, and reads one command a line; each command runs as an
// event on the main run loop, and its answer line starts with "OK" or "ERROR".
//
//   menu NAME                 choose the main menu item with that action or
//                             title: about, preferences, help, quit, ...
//   status-click left|right   a mouse-down on the status item's view
//   status-menu choose N|TITLE, status-menu close
//   status-state              "OK highlighted=0|1 menu=open|closed draws=N image=NAME"
//   status-snapshot PATH      the status item's picture as a PNG file
//   reopen                    a click on the application's icon
//   geturl URL                the get-URL Apple event
//   close-window NAME         the user closes that window
//   notifications             "OK N" and one line per delivered notification
//   window-snapshot NAME PATH the window's picture as a PNG file (NSWindowSnapshot.h)
//   alert-press N|TITLE       a click on a button of the modal alert (the first
//                             button added is 0), served during its modal run
//
// Clients are served side by side, a few at a time (one more is answered
// "ERROR busy"); a client that sends no command line for five seconds, or
// takes no answer for as long, is closed. The socket belongs to one running
// instance of the program: a second instance says so on standard error and
// runs without one (a socket left by an instance that died is replaced).
//
// It starts with the shared application and stops at exit.

#include <string>

// The socket path of the program `name` for this user; empty without a runtime folder.
std::string AppControlSocketPath(const std::string& name);
