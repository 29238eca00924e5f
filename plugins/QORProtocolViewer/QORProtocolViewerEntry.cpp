#include "QORProtocolViewerEntry.h"
