#include "QORColumnarDataViewerEntry.h"
