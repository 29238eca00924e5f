#include "QORDSCViewerEntry.h"
