// An include of the core from the transport: against the layer plan.
#include "base/AppError.h"
#include "core/Client.h"
