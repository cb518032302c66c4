/*
 * Gives an empty folder name, so TesselEndpoint creates no Rendezvous.
 */
#include "tessel/TesselFolder.h"

std::string TesselUserFolder() { return std::string(); }
