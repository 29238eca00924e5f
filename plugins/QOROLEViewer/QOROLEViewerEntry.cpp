#include "QOROLEViewerEntry.h"
