#include "app/extractiontask.h"

std::unique_ptr<BridgeTaskBase> createExtractionTask()
{
    return std::make_unique<BridgeTaskBase>();
}
