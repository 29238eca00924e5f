#include "QORLAMMPSViewerEntry.h"
