#pragma once

// Bundles, their resources and nibs, and the user's folders.
//
// A nib here is a resource file "<name>.nib" of this layer's own JSON form:
//   {"objects": [{"id": "delegate", "class": "ClientAppDelegate",
//                 "outlets": {"statusMenu": "statusMenu"}}],
//    "menus": {"main": {"title": "VornRoute", "items": [
//                 {"title": "About", "action": "orderFrontStandardAboutPanel:",
//                  "target": "delegate" (optional), "submenu": "other" (optional)}]}},
//    "mainMenu": "main"}
// Loading makes every object by its registered class and every menu, connects
// the outlets to objects or menus by id, sets the main menu, and then calls
// awakeFromNib on each object in order. The objects and menus stay for the
// life of the process.

#include <string>

#include "AppKit/NSObject.h"

class NSBundle : public NSObject {
public:
    // The bundle of the running executable.
    static NSBundle* mainBundle();
    explicit NSBundle(const std::string& path) : m_path(path) {}

    const std::string& bundlePath() const { return m_path; }
    std::string resourcePath() const { return m_path + "/Contents/Resources"; }
    std::string privateFrameworksPath() const { return m_path + "/Contents/Frameworks"; }
    // CFBundleIdentifier of Contents/Info.plist; empty when there is none.
    std::string bundleIdentifier() const;
    // The resource "<name>.<type>"; empty when it does not exist.
    std::string pathForResource(const std::string& name, const std::string& type) const;

    // Loads the nib `name` of this bundle; false (logged on standard error)
    // when it is missing or malformed, or names an unknown class.
    bool loadNibNamed(const std::string& name, NSObject* owner) const;

private:
    std::string m_path;
};

enum NSSearchPathDirectory { NSLibraryDirectory = 5 };
enum NSSearchPathDomainMask { NSUserDomainMask = 1 };

class NSFileManager {
public:
    static NSFileManager* defaultManager();
    // The user's folder for `directory` ("$HOME/Library"), created when missing.
    std::string URLForDirectory(NSSearchPathDirectory directory, NSSearchPathDomainMask domain, bool create);
};
