#pragma once

#include "SystemConfiguration/SCNetworkReachability.h"
