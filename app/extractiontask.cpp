#include "app/extractiontask.h"

std::unique_ptr<ExtractionTask> createExtractionTask()
{
    return nullptr;
}
