#include "kit/control_factory.h"

namespace kit {

void ControlFactory::RegisterLists() {}

}  // namespace kit
