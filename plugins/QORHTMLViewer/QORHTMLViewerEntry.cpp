#include "QORHTMLViewerEntry.h"
