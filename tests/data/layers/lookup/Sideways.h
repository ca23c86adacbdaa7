// One page of another: against the layer plan.
#include "platform/MessageBox.h"
#include "records/RecordsPage.h"
