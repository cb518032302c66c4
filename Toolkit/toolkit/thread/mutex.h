#pragma once

#include "unix/thread/mutex.h"
