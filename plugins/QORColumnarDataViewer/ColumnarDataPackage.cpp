#include "ColumnarDataPackage.h"
