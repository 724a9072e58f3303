#include "gpudetection.h"

namespace Tovo {
bool hasDiscreteGpu()
{
    return false;
}
} // namespace Tovo
