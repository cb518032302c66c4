/*
 * Finds resources in the application bundle and builds objects and menus from JSON nib files.
 * Loading goes in stages that depend on each other: create everything and enter it in one id
 * table, fill the menus, connect the outlets, set the main menu, and call awakeFromNib last.
 * Classes are created by name through NSCreateObjectOfClass, so they must be registered before a
 * nib that names them is loaded.
 */
#include "AppKit/NSBundle.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSMenu.h"
#include "BundlePath.h"

namespace {

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every object and menu a nib made: they live as long as the process.
std::vector<NSObject*>& nibObjects() {
    static auto* objects = new std::vector<NSObject*>;
    return *objects;
}

// The result is false in every case, so loadNibNamed can report and fail in one statement.
bool nibError(const std::string& nib, const std::string& what) {
    std::fprintf(stderr, "nib %s: %s\n", nib.c_str(), what.c_str());
    return false;
}

}  // namespace

NSBundle* NSBundle::mainBundle() {
    static NSBundle* bundle = new NSBundle(MainBundlePath());
    return bundle;
}

std::string NSBundle::bundleIdentifier() const {
    // The value after <key>CFBundleIdentifier</key> in the property list.
    const std::string plist = readFile(m_path + "/Contents/Info.plist");
    const size_t key = plist.find("<key>CFBundleIdentifier</key>");
    if (key == std::string::npos) return std::string();
    const size_t open = plist.find("<string>", key);
    // A missing opening tag passes npos on to close, so the one check below covers both tags.
    const size_t close = open == std::string::npos ? open : plist.find("</string>", open);
    if (close == std::string::npos) return std::string();
    // 8 is the length of the opening tag: with open at 100 and close at 120, the value starts at
    // 108 and is 12 characters long.
    return plist.substr(open + 8, close - open - 8);
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    // Name Main with type nib ends in /Main.nib; an empty type adds no dot.
    const std::string path = resourcePath() + "/" + name + (type.empty() ? "" : "." + type);
    return isFile(path) ? path : std::string();
}

bool NSBundle::loadNibNamed(const std::string& name, NSObject*) const {
    const std::string path = pathForResource(name, "nib");
    if (path.empty()) return nibError(name, "not found in " + resourcePath());
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(readFile(path));
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        return nibError(name, errors);

    std::map<std::string, NSObject*> byId;
    std::map<std::string, NSMenu*> menus;
    // Menus are all created empty before any item is, so an item can name any of them as its
    // submenu, whatever the order in the file.
    const Json::Value& menuList = root["menus"];
    if (menuList.isObject())
        for (const std::string& id : menuList.getMemberNames())
            menus[id] = new NSMenu(menuList[id]["title"].asString());
    std::vector<NSObject*> objects;
    const Json::Value& objectList = root["objects"];
    for (const Json::Value& entry : objectList) {
        NSObject* object = NSCreateObjectOfClass(entry["class"].asString());
        if (object == nullptr) return nibError(name, "unknown class " + entry["class"].asString());
        byId[entry["id"].asString()] = object;
        objects.push_back(object);
    }
    // Objects and menus share one id table, so targets and outlets can point to either. Where ids
    // are equal the menu wins, because it is entered last.
    for (const auto& menu : menus) byId[menu.first] = menu.second;
    for (const auto& entry : byId) nibObjects().push_back(entry.second);

    for (const std::string& id : menuList.getMemberNames()) {
        for (const Json::Value& entry : menuList[id]["items"]) {
            NSMenuItem* item = new NSMenuItem(entry["title"].asString(), entry["action"].asString());
            // An id that is not in the table gives null here and loading goes on, whereas an
            // outlet with such an id fails the load below.
            if (entry.isMember("target")) item->setTarget(byId[entry["target"].asString()]);
            if (entry.isMember("submenu")) item->setSubmenu(menus[entry["submenu"].asString()]);
            menus[id]->addItem(item);
        }
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        // objects was filled in file order, so index i leads back to the entry that made this
        // object.
        const Json::Value& outlets = objectList[static_cast<Json::ArrayIndex>(i)]["outlets"];
        if (!outlets.isObject()) continue;
        for (const std::string& outlet : outlets.getMemberNames()) {
            NSObject* value = byId[outlets[outlet].asString()];
            // NSObject's own setOutlet refuses every name, so a class must override it to take
            // outlets.
            if (value == nullptr || !objects[i]->setOutlet(outlet, value))
                return nibError(name, "outlet " + outlet + " cannot be connected");
        }
    }
    if (root.isMember("mainMenu"))
        NSApplication::sharedApplication()->setMainMenu(menus[root["mainMenu"].asString()]);
    // Runs once all outlets are connected, so an object may use its own and those of others here.
    // Menus are not in this list.
    for (NSObject* object : objects) object->awakeFromNib();
    return true;
}

NSFileManager* NSFileManager::defaultManager() {
    static NSFileManager* manager = new NSFileManager;
    return manager;
}

std::string NSFileManager::URLForDirectory(NSSearchPathDirectory, NSSearchPathDomainMask, bool create) {
    const char* home = std::getenv("HOME");
    const std::string path = std::string(home != nullptr ? home : "") + "/Library";
    // mkdir fails if the folder is already there; the path is returned either way.
    if (create) mkdir(path.c_str(), 0700);
    return path;
}
