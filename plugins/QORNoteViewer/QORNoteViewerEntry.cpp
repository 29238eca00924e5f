#include "QORNoteViewerEntry.h"
