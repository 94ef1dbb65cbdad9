#pragma once

#include "task/bridgetaskbase.h"

#include <memory>

// The task every run is handed to, created once with the application object. This is the one place
// that names its concrete class.
std::unique_ptr<BridgeTaskBase> createExtractionTask();
