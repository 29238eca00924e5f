#include "QORImageViewerEntry.h"
