#include "QORFileViewerEntry.h"
