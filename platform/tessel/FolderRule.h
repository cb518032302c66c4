#pragma once

// The rule of TesselUserFolder over places given by the caller, so that a test
// can put the shared temporary folder ("/tmp" for TesselUserFolder) where no
// other test and no real channel is. Internal.

#include <string>

namespace tessel {

struct FolderPlaces {
    std::string own;        // $TESSEL_RUNTIME_DIR, or empty
    std::string runtime;    // $XDG_RUNTIME_DIR, or empty
    std::string temporary;  // the folder everyone may write, where "tessel-<uid>" is made
    std::string home;       // $HOME, or empty
};

std::string userFolderIn(const FolderPlaces& places);

}  // namespace tessel
