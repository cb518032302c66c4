#pragma once

// The Cocoa layer: what the applications call of AppKit and Foundation.

#include "AppKit/AppControl.h"
#include "AppKit/NSAlert.h"
#include "AppKit/NSAppleEventManager.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSBundle.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSGeometry.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSStatusBar.h"
#include "AppKit/NSUserNotification.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "AppKit/NSWorkspace.h"
